/*
 * Serves the simulator on a serial port. readFrames feeds the bytes read to a Kx9FrameReader and
 * hands each frame to the simulator. handle queues the reply on an AnswerPacer with a start delay
 * and an interval between writes. The line closes after the configured number of answers or on a
 * port error, and m_closing stops frame handling as soon as closing has begun.
 */
#include "SerialEndpoint.h"

#include "AnswerPacer.h"
#include "Console.h"
#include "Kx9Simulator.h"

namespace {

// The wire time of one byte in 8N1 (start bit, eight data bits, stop bit); 0 without a rate.
qint64 byteTimeNs(int baud)
{
    // At 9600 baud one byte takes 10 * 1000000000 / 9600 = 1041666 ns, about 1.04 ms.
    return baud > 0 ? 10 * qint64(1000000000) / baud : 0;
}

}

SerialEndpoint::SerialEndpoint(Kx9Simulator *simulator)
    : QObject(simulator)
    , m_simulator(simulator)
    , m_pacer(new AnswerPacer(this))
{
    connect(&m_port, &QSerialPort::readyRead, this, &SerialEndpoint::readFrames);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialEndpoint::handleError);
}

bool SerialEndpoint::open(const QString &path, QString &error)
{
    const int baud = m_simulator->options().baud;
    m_port.setPortName(path);
    // Without a rate the port still runs at 9600 baud, but byteTimeNs returns 0, so no wire time
    // is added.
    m_port.setBaudRate(baud > 0 ? baud : QSerialPort::Baud9600);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        error = QStringLiteral("cannot open serial %1: %2").arg(path, m_port.errorString());
        return false;
    }
    return true;
}

void SerialEndpoint::readFrames()
{
    const QByteArray bytes = m_port.readAll();
    if (m_closing)
        return;
    m_reader.append(bytes);
    Kx9Frame frame;
    while (!m_closing && m_reader.next(frame))
        handle(frame);
}

void SerialEndpoint::handle(const Kx9Frame &frame)
{
    const Kx9Simulator::Reply reply = m_simulator->handle(Kx9Simulator::Transport::Serial, frame, m_requests);
    if (reply.bytes.isEmpty())
        return;
    const SimOptions &options = m_simulator->options();
    const qint64 byteTime = byteTimeNs(options.baud);
    // The answer waits delayMs plus the wire time of the request and any garbage before it: 20
    // bytes at 9600 baud add about 20.8 ms.
    const qint64 delay = qint64(options.delayMs) * 1000000 + frame.wireSize * byteTime;
    // With a rate, every answer is written at the pace of that rate; without one, only a split
    // answer gets SplitIntervalNs between writes.
    const qint64 interval = byteTime > 0 ? byteTime : reply.bytePerWrite ? Kx9Simulator::SplitIntervalNs : 0;
    AnswerPacer::Finished finished;
    // m_closing is set at once, so that the frames still in the reader are not handled; closeLine
    // is passed to the pacer as the finished callback of this last answer.
    if (reply.answered && options.closeAfter > 0 && ++m_answers == options.closeAfter) {
        m_closing = true;
        finished = [this] { closeLine(QStringLiteral("after %1 answers").arg(m_answers)); };
    }
    QSerialPort *port = &m_port;
    m_pacer->enqueue(
        reply.bytes, delay, interval,
        [port](const QByteArray &bytes) {
            port->write(bytes);
            port->flush();
        },
        finished);
}

void SerialEndpoint::handleError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || !m_port.isOpen())
        return;
    const QString reason = m_port.errorString();
    // Not from inside the port's own notification: close once it has returned.
    QMetaObject::invokeMethod(
        this, [this, reason] { closeLine(QStringLiteral("on error: %1").arg(reason)); }, Qt::QueuedConnection);
}

void SerialEndpoint::closeLine(const QString &reason)
{
    if (!m_port.isOpen())
        return;
    m_closing = true;
    m_pacer->clear();
    if (m_port.bytesToWrite() > 0)
        m_port.waitForBytesWritten(100);
    m_port.close();
    Console::out(QStringLiteral("kx9sim: serial %1 closed %2").arg(m_port.portName(), reason));
}
