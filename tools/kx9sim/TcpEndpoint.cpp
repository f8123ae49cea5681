#include "TcpEndpoint.h"

#include "Console.h"
#include "Kx9Simulator.h"
#include "TcpConnection.h"

#include <QSocketNotifier>
#include <QTcpSocket>

#include <sys/socket.h>
#include <unistd.h>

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
    if (m_simulator->options().singleClient && !takeOneClientAtATime()) {
        error = QStringLiteral("cannot watch the order of tcp connections: %1").arg(qt_error_string());
        return false;
    }
    return true;
}

// The order of a client's close and a new connection has to be noted before the new connection
// is accepted, which the server does before it reports it: this endpoint accepts them itself.
bool TcpEndpoint::takeOneClientAtATime()
{
    if (!m_order.watchListener(m_server.socketDescriptor()))
        return false;
    m_server.pauseAccepting();
    auto *listener = new QSocketNotifier(m_server.socketDescriptor(), QSocketNotifier::Read, this);
    connect(listener, &QSocketNotifier::activated, this, &TcpEndpoint::takeConnections);
    return true;
}

void TcpEndpoint::acceptConnections()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection())
        new TcpConnection(socket, m_simulator, this);
}

void TcpEndpoint::takeConnections()
{
    // The system's order tells whether the first connection waiting came while the client was
    // connected. For one behind it only the client's present state tells: of a client accepted in
    // this same pass, a close that came before is noted from now on, its place in the order lost.
    bool refusing = m_order.connectionWhileConnected();
    int descriptor;
    while ((descriptor = ::accept4(int(m_server.socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
        if (refusing)
            refuse(descriptor);
        else
            serveClient(descriptor);
        refusing = m_order.clientConnected();
    }
    m_order.connectionsHandled();
}

void TcpEndpoint::serveClient(int descriptor)
{
    auto *socket = new QTcpSocket(this);
    socket->setSocketDescriptor(descriptor);
    m_order.setClient(descriptor);
    m_client = socket;
    connect(socket, &QAbstractSocket::stateChanged, this,
            [this, socket](QAbstractSocket::SocketState state) { clientStateChanged(socket, state); });
    new TcpConnection(socket, m_simulator, this);
}

void TcpEndpoint::clientStateChanged(QTcpSocket *socket, QAbstractSocket::SocketState state)
{
    if (socket != m_client || state == QAbstractSocket::ConnectedState)
        return;
    m_order.clientGone();
    m_client = nullptr;
}

// The system has completed the handshake already; a reset is what the client of a controller
// without room for it gets.
void TcpEndpoint::refuse(int descriptor)
{
    const linger reset = { 1, 0 };
    ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(descriptor);
    Console::out(QStringLiteral("kx9sim: tcp connection reset: another client is connected"));
}
