// Preloaded (LD_PRELOAD, with SocketDelayShim.cpp in the same library) into the programs that the
// tests start, to make the file system refuse what a full disk or a missing permission refuses,
// without root:
// - QUVRA_NOSPACE_FOLDER and QUVRA_NOSPACE_BYTES: a regular file directly in that folder takes
//   no byte beyond the first that many; a write() that would go further writes up to there, and
//   the next one fails with ENOSPC, as on a disk that fills up. A file whose name ends in
//   QUVRA_NOSPACE_SPARED (when set) is spared: the toolkit's lock file beside a store, which takes
//   a block of its own, that a disk with one block free still gives it. The variables are read at
//   each write, so that a program may lift the limit by removing them.
// - QUVRA_FAIL_CREATE_PATH: creating the file at that path (an open() with O_CREAT) fails;
// - QUVRA_FAIL_MOVE_PATH: renaming or linking the file at that path fails;
//   both with the error number QUVRA_FAIL_ERRNO.
// - QUVRA_FAIL_NOREPLACE_ERRNO: every rename without replacing (renameat2 with RENAME_NOREPLACE)
//   fails with that error number, as on a file system that cannot do it; plain renames, links and
//   unlinks still work.
// Everything else passes through unchanged.
#include "ShimNext.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool endsWith(const char *text, const char *end)
{
    const size_t textLength = std::strlen(text);
    const size_t endLength = std::strlen(end);
    return endLength <= textLength && std::strcmp(text + textLength - endLength, end) == 0;
}

// The bytes that fd may still take, or -1 when it is not limited.
long long roomLeft(int fd)
{
    const char *folder = std::getenv("QUVRA_NOSPACE_FOLDER");
    const char *bytes = std::getenv("QUVRA_NOSPACE_BYTES");
    struct stat status;
    if (!folder || !bytes || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    // A file made without a name (O_TMPFILE) shows as "<folder>/#<inode> (deleted)".
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return -1;
    path[length] = '\0';
    const char *slash = std::strrchr(path, '/');
    const size_t folderLength = std::strlen(folder);
    if (!slash || size_t(slash - path) != folderLength || std::strncmp(path, folder, folderLength) != 0)
        return -1;
    const char *spared = std::getenv("QUVRA_NOSPACE_SPARED");
    if (spared && *spared && endsWith(path, spared))
        return -1;
    const int flags = fcntl(fd, F_GETFL);
    const off_t offset = flags != -1 && (flags & O_APPEND) ? status.st_size : lseek(fd, 0, SEEK_CUR);
    const long long room = std::strtoll(bytes, nullptr, 10) - offset;
    return room > 0 ? room : 0;
}

// Whether path is the one that variable names; errno is then set to QUVRA_FAIL_ERRNO.
bool failsFor(const char *variable, const char *path)
{
    const char *failing = std::getenv(variable);
    const char *error = std::getenv("QUVRA_FAIL_ERRNO");
    if (!failing || !error || !path || std::strcmp(failing, path) != 0)
        return false;
    errno = int(std::strtol(error, nullptr, 10));
    return true;
}

} // namespace

extern "C" ssize_t write(int fd, const void *data, size_t size)
{
    static const auto next = nextDefinition<ssize_t (*)(int, const void *, size_t)>("write");
    const int savedErrno = errno;
    const long long room = size > 0 ? roomLeft(fd) : -1;
    errno = savedErrno;
    if (room == 0) {
        errno = ENOSPC;
        return -1;
    }
    return next(fd, data, room > 0 && size > size_t(room) ? size_t(room) : size);
}

// The toolkit opens its files through open64 (large file support); the mode follows only with
// O_CREAT or O_TMPFILE.
extern "C" int open64(const char *path, int flags, ...)
{
    static const auto next = nextDefinition<int (*)(const char *, int, ...)>("open64");
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = mode_t(va_arg(arguments, int));
        va_end(arguments);
    }
    if ((flags & O_CREAT) && failsFor("QUVRA_FAIL_CREATE_PATH", path))
        return -1;
    return next(path, flags, mode);
}

// stdio.h declares these noexcept for C++; the declarations here must agree.
extern "C" int rename(const char *from, const char *to) noexcept
{
    static const auto next = nextDefinition<int (*)(const char *, const char *)>("rename");
    return failsFor("QUVRA_FAIL_MOVE_PATH", from) ? -1 : next(from, to);
}

extern "C" int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags) noexcept
{
    static const auto next = nextDefinition<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    const char *noReplaceError = std::getenv("QUVRA_FAIL_NOREPLACE_ERRNO");
    if (noReplaceError && (flags & RENAME_NOREPLACE)) {
        errno = int(std::strtol(noReplaceError, nullptr, 10));
        return -1;
    }
    return failsFor("QUVRA_FAIL_MOVE_PATH", from) ? -1 : next(fromFolder, from, toFolder, to, flags);
}

extern "C" int link(const char *from, const char *to) noexcept
{
    static const auto next = nextDefinition<int (*)(const char *, const char *)>("link");
    return failsFor("QUVRA_FAIL_MOVE_PATH", from) ? -1 : next(from, to);
}
