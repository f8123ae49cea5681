#ifndef UDPENDPOINT_H
#define UDPENDPOINT_H

#include <QHash>
#include <QUdpSocket>

class AnswerPacer;
class Kx9Simulator;

// Bound to 127.0.0.1; each datagram is one frame, answered to the peer that sent it. With
// --close-after the socket itself closes once it has sent that many answers, to all peers
// together: from then on the peers' datagrams are refused, as by a controller that went away.
class UdpEndpoint : public QObject
{
    Q_OBJECT

public:
    explicit UdpEndpoint(Kx9Simulator *simulator);

    bool bind(quint16 port, QString &error);
    quint16 port() const { return m_socket.localPort(); }

private:
    void readDatagrams();
    void closeAfterLastAnswer();

    Kx9Simulator *m_simulator;
    QUdpSocket m_socket;
    AnswerPacer *m_pacer;
    // Requests per peer ("address:port"), for the answer to every second one.
    QHash<QString, int> m_requests;
    int m_answers = 0;
    bool m_closing = false;
};

#endif
