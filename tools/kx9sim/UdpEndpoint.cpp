/*
 * Reads each datagram as one frame, keeps a request count per peer for the simulator, and queues
 * the reply on an AnswerPacer addressed to the address and port the datagram came from. The
 * --close-after count is shared by all peers. Once the last answer is queued, no further datagram
 * is handled, and the pacer is cleared before the socket closes.
 */
#include "UdpEndpoint.h"

#include "AnswerPacer.h"
#include "Console.h"
#include "Kx9FrameCodec.h"
#include "Kx9Simulator.h"

#include <QNetworkDatagram>

UdpEndpoint::UdpEndpoint(Kx9Simulator *simulator)
    : QObject(simulator)
    , m_simulator(simulator)
    , m_pacer(new AnswerPacer(this))
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &UdpEndpoint::readDatagrams);
}

bool UdpEndpoint::bind(quint16 port, QString &error)
{
    // Without address reuse, so that a port taken by another socket is refused, as for TCP.
    if (!m_socket.bind(QHostAddress::LocalHost, port, QAbstractSocket::DontShareAddress)) {
        error = QStringLiteral("cannot bind udp 127.0.0.1:%1: %2").arg(port).arg(m_socket.errorString());
        return false;
    }
    return true;
}

void UdpEndpoint::readDatagrams()
{
    // The m_closing check ends the loop right after the last answer is queued and leaves later
    // datagrams unread.
    while (!m_closing && m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        if (!datagram.isValid())
            continue;
        const QHostAddress peer = datagram.senderAddress();
        const quint16 peerPort = quint16(datagram.senderPort());
        int &requests = m_requests[QStringLiteral("%1:%2").arg(peer.toString()).arg(peerPort)];
        const Kx9Frame frame = Kx9FrameCodec::decodeDatagram(datagram.data());
        const Kx9Simulator::Reply reply = m_simulator->handle(Kx9Simulator::Transport::Udp, frame, requests);
        if (reply.bytes.isEmpty())
            continue;
        const SimOptions &options = m_simulator->options();
        AnswerPacer::Finished finished;
        // m_answers counts answers to all peers together, not per peer.
        if (reply.answered && options.closeAfter > 0 && ++m_answers == options.closeAfter) {
            m_closing = true;
            finished = [this] { closeAfterLastAnswer(); };
        }
        // A datagram is whole: a split answer goes out as one datagram per byte.
        QUdpSocket *socket = &m_socket;
        m_pacer->enqueue(
            reply.bytes, qint64(options.delayMs) * 1000000, reply.bytePerWrite ? Kx9Simulator::SplitIntervalNs : 0,
            [socket, peer, peerPort](const QByteArray &bytes) { socket->writeDatagram(bytes, peer, peerPort); },
            finished);
    }
}

void UdpEndpoint::closeAfterLastAnswer()
{
    m_pacer->clear();
    m_socket.close();
    Console::out(QStringLiteral("kx9sim: udp socket closed after %1 answers").arg(m_answers));
}
