/*
 * TcpPair listens on a free loopback port, connects program to it and takes the accepted socket as
 * peer; UdpPair binds peer to a free port and connects program to it. A failed step just returns
 * and leaves the pair invalid, which isValid reports.
 */
#include "SocketPair.h"

#include <QTest>

TcpPair::TcpPair()
{
    if (!server.listen(QHostAddress::LocalHost, 0))
        return;
    program.connectToHost(QHostAddress::LocalHost, server.serverPort());
    if (!program.waitForConnected(5000) || !server.waitForNewConnection(5000))
        return;
    peer = server.nextPendingConnection();
}

bool TcpPair::isValid() const
{
    return peer && program.state() == QAbstractSocket::ConnectedState;
}

QByteArray TcpPair::peerRead(int size, int timeoutMs)
{
    // On timeout it returns whatever has arrived, which may be fewer than size bytes.
    if (!QTest::qWaitFor([&] { return peer->bytesAvailable() >= size; }, timeoutMs))
        return peer->readAll();
    return peer->read(size);
}

UdpPair::UdpPair()
{
    if (!peer.bind(QHostAddress(QHostAddress::LocalHost), 0))
        return;
    program.connectToHost(QHostAddress::LocalHost, peer.localPort());
    program.waitForConnected(5000);
}

bool UdpPair::isValid() const
{
    return peer.state() == QAbstractSocket::BoundState && program.state() == QAbstractSocket::ConnectedState;
}

void UdpPair::peerSend(const QByteArray &datagram)
{
    // Sent to program's own port from peer's address and port, the only source that the connected
    // program socket accepts.
    peer.writeDatagram(datagram, QHostAddress::LocalHost, program.localPort());
}

QByteArray UdpPair::peerReceive(int timeoutMs)
{
    if (!QTest::qWaitFor([&] { return peer.hasPendingDatagrams(); }, timeoutMs))
        return QByteArray();
    // Sized from the pending datagram so that it is read whole in one call.
    QByteArray datagram(int(peer.pendingDatagramSize()), Qt::Uninitialized);
    peer.readDatagram(datagram.data(), datagram.size());
    return datagram;
}
