#ifndef TCPENDPOINT_H
#define TCPENDPOINT_H

#include <QTcpServer>

class Kx9Simulator;

// Listens on 127.0.0.1 and serves each connection with its own TcpConnection.
class TcpEndpoint : public QObject
{
    Q_OBJECT

public:
    explicit TcpEndpoint(Kx9Simulator *simulator);

    bool listen(quint16 port, QString &error);
    quint16 port() const { return m_server.serverPort(); }

private:
    void acceptConnections();

    Kx9Simulator *m_simulator;
    QTcpServer m_server;
};

#endif
