#include "TcpEndpoint.h"

#include "Kx9Simulator.h"
#include "TcpConnection.h"

#include <QTcpSocket>

TcpEndpoint::TcpEndpoint(Kx9Simulator *simulator)
    : QObject(simulator)
    , m_simulator(simulator)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TcpEndpoint::acceptConnections);
}

bool TcpEndpoint::listen(quint16 port, QString &error)
{
    if (!m_server.listen(QHostAddress::LocalHost, port)) {
        error = QStringLiteral("cannot listen on tcp 127.0.0.1:%1: %2").arg(port).arg(m_server.errorString());
        return false;
    }
    return true;
}

void TcpEndpoint::acceptConnections()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection())
        new TcpConnection(socket, m_simulator, this);
}
