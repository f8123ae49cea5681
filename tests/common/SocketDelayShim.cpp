// Preloaded (LD_PRELOAD, with FileFaultShim.cpp in the same library) into the programs that the
// single-instance tests start, to hold open the moments in which overlapping starts meet, which
// are far too short to hit otherwise:
// - QUVRA_DELAY_REFUSED_CONNECT_MS: a connect() to a local socket that is refused returns that
//   many milliseconds late, as the probe of a start that finds a killed instance's socket;
// - QUVRA_DELAY_SOCKET_UNLINK_MS: the removal of a socket file waits that long before it happens,
//   as the removal by a server that closes;
// - QUVRA_DELAY_MARK_FILE: a file that is made as soon as a call is held back, so that the test
//   knows when to start what is to meet it.
// Everything else passes through unchanged.
#include "ShimNext.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void delayBy(const char *variable)
{
    const char *value = std::getenv(variable);
    const long ms = value ? std::strtol(value, nullptr, 10) : 0;
    if (ms <= 0)
        return;
    if (const char *markFile = std::getenv("QUVRA_DELAY_MARK_FILE")) {
        const int fd = open(markFile, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd != -1)
            close(fd);
    }
    timespec remaining{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
    }
}

} // namespace

extern "C" int connect(int fd, const sockaddr *address, socklen_t length)
{
    static const auto next = nextDefinition<int (*)(int, const sockaddr *, socklen_t)>("connect");
    const int result = next(fd, address, length);
    if (result == -1 && errno == ECONNREFUSED && address && address->sa_family == AF_UNIX) {
        delayBy("QUVRA_DELAY_REFUSED_CONNECT_MS");
        errno = ECONNREFUSED;
    }
    return result;
}

// unistd.h declares it noexcept for C++; the declaration here must agree.
extern "C" int unlink(const char *path) noexcept
{
    static const auto next = nextDefinition<int (*)(const char *)>("unlink");
    struct stat status;
    if (lstat(path, &status) == 0 && S_ISSOCK(status.st_mode))
        delayBy("QUVRA_DELAY_SOCKET_UNLINK_MS");
    return next(path);
}
