#ifndef TCPENDPOINT_H
#define TCPENDPOINT_H

#include "TcpClientOrder.h"

#include <QPointer>
#include <QTcpServer>

class Kx9Simulator;
class QTcpSocket;

// Listens on 127.0.0.1 and serves each connection with its own TcpConnection. With
// --single-client it serves one at a time, as a controller that takes a single client does.
class TcpEndpoint : public QObject
{
    Q_OBJECT

public:
    explicit TcpEndpoint(Kx9Simulator *simulator);

    bool listen(quint16 port, QString &error);
    quint16 port() const { return m_server.serverPort(); }

private:
    bool takeOneClientAtATime();
    void acceptConnections();
    void takeConnections();
    void serveClient(int descriptor);
    void clientStateChanged(QTcpSocket *socket, QAbstractSocket::SocketState state);
    static void refuse(int descriptor);

    Kx9Simulator *m_simulator;
    QTcpServer m_server;
    TcpClientOrder m_order;
    QPointer<QTcpSocket> m_client;
};

#endif
