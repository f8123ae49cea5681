#ifndef TCPCLIENTORDER_H
#define TCPCLIENTORDER_H

#include <QtGlobal>

// Tells whether a new TCP connection came while the current client was still connected, in the
// order in which the system saw the two. By the time the event loop reports the new connection,
// the client's close may be waiting as well, whichever came first; a controller's own network stack
// takes them in the order of the wire. epoll lists what became ready in the order it did.
class TcpClientOrder
{
public:
    TcpClientOrder();
    ~TcpClientOrder();

    TcpClientOrder(const TcpClientOrder &) = delete;
    TcpClientOrder &operator=(const TcpClientOrder &) = delete;

    bool watchListener(qintptr descriptor);
    // The client from now on, in place of the previous one.
    void setClient(qintptr descriptor);
    // Takes note of what came before the client went, then forgets the client.
    void clientGone();
    // Whether one of the connections that came since the last connectionsHandled() found the
    // client still connected.
    bool connectionWhileConnected();
    // Whether the client is there and has not closed.
    bool clientConnected();
    void connectionsHandled() { m_connectionWhileConnected = false; }

private:
    void takeNote();
    void dropClient();

    int m_epoll = -1;
    // A duplicate of the client's descriptor, so that its close is still listed once the
    // socket has let go of its own.
    int m_client = -1;
    bool m_clientClosed = false;
    bool m_connectionWhileConnected = false;
};

#endif
