// A UDP controller that floods its client: it binds a port on 127.0.0.1 and prints "port <n>",
// prints "frame" for every datagram it receives, and from the first one on sends junk datagrams
// (no STX in them) back to that datagram's sender as fast as it can. It ends on SIGTERM, with the
// process that started it, or after a minute, so that a test that dies cannot leave it spinning.

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const time_t LifetimeSeconds = 60;
const char Junk[] = "\xff\xff\xff\xff\xff\xff\xff\xff";

// Takes every datagram that waits; the sender of the last one is the client from then on.
bool receiveFrames(int socket, sockaddr_in *client)
{
    char datagram[2048];
    bool received = false;
    sockaddr_in sender = {};
    socklen_t length = sizeof sender;
    while (recvfrom(socket, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr *>(&sender), &length) >= 0) {
        std::puts("frame");
        *client = sender;
        received = true;
        length = sizeof sender;
    }
    std::fflush(stdout);
    return received;
}

} // namespace

int main()
{
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() == 1)
        return 1;

    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket < 0 || bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || fcntl(socket, F_SETFL, O_NONBLOCK) != 0) {
        std::perror("udpflood");
        return 1;
    }
    std::printf("port %d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    sockaddr_in client = {};
    bool flooding = false;
    const time_t end = std::time(nullptr) + LifetimeSeconds;
    while (std::time(nullptr) < end) {
        flooding = receiveFrames(socket, &client) || flooding;
        if (flooding)
            sendto(socket, Junk, sizeof Junk - 1, 0, reinterpret_cast<const sockaddr *>(&client), sizeof client);
        else
            usleep(1000);
    }
    return 0;
}
