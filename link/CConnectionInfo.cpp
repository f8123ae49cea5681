#include "CConnectionInfo.h"

#include <QSerialPort>
#include <QSharedData>
#include <QTcpSocket>
#include <QUdpSocket>

class CConnectionInfoData : public QSharedData
{
public:
    int type = CConnectionInfo::None;
    int target = 0;
    QString serialName;
    int serialRate = 0;
    QHostAddress hostAddress;
    int hostPort = 0;
};

CConnectionInfo::CConnectionInfo()
    : d(new CConnectionInfoData)
{
}

CConnectionInfo::CConnectionInfo(const CConnectionInfo &other) = default;
CConnectionInfo &CConnectionInfo::operator=(const CConnectionInfo &other) = default;
CConnectionInfo::~CConnectionInfo() = default;

CConnectionInfo CConnectionInfo::serialConnection(int port, int rate)
{
    CConnectionInfo info;
    info.setType(Serial);
    info.setSerialName(QStringLiteral("COM%1").arg(port));
    info.setSerialRate(rate);
    return info;
}

int CConnectionInfo::type() const
{
    return d->type;
}

int CConnectionInfo::target() const
{
    return d->target;
}

QString CConnectionInfo::serialName() const
{
    return d->serialName;
}

int CConnectionInfo::serialRate() const
{
    return d->serialRate;
}

QHostAddress CConnectionInfo::hostAddress() const
{
    return d->hostAddress;
}

int CConnectionInfo::hostPort() const
{
    return d->hostPort;
}

void CConnectionInfo::setType(int type)
{
    d->type = type;
}

void CConnectionInfo::setTarget(int target)
{
    d->target = target;
}

// A null name stays null when set to an empty one: the two compare equal, and the stored form
// keeps telling them apart.
void CConnectionInfo::setSerialName(const QString &serialName)
{
    CConnectionInfoData &data = *d;
    if (data.serialName != serialName)
        data.serialName = serialName;
}

void CConnectionInfo::setSerialRate(int serialRate)
{
    d->serialRate = serialRate;
}

// Addresses that differ only in their IPv6 scope compare equal: the stored scope is kept.
void CConnectionInfo::setHostAddress(const QHostAddress &hostAddress)
{
    CConnectionInfoData &data = *d;
    if (data.hostAddress != hostAddress)
        data.hostAddress = hostAddress;
}

void CConnectionInfo::setHostPort(int hostPort)
{
    d->hostPort = hostPort;
}

QString CConnectionInfo::toString() const
{
    // One arg() call per text, so that a '%' inside a port name is not taken for a placeholder.
    switch (d->type) {
    case Serial:
        return QStringLiteral("Последовательный порт %1 %2")
                .arg(d->serialName, QString::number(d->serialRate));
    case Tcp:
        return QStringLiteral("Сетевое подключение TCP %1:%2")
                .arg(d->hostAddress.toString(), QString::number(d->hostPort));
    case Udp:
        return QStringLiteral("Сетевое подключение UDP %1:%2")
                .arg(d->hostAddress.toString(), QString::number(d->hostPort));
    default:
        return QString();
    }
}

static QIODevice *openSerialPort(const QString &name, int rate, QObject *parent)
{
    auto *port = new QSerialPort(name, parent);
    if (!port->open(QIODevice::ReadWrite)) {
        delete port;
        return nullptr;
    }
    // A port that refuses one of these settings still carries bytes; the controller's answers tell.
    port->setBaudRate(rate);
    port->setDataBits(QSerialPort::Data8);
    port->setFlowControl(QSerialPort::NoFlowControl);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    // Unlike a new socket, a line may still hold bytes that came while the port was closed, such
    // as the late answer to a command that was given up: it must not pass for the next answer.
    port->clear(QSerialPort::Input);
    return port;
}

static QIODevice *connectSocket(QAbstractSocket *socket, const QHostAddress &address, int port)
{
    socket->connectToHost(address, static_cast<quint16>(port), QIODevice::ReadWrite);
    if (!socket->waitForConnected(300)) {
        delete socket;
        return nullptr;
    }
    return socket;
}

QIODevice *CConnectionInfo::createDevice(QObject *parent) const
{
    switch (d->type) {
    case Serial:
        return openSerialPort(d->serialName, d->serialRate, parent);
    case Tcp:
    case Udp:
        // The socket would take the empty text of a null address for a host name and look it up.
        if (d->hostAddress.isNull())
            return nullptr;
        if (d->type == Tcp)
            return connectSocket(new QTcpSocket(parent), d->hostAddress, d->hostPort);
        return connectSocket(new QUdpSocket(parent), d->hostAddress, d->hostPort);
    default:
        return nullptr;
    }
}

QDataStream &operator<<(QDataStream &out, const CConnectionInfo &info)
{
    const CConnectionInfoData &data = *info.d;
    return out << qint32(data.type) << qint32(data.target) << data.serialName
               << qint32(data.serialRate) << data.hostAddress << qint32(data.hostPort);
}

QDataStream &operator>>(QDataStream &in, CConnectionInfo &info)
{
    CConnectionInfoData &data = *info.d;
    return in >> data.type >> data.target >> data.serialName >> data.serialRate
              >> data.hostAddress >> data.hostPort;
}
