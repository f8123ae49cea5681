#include "TcpClientOrder.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

enum Source : quint32 { Listener, Client };

}

TcpClientOrder::TcpClientOrder()
    : m_epoll(::epoll_create1(EPOLL_CLOEXEC))
{
}

TcpClientOrder::~TcpClientOrder()
{
    dropClient();
    if (m_epoll >= 0)
        ::close(m_epoll);
}

bool TcpClientOrder::watchListener(qintptr descriptor)
{
    // Edge-triggered: a source is listed once, at the place where it became ready after the last
    // look, if it still is then. So the listening socket is looked at before it is accepted from.
    epoll_event event = {};
    event.events = EPOLLIN | EPOLLET;
    event.data.u32 = Listener;
    return m_epoll >= 0 && ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, int(descriptor), &event) == 0;
}

void TcpClientOrder::setClient(qintptr descriptor)
{
    dropClient();
    m_client = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
    // Without EPOLLIN: the client's data must not take the place of its later close in the list.
    epoll_event event = {};
    event.events = EPOLLRDHUP | EPOLLET;
    event.data.u32 = Client;
    if (m_client >= 0)
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_client, &event);
}

void TcpClientOrder::clientGone()
{
    takeNote();
    dropClient();
}

bool TcpClientOrder::connectionWhileConnected()
{
    takeNote();
    return m_connectionWhileConnected;
}

bool TcpClientOrder::clientConnected()
{
    takeNote();
    return m_client >= 0 && !m_clientClosed;
}

void TcpClientOrder::takeNote()
{
    epoll_event events[2];
    const int count = ::epoll_wait(m_epoll, events, 2, 0);
    for (int i = 0; i < count; ++i) {
        if (events[i].data.u32 == Client)
            m_clientClosed = true;
        else if (m_client >= 0 && !m_clientClosed)
            m_connectionWhileConnected = true;
    }
}

void TcpClientOrder::dropClient()
{
    if (m_client < 0)
        return;
    // The registration belongs to the socket, not to this descriptor: remove it before closing.
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_client, nullptr);
    ::close(m_client);
    m_client = -1;
    m_clientClosed = false;
}
