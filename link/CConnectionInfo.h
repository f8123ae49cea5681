#ifndef CCONNECTIONINFO_H
#define CCONNECTIONINFO_H

#include <QDataStream>
#include <QHostAddress>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class QIODevice;
class QObject;
class CConnectionInfoData;

// How the program reaches the sign's controller, and the controller's device address.
// An implicitly shared value: copies share one record until one of them is changed.
class CConnectionInfo
{
public:
    enum Type {
        None = 0,
        Serial = 1,
        Tcp = 2,
        Udp = 3
    };

    CConnectionInfo();
    CConnectionInfo(const CConnectionInfo &other);
    CConnectionInfo &operator=(const CConnectionInfo &other);
    ~CConnectionInfo();

    // The serial port "COM<port>" at the given baud rate; every other field keeps its default.
    static CConnectionInfo serialConnection(int port, int rate);

    int type() const;
    int target() const;
    QString serialName() const;
    int serialRate() const;
    QHostAddress hostAddress() const;
    int hostPort() const;

    void setType(int type);
    void setTarget(int target);
    void setSerialName(const QString &serialName);
    void setSerialRate(int serialRate);
    void setHostAddress(const QHostAddress &hostAddress);
    void setHostPort(int hostPort);

    // The one-line description of the link; a null string when the type is not a link.
    QString toString() const;

    // Opens the device of this link: an open QSerialPort, a connected QTcpSocket or a connected
    // QUdpSocket, parented to `parent`, or null when there is no link or it cannot be opened (then
    // nothing is left behind). TCP and UDP block for at most 300 ms. The caller owns the result.
    QIODevice *createDevice(QObject *parent) const;

private:
    friend QDataStream &operator<<(QDataStream &out, const CConnectionInfo &info);
    friend QDataStream &operator>>(QDataStream &in, CConnectionInfo &info);

    QSharedDataPointer<CConnectionInfoData> d;
};

// The stored form: type, target, serial name, serial rate, host address and host port in a row,
// with no header, version or length. Loading takes whatever the stream yields, unchecked.
QDataStream &operator<<(QDataStream &out, const CConnectionInfo &info);
QDataStream &operator>>(QDataStream &in, CConnectionInfo &info);

Q_DECLARE_METATYPE(CConnectionInfo)
// Qt 5 does not declare QHostAddress to the meta-type system; the address properties of the
// connection editor need it under the name "QHostAddress". Declare it nowhere else.
Q_DECLARE_METATYPE(QHostAddress)

#endif // CCONNECTIONINFO_H
