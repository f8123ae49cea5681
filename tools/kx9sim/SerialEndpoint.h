#ifndef SERIALENDPOINT_H
#define SERIALENDPOINT_H

#include "Kx9FrameReader.h"

#include <QSerialPort>

class AnswerPacer;
class Kx9Simulator;

// One end of a serial line (in tests a socat pty). A pty passes bytes at memory speed, so with
// a line rate the endpoint adds the wire time itself: the answer starts once the request would
// have been received at that rate, and its bytes are written one by one at the rate's pace.
class SerialEndpoint : public QObject
{
    Q_OBJECT

public:
    explicit SerialEndpoint(Kx9Simulator *simulator);

    bool open(const QString &path, QString &error);

private:
    void readFrames();
    void handle(const Kx9Frame &frame);
    void handleError(QSerialPort::SerialPortError error);
    void closeLine(const QString &reason);

    Kx9Simulator *m_simulator;
    QSerialPort m_port;
    AnswerPacer *m_pacer;
    Kx9FrameReader m_reader;
    int m_requests = 0;
    int m_answers = 0;
    bool m_closing = false;
};

#endif
