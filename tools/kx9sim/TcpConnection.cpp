/*
 * Cuts a TCP stream into frames with Kx9FrameReader and hands each frame to the simulator together
 * with this connection's request count. The reply bytes go to an AnswerPacer, which writes them
 * after --delay, one byte per write when the reply asks for that. The connection makes the socket
 * its child and deletes itself once the peer disconnects.
 */
#include "TcpConnection.h"

#include "AnswerPacer.h"
#include "Console.h"
#include "Kx9Simulator.h"

#include <QTcpSocket>

TcpConnection::TcpConnection(QTcpSocket *socket, Kx9Simulator *simulator, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_simulator(simulator)
    , m_pacer(new AnswerPacer(this))
{
    m_socket->setParent(this);
    // Without it, single-byte writes would be gathered into one segment.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket, &QTcpSocket::readyRead, this, &TcpConnection::readFrames);
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
}

void TcpConnection::readFrames()
{
    const QByteArray bytes = m_socket->readAll();
    // After the last answer is queued, incoming bytes are still read but are dropped.
    if (m_closing)
        return;
    m_reader.append(bytes);
    Kx9Frame frame;
    while (!m_closing && m_reader.next(frame))
        handle(frame);
}

void TcpConnection::handle(const Kx9Frame &frame)
{
    const Kx9Simulator::Reply reply = m_simulator->handle(Kx9Simulator::Transport::Tcp, frame, m_requests);
    // An empty reply sends nothing and does not count toward --close-after.
    if (reply.bytes.isEmpty())
        return;
    const SimOptions &options = m_simulator->options();
    AnswerPacer::Finished finished;
    if (reply.answered && options.closeAfter > 0 && ++m_answers == options.closeAfter) {
        m_closing = true;
        finished = [this] { closeAfterLastAnswer(); };
    }
    QTcpSocket *socket = m_socket;
    // The delay is widened to qint64 before scaling to nanoseconds, because the largest --delay of
    // 3600000 ms gives 3.6e12 ns, which is beyond int.
    m_pacer->enqueue(
        reply.bytes, qint64(options.delayMs) * 1000000, reply.bytePerWrite ? Kx9Simulator::SplitIntervalNs : 0,
        [socket](const QByteArray &bytes) {
            socket->write(bytes);
            socket->flush();
        },
        finished);
}

void TcpConnection::closeAfterLastAnswer()
{
    Console::out(QStringLiteral("kx9sim: tcp connection closed after %1 answers").arg(m_answers));
    // The disconnected signal that follows deletes this connection.
    m_socket->disconnectFromHost();
}
