#include "CAbstractRequest.h"

#include <QDebug>
#include <QSerialPort>
#include <QTimerEvent>
#include <QUdpSocket>

// An answer never needs this much: a stream buffer that grew to it holds no answer we can use.
static const qint64 StreamInputLimit = 512;

// Unusable input keeps an attempt open for the rest of an answer, but never past twice the read
// timeout after the attempt's transmission: a peer that keeps sending junk holds a command (and
// every action behind it) for at most repeatLimit times that.
static const int AttemptTimeouts = 2;

// Datagrams examined per wake-up: a peer that sends faster than they are examined must not keep
// the thread from its other events. The socket wakes again on the next pass for those left pending.
static const int DatagramBatch = 16;

CAbstractRequest::CAbstractRequest(QObject *parent)
    : QObject(parent)
{
}

CAbstractRequest::~CAbstractRequest() = default;

QString CAbstractRequest::textForState(int state) const
{
    switch (state) {
    case Connecting:
        return QStringLiteral("Подключение...");
    case Connected:
        return QStringLiteral("Подключено");
    case Executing:
        return QStringLiteral("Выполнение...");
    case Completed:
        return QStringLiteral("Завершено");
    case Failed:
        return QStringLiteral("Ошибка");
    case Cancelled:
        return QStringLiteral("Отмена");
    case Stopped:
        return QStringLiteral("Останов");
    default:
        return QString();
    }
}

bool CAbstractRequest::execute(QIODevice *ioDevice)
{
    m_device = ioDevice;
    if (!m_device || !m_device->isOpen())
        return false;

    // This request becomes the device's only reader: an earlier request that ended but still
    // exists must not see the input meant for this one.
    disconnect(m_device, &QIODevice::readyRead, nullptr, nullptr);
    connect(m_device, &QIODevice::readyRead, this, &CAbstractRequest::deviceReadyRead);
    if (auto *port = qobject_cast<QSerialPort *>(m_device.data())) {
        disconnect(port, &QSerialPort::errorOccurred, this, nullptr);
        connect(port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
            if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError)
                endWaitOnLostLine();
        });
    }

    if (start())
        return true;
    fail();
    return false;
}

void CAbstractRequest::cancel()
{
    setState(Cancelled);
    emit done(m_state);
}

void CAbstractRequest::timeout()
{
    fail();
}

bool CAbstractRequest::writeRequest(const QByteArray &bytes)
{
    if (!m_device || !m_device->isOpen())
        return false;

    m_attempts = 0;
    m_lastRequest = bytes;
    discardBufferedInput();
    if (transmit(bytes) != bytes.size())
        return false;

    beginAttempt();
    setState(Executing);
    return true;
}

bool CAbstractRequest::finish()
{
    setProgressValue(m_progressMax);
    setState(Completed);
    emit done(m_state);
    return true;
}

bool CAbstractRequest::fail()
{
    setState(Failed);
    emit done(m_state);
    return true;
}

void CAbstractRequest::restartReadTimer()
{
    const qint64 left = qint64(m_readTimeout) * AttemptTimeouts - m_attemptClock.elapsed();
    m_readTimer.start(int(qBound<qint64>(0, left, m_readTimeout)), Qt::PreciseTimer, this);
}

// A coarse timer may fire up to 5 % early, and a repeating one makes up for a late expiry with an
// early next one: each attempt waits from its own transmission, never less than the read timeout.
void CAbstractRequest::beginAttempt()
{
    m_attemptClock.start();
    m_readTimer.start(m_readTimeout, Qt::PreciseTimer, this);
}

bool CAbstractRequest::isWaiting() const
{
    return m_readTimer.isActive() && m_state == Executing;
}

void CAbstractRequest::setState(int state, const QString &text)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(m_state);
    setStateText(text.isNull() ? textForState(m_state) : text);
}

void CAbstractRequest::setStateText(const QString &text)
{
    if (text == m_stateText)
        return;
    m_stateText = text;
    emit stateTextChanged(m_stateText);
}

void CAbstractRequest::incrementProgressValue()
{
    setProgressValue(m_progressValue + 1);
}

void CAbstractRequest::setProgressRange(int min, int max)
{
    if (min == m_progressMin && max == m_progressMax)
        return;
    m_progressMin = min;
    m_progressMax = max;
    emit progressRangeChanged(min, max);
    setProgressValue(m_progressValue);
}

void CAbstractRequest::setProgressValue(int value)
{
    const int bounded = boundedProgress(value);
    if (bounded == m_progressValue)
        return;
    m_progressValue = bounded;
    emit progressValueChanged(m_progressValue);
}

int CAbstractRequest::boundedProgress(int value) const
{
    // An inverted range yields its lower bound.
    return qMax(m_progressMin, qMin(m_progressMax, value));
}

void CAbstractRequest::discardBufferedInput()
{
    m_device->readAll();
}

// Write errors of a retransmission are not examined: the next expiry proceeds as usual. A device
// that was closed meanwhile would only refuse the bytes (with a warning), so they are not offered.
void CAbstractRequest::retransmit()
{
    if (!m_device || !m_device->isOpen())
        return;
    discardBufferedInput();
    transmit(m_lastRequest);
}

qint64 CAbstractRequest::transmit(const QByteArray &bytes)
{
    const qint64 written = m_device->write(bytes);
    // A socket or serial port only queues the bytes and sends them on the next pass of the event
    // loop; the controller is waiting, so hand them to the system now.
    if (auto *socket = qobject_cast<QAbstractSocket *>(m_device.data()))
        socket->flush();
    else if (auto *port = qobject_cast<QSerialPort *>(m_device.data()))
        port->flush();
    return written;
}

void CAbstractRequest::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_readTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    if (m_state != Executing) {
        m_readTimer.stop();
        return;
    }
    if (m_device && !m_lastRequest.isEmpty()) {
        ++m_attempts;
        if (m_attempts < m_repeatLimit) {
            retransmit();
            beginAttempt();
            return;
        }
    }
    m_readTimer.stop();
    timeout();
}

void CAbstractRequest::deviceReadyRead()
{
    if (!m_device || !m_device->isOpen())
        return;
    if (!isWaiting()) {
        discardBufferedInput();
        return;
    }

    auto *socket = qobject_cast<QUdpSocket *>(m_device.data());
    if (!socket) {
        m_readTimer.stop();
        readStream();
        return;
    }

    // A refused datagram (ICMP port unreachable) wakes the socket without a datagram to read.
    // Keep the timer running then, or the request would wait for ever.
    qint64 size = socket->pendingDatagramSize();
    if (size < 0)
        return;
    // A datagram that ends the request may start the next one on this socket: stop reading then.
    // The pending size, negative without a datagram, answers whether one is pending as well.
    bool offered = false;
    int examined = 0;
    do {
        qDebug() << "datagram received";
        QByteArray datagram(int(size), Qt::Uninitialized);
        // A refusal that comes after the size was asked for fails the read instead: nothing was
        // read, so as above nothing is offered and the timer keeps running.
        if (socket->readDatagram(datagram.data(), datagram.size()) < 0)
            return;
        if (!offered)
            m_readTimer.stop();
        offered = true;
        if (!acceptAnswer(datagram))
            return;
    } while (++examined < DatagramBatch && m_device && m_state == Executing
             && (size = socket->pendingDatagramSize()) >= 0);
}

void CAbstractRequest::readStream()
{
    const qint64 available = m_device->bytesAvailable();
    // The input stays buffered: the next arrival offers all of it again, grown by the new bytes.
    if (available < StreamInputLimit && acceptAnswer(m_device->peek(available)))
        return;
    countFailedAttempt();
}

void CAbstractRequest::countFailedAttempt()
{
    ++m_attempts;
    if (m_attempts < m_repeatLimit) {
        retransmit();
        beginAttempt();
    } else {
        timeout();
    }
}

// A line that went away (an adapter pulled out, the far end of a pty gone) reports a read error at
// every pass of the event loop and brings no answer any more: end the wait now instead of spinning
// until the time is up. The owner of the port closes it once the failure has reached it.
void CAbstractRequest::endWaitOnLostLine()
{
    if (!isWaiting())
        return;
    m_readTimer.stop();
    timeout();
}
