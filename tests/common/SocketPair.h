#ifndef SOCKETPAIR_H
#define SOCKETPAIR_H

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

// A connected TCP pair on 127.0.0.1: `program` is the device a request is bound to,
// `peer` plays the controller.
class TcpPair
{
public:
    TcpPair();
    bool isValid() const;

    // Waits until the peer holds at least `size` bytes, then takes them.
    QByteArray peerRead(int size, int timeoutMs = 5000);

    QTcpServer server;
    QTcpSocket program;
    QTcpSocket *peer = nullptr;
};

// Two UDP sockets on 127.0.0.1: `program` is connected to `peer`, as the program's own UDP link is.
class UdpPair
{
public:
    UdpPair();
    bool isValid() const;

    void peerSend(const QByteArray &datagram);
    // Waits for the next datagram from the program.
    QByteArray peerReceive(int timeoutMs = 5000);

    QUdpSocket program;
    QUdpSocket peer;
};

#endif
