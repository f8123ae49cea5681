#ifndef TCPCONNECTION_H
#define TCPCONNECTION_H

#include "Kx9FrameReader.h"

#include <QObject>

class AnswerPacer;
class Kx9Simulator;
class QTcpSocket;

// One accepted connection; it takes over the socket and deletes itself when the peer is gone.
class TcpConnection : public QObject
{
    Q_OBJECT

public:
    TcpConnection(QTcpSocket *socket, Kx9Simulator *simulator, QObject *parent);

private:
    void readFrames();
    void handle(const Kx9Frame &frame);
    void closeAfterLastAnswer();

    QTcpSocket *m_socket;
    Kx9Simulator *m_simulator;
    AnswerPacer *m_pacer;
    Kx9FrameReader m_reader;
    int m_requests = 0;
    int m_answers = 0;
    bool m_closing = false;
};

#endif
