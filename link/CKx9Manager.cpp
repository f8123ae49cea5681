#include "CKx9Manager.h"

#include <QDebug>

static const char Stx = 0x02;
static const char Etx = 0x03;
static const char Cr = 0x0d;
static const int StatusSuccess = '0';
static const int FrameTypeNoAnswer = '#';
// Room for the body and the frame of every command the sign takes, so neither reallocates.
static const int FrameReserve = 128;

static char lowByte(int value)
{
    return char(value & 0xff);
}

static QByteArray hexByte(int value)
{
    return QByteArray(1, lowByte(value)).toHex();
}

static int byteSum(const QByteArray &bytes)
{
    int sum = 0;
    for (const char byte : bytes)
        sum += quint8(byte);
    return sum & 0xff;
}

// The first byte that the hex digits in the text decode to, 0 when none do.
static int firstHexByte(const QByteArray &text)
{
    const QByteArray decoded = QByteArray::fromHex(text);
    return decoded.isEmpty() ? 0 : quint8(decoded.at(0));
}

CKx9Request::CKx9Request(QObject *parent)
    : CAbstractRequest(parent)
{
}

QByteArray CKx9Request::makeFrame(const CKx9Header &header, const QByteArray &data)
{
    QByteArray body;
    body.reserve(FrameReserve);
    body += hexByte(header.address);
    body += hexByte(header.subAddress);
    body += lowByte(header.command);
    body += lowByte(header.status);
    body += data;

    QByteArray frame;
    frame.reserve(FrameReserve);
    frame += QByteArray(3, char(0xff));
    frame += Stx;
    frame += body;
    frame += Etx;
    frame += hexByte(byteSum(body));
    frame += Cr;
    return frame;
}

bool CKx9Request::parseAnswer(const QByteArray &input, CKx9Header &header, QByteArray &data)
{
    const int stx = input.indexOf(Stx);
    if (stx < 0)
        return false;
    const int etx = input.indexOf(Etx, stx + 1);
    if (etx < 0)
        return false;
    const int cr = input.indexOf(Cr, etx + 1);
    if (cr < 0)
        return false;

    const QByteArray body = input.mid(stx + 1, etx - stx - 1);
    if (body.size() < 6)
        return false;
    if (firstHexByte(input.mid(etx + 1, cr - etx - 1)) != byteSum(body))
        return false;

    header.address = firstHexByte(body.left(2));
    header.subAddress = firstHexByte(body.mid(2, 2));
    header.command = quint8(body.at(4));
    header.status = quint8(body.at(5));
    data = body.mid(6);
    return true;
}

bool CKx9Request::acceptAnswer(const QByteArray &answer)
{
    CKx9Header header;
    QByteArray data;
    const bool ok = parseAnswer(answer, header, data);
    qDebug() << "CKx9Request::acceptAnswer";
    qDebug() << answer.size() << answer.toHex() << ok;
    if (ok)
        return answerReceived(header, data);

    // Not an answer (yet): the rest of it may still come, within the attempt's time.
    restartReadTimer();
    return true;
}

bool CKx9Request::sendCommand(int command, int type, const QByteArray &data)
{
    CKx9Header header;
    header.address = m_address;
    header.subAddress = m_subAddress;
    header.command = command;
    header.status = type;
    return writeRequest(makeFrame(header, data));
}

CKx9SimpleRequest::CKx9SimpleRequest(int command, const QByteArray &data, QObject *parent)
    : CKx9Request(parent)
    , m_command(command)
    , m_data(data)
{
}

bool CKx9SimpleRequest::start()
{
    m_answerStatus = 0;
    m_answerData.clear();
    if (!sendCommand(m_command, m_frameType, m_data))
        return false;
    if (m_frameType == FrameTypeNoAnswer)
        finish();
    return true;
}

bool CKx9SimpleRequest::answerReceived(const CKx9Header &header, const QByteArray &data)
{
    m_answerStatus = header.status;
    m_answerData = data;
    // A failing status is the controller's final word: no retransmission.
    return m_answerStatus == StatusSuccess ? finish() : fail();
}

CKx9Manager::CKx9Manager(QObject *parent)
    : CAbstractManager(parent)
{
}

CKx9Manager::~CKx9Manager()
{
    delete m_device;
}

bool CKx9Manager::openDevice()
{
    releaseDevice();
    const CConnectionInfo info = m_connectionInfo;
    m_device = info.createDevice(this);
    return m_device ? deviceConnected(m_device) : false;
}

// Closed before the next device is opened: a serial port is locked while it is open, and a
// controller that takes one TCP client at a time refuses a second connection. Deleted later: the
// next action may be handed over from inside this device's own data arrival, which is still
// running.
void CKx9Manager::releaseDevice()
{
    if (!m_device)
        return;
    if (m_device->isOpen())
        closeDevice(m_device);
    m_device->deleteLater();
    m_device = nullptr;
}
