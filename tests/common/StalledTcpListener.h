#ifndef STALLEDTCPLISTENER_H
#define STALLEDTCPLISTENER_H

#include <QVector>

// A listening TCP socket on 127.0.0.1 whose accept queue is full and never served, as a controller
// that has stopped accepting: the kernel drops each further SYN without an answer, so a connect to
// it is neither accepted nor refused and waits until its caller gives up. QTcpServer cannot play
// this part: it listens with a backlog of its own and accepts from the event loop.
class StalledTcpListener
{
public:
    StalledTcpListener();
    ~StalledTcpListener();

    StalledTcpListener(const StalledTcpListener &) = delete;
    StalledTcpListener &operator=(const StalledTcpListener &) = delete;

    // True once a probe's SYN went unanswered: the accept queue is full.
    bool isValid() const;
    quint16 port() const;

private:
    int m_listener = -1;
    quint16 m_port = 0;
    bool m_full = false;
    // Completed connections that wait in the accept queue for as long as the listener lives.
    QVector<int> m_fillers;
};

#endif
