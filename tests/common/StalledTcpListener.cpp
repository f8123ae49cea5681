/*
 * Makes a loopback listener with backlog 0 that never accepts, and fills its queue with
 * connections from nonblocking sockets until a new handshake goes unanswered. isValid is true only
 * when that stall is reached before MostFillers connections complete; a connect to port() then
 * stays pending. The destructor closes the fillers, then the listener.
 */
#include "StalledTcpListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Loopback answers a SYN at once: a handshake that has not completed by then never will.
const int ProbeTimeoutMs = 50;
// Upper bound on completed fillers; reaching it without a stall leaves the listener invalid.
const int MostFillers = 8;

enum class Handshake { Completed, Unanswered, Failed };

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

Handshake connectWithin(int fd, const sockaddr_in &address, int timeoutMs)
{
    if (::fcntl(fd, F_SETFL, O_NONBLOCK) != 0)
        return Handshake::Failed;
    // On loopback a nonblocking connect may complete at once.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return Handshake::Completed;
    if (errno != EINPROGRESS)
        return Handshake::Failed;
    pollfd pending = {fd, POLLOUT, 0};
    const int ready = ::poll(&pending, 1, timeoutMs);
    // No answer within the timeout means the listener's queue is full.
    if (ready == 0)
        return Handshake::Unanswered;
    int error = 0;
    socklen_t size = sizeof error;
    // Once the socket is writable, SO_ERROR holds the result of the connect; e.g. ECONNREFUSED
    // makes it Failed.
    if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
        return Handshake::Failed;
    return Handshake::Completed;
}

} // namespace

StalledTcpListener::StalledTcpListener()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose; getsockname below reads the chosen port back into address.
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    // Backlog 0 keeps the queue as short as the kernel allows.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0
        || ::listen(m_listener, 0) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return;
    m_port = ntohs(address.sin_port);

    // Linux queues one completed connection more than the backlog; fill the queue until a SYN
    // goes unanswered rather than count on that.
    while (m_fillers.size() < MostFillers) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (filler < 0)
            return;
        const Handshake handshake = connectWithin(filler, address, ProbeTimeoutMs);
        if (handshake != Handshake::Completed) {
            ::close(filler);
            // Only an unanswered handshake marks the queue full; a refused or failed one leaves
            // the listener invalid.
            m_full = handshake == Handshake::Unanswered;
            return;
        }
        m_fillers.append(filler);
    }
}

StalledTcpListener::~StalledTcpListener()
{
    for (const int filler : qAsConst(m_fillers))
        ::close(filler);
    if (m_listener >= 0)
        ::close(m_listener);
}

bool StalledTcpListener::isValid() const
{
    return m_full;
}

quint16 StalledTcpListener::port() const
{
    return m_port;
}
