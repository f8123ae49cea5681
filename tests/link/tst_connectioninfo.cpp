/*
 * Tests CConnectionInfo: its default and factory values, copying and assignment, setters that skip
 * a value equal to the stored one, the text form, the stream form for both round trips and damaged
 * input, and createDevice for each connection type. The helper fields() renders every field into
 * one string, so a comparison shows the whole value. makeInfo, sampleInfo and withEmptyName build
 * the inputs. The device tests use real local sockets, a listener that never accepts and a socat
 * pty pair. Each failed creation must return null quickly and leave no child on the parent.
 */
#include "CConnectionInfo.h"
#include "SocatPair.h"
#include "StalledTcpListener.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

namespace {

// All six fields in one line, null strings and null addresses marked, so that a mismatch shows whole.
QString fields(const CConnectionInfo &info)
{
    // A null name prints as <null> and an empty one as a quoted empty string, so rows can tell the
    // two apart; equalValueIsNotStored and loadShortOrDamaged rely on that.
    const QString name = info.serialName().isNull() ? QStringLiteral("<null>")
                                                     : QLatin1Char('"') + info.serialName() + QLatin1Char('"');
    // A null address prints as <null>. Any other address prints through toString, so an IPv6 scope
    // shows as well.
    const QString host = info.hostAddress().isNull() ? QStringLiteral("<null>") : info.hostAddress().toString();
    // Type and target print as plain numbers, so unknown and negative types stay visible.
    return QStringLiteral("type %1, target %2, name %3, rate %4, host %5, port %6")
            .arg(QString::number(info.type()), QString::number(info.target()), name,
                 QString::number(info.serialRate()), host, QString::number(info.hostPort()));
}

// Each field goes through its setter, in declaration order. Because a setter stores nothing when
// the value equals the current one, an empty name passed here over the default null name leaves
// the name null; the storedForm rows depend on this.
CConnectionInfo makeInfo(int type, int target, const QString &name, int rate, const QHostAddress &host, int port)
{
    CConnectionInfo info;
    info.setType(type);
    info.setTarget(target);
    info.setSerialName(name);
    info.setSerialRate(rate);
    info.setHostAddress(host);
    info.setHostPort(port);
    return info;
}

// Type 1, target 255, COM4 at 9600 baud, host 192.168.0.222 port 500.
CConnectionInfo sampleInfo(int type = CConnectionInfo::Serial)
{
    // Used as the base of most rows. With the default argument the type is Serial, and other types
    // reuse the same fields.
    return makeInfo(type, 255, QStringLiteral("COM4"), 9600, QHostAddress(QStringLiteral("192.168.0.222")), 500);
}

// An empty, not null, name: set over another name, since over the null one it is not stored.
CConnectionInfo withEmptyName(CConnectionInfo info)
{
    // COM4 first makes the stored name non-null, so the empty string that follows differs from it
    // and is stored; set straight over a null name it would be skipped.
    info.setSerialName(QStringLiteral("COM4"));
    info.setSerialName(QStringLiteral(""));
    return info;
}

// The expected hex of store(sampleInfo()). storedForm compares against it, and loadShortOrDamaged
// cuts it short. It is split into separate literals so each piece can be read against a row.
const char sampleStoredForm[] = "00000001" "000000ff" "00000008" "0043004f004d0034" "00002580"
                                "00" "c0a800de" "000001f4";

// Writes through the type's operator<< into a fresh array at the stream's default version.
// Comparing two results shows whether anything in the value changed.
QByteArray store(const CConnectionInfo &info)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << info;
    return bytes;
}

// Changes one field to a value that differs from the sample's.
void changeField(CConnectionInfo &info, const QByteArray &field)
{
    // Each branch sets a value different from sampleInfo's. The "load" branch replaces the whole
    // value through operator>> instead of a setter.
    if (field == "type")
        info.setType(CConnectionInfo::Udp);
    else if (field == "target")
        info.setTarget(17);
    else if (field == "serialName")
        info.setSerialName(QStringLiteral("COM9"));
    else if (field == "serialRate")
        info.setSerialRate(115200);
    else if (field == "hostAddress")
        info.setHostAddress(QHostAddress(QStringLiteral("10.0.0.1")));
    else if (field == "hostPort")
        info.setHostPort(5001);
    else if (field == "load") {
        // Only the first field is present, so the load sets type 2 and then runs past the end. As
        // loadShortOrDamaged shows, the remaining fields come back zero or empty, which differs
        // from the sample either way.
        QDataStream in(QByteArray::fromHex("00000002"));
        in >> info;
    } else
        QFAIL(field.constData());
}

} // namespace

// One slot per behaviour. Each _data slot supplies the rows for the slot of the same name.
class tst_ConnectionInfo : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void serialConnection_data();
    void serialConnection();
    void changeLeavesCopiesAlone_data();
    void changeLeavesCopiesAlone();
    void equalValueIsNotStored_data();
    void equalValueIsNotStored();
    void toText_data();
    void toText();
    void storedForm_data();
    void storedForm();
    void loadShortOrDamaged_data();
    void loadShortOrDamaged();
    void createNothing_data();
    void createNothing();
    void createTcpRefused();
    void createTcpNotAccepted();
    void createTcpConnected();
    void createUdp_data();
    void createUdp();
    void createSerialUnavailable_data();
    void createSerialUnavailable();
    void createSerialOnPty();

private:
    // Provides the directory under which createSerialUnavailable_data builds a device path that
    // does not exist.
    TestEnvironment m_environment;
};

// A default value has zero numbers and a null name and address. Its text is a null string, not
// merely an empty one.
void tst_ConnectionInfo::defaults()
{
    const CConnectionInfo info;
    QCOMPARE(fields(info), QStringLiteral("type 0, target 0, name <null>, rate 0, host <null>, port 0"));
    QVERIFY(info.toString().isNull());
}

// serialConnection builds the name from the number without padding, so 12 gives "COM12". It sets
// type Serial and the rate, and leaves the target, host and port at their defaults.
void tst_ConnectionInfo::serialConnection_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("expected");

    QTest::newRow("COM4 at 9600") << 4 << 9600
            << QStringLiteral("type 1, target 0, name \"COM4\", rate 9600, host <null>, port 0");
    QTest::newRow("two-digit port, unpadded") << 12 << 115200
            << QStringLiteral("type 1, target 0, name \"COM12\", rate 115200, host <null>, port 0");
}

void tst_ConnectionInfo::serialConnection()
{
    QFETCH(int, port);
    QFETCH(int, rate);
    QFETCH(QString, expected);

    QCOMPARE(fields(CConnectionInfo::serialConnection(port, rate)), expected);
}

// Seven rows, one per setter plus one for a load through the stream operator.
void tst_ConnectionInfo::changeLeavesCopiesAlone_data()
{
    QTest::addColumn<QByteArray>("field");

    for (const char *field : {"type", "target", "serialName", "serialRate", "hostAddress", "hostPort", "load"})
        QTest::newRow(field) << QByteArray(field);
}

// Covers three cases in turn: copy construction, assignment into a default value, and
// self-assignment.
void tst_ConnectionInfo::changeLeavesCopiesAlone()
{
    QFETCH(QByteArray, field);
    const QString sample = fields(sampleInfo());

    CConnectionInfo original = sampleInfo();
    CConnectionInfo copy(original);
    // Changing the copy must not show through in the original.
    changeField(copy, field);
    QCOMPARE(fields(original), sample);
    QVERIFY(fields(copy) != sample);

    CConnectionInfo assigned;
    assigned = original;
    // Changing the original after assignment must not reach the assigned value. The next check
    // shows that the same change gives the same result on both.
    changeField(original, field);
    QCOMPARE(fields(assigned), sample);
    QCOMPARE(fields(original), fields(copy));

    // The self-assignment goes through a reference, and it must leave the value exactly as it was.
    CConnectionInfo &self = assigned;
    assigned = self;
    QCOMPARE(fields(assigned), sample);
}

// Each row sets one field of `info` to a value that differs from the stored one but that the toolkit's
// equality takes for it: the stored form shows that nothing was stored.
void tst_ConnectionInfo::equalValueIsNotStored_data()
{
    // CConnectionInfo used as a column type must be known to the meta-type system.
    QTest::addColumn<CConnectionInfo>("info");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QVariant>("value");

    // The scope eth0 is part of the stored form, so a setter that took a scope-less or differently
    // scoped address would change the stored bytes.
    const CConnectionInfo scoped =
            makeInfo(CConnectionInfo::Tcp, 0, QString(), 0, QHostAddress(QStringLiteral("fe80::1%eth0")), 0);
    // QString counts an empty string and a null one as equal, so this setter call stores nothing
    // and the name stays null.
    QTest::newRow("empty name over a null one") << CConnectionInfo() << QByteArray("serialName")
                                                << QVariant(QStringLiteral(""));
    QTest::newRow("null name over an empty one") << withEmptyName(CConnectionInfo()) << QByteArray("serialName")
                                                 << QVariant(QString());
    QTest::newRow("address with another scope") << scoped << QByteArray("hostAddress")
            << QVariant::fromValue(QHostAddress(QStringLiteral("fe80::1%lo")));
    QTest::newRow("address without scope") << scoped << QByteArray("hostAddress")
            << QVariant::fromValue(QHostAddress(QStringLiteral("fe80::1")));
}

void tst_ConnectionInfo::equalValueIsNotStored()
{
    QFETCH(CConnectionInfo, info);
    QFETCH(QByteArray, field);
    QFETCH(QVariant, value);
    // The stored bytes also record whether the name is null and the address's scope id, so
    // comparing them catches a change that equality alone would hide.
    const QByteArray before = store(info).toHex();

    // The value column holds a QString or a QHostAddress, depending on the row's field.
    if (field == "serialName")
        info.setSerialName(value.toString());
    else
        info.setHostAddress(value.value<QHostAddress>());

    QCOMPARE(store(info).toHex(), before);
}

void tst_ConnectionInfo::toText_data()
{
    QTest::addColumn<CConnectionInfo>("info");
    QTest::addColumn<QString>("expected");

    // The serial form is the name, then the rate. The network forms join address and port with a
    // colon.
    QTest::newRow("serial") << sampleInfo() << QStringLiteral("Последовательный порт COM4 9600");
    QTest::newRow("tcp") << sampleInfo(CConnectionInfo::Tcp)
                         << QStringLiteral("Сетевое подключение TCP 192.168.0.222:500");
    QTest::newRow("udp") << sampleInfo(CConnectionInfo::Udp)
                         << QStringLiteral("Сетевое подключение UDP 192.168.0.222:500");
    // An IPv6 address is printed without brackets, so the expected text is "::1:5000".
    QTest::newRow("tcp ipv6") << makeInfo(CConnectionInfo::Tcp, 0, QString(), 0, QHostAddress::LocalHostIPv6, 5000)
                              << QStringLiteral("Сетевое подключение TCP ::1:5000");
    QTest::newRow("udp without address") << makeInfo(CConnectionInfo::Udp, 0, QString(), 0, QHostAddress(), 0)
                                         << QStringLiteral("Сетевое подключение UDP :0");
    // An empty name and a zero rate still produce the text, with both separating spaces kept.
    QTest::newRow("serial without name") << makeInfo(CConnectionInfo::Serial, 0, QString(), 0, QHostAddress(), 0)
                                         << QStringLiteral("Последовательный порт  0");
    // The row expects the percent markers to appear unchanged. It fails if the name's own text is
    // substituted again by a later QString::arg step.
    QTest::newRow("percent sign in the port name")
            << makeInfo(CConnectionInfo::Serial, 0, QStringLiteral("/dev/x%1%2"), 9600, QHostAddress(), 0)
            << QStringLiteral("Последовательный порт /dev/x%1%2 9600");
    // None, an unknown type and a negative type all give a null string.
    QTest::newRow("no link") << sampleInfo(CConnectionInfo::None) << QString();
    QTest::newRow("unknown type") << sampleInfo(4) << QString();
    QTest::newRow("negative type") << sampleInfo(-1) << QString();
}

// QCOMPARE counts a null QString equal to an empty one, so nullness is checked on its own.
void tst_ConnectionInfo::toText()
{
    QFETCH(CConnectionInfo, info);
    QFETCH(QString, expected);

    const QString text = info.toString();
    QCOMPARE(text, expected);
    QCOMPARE(text.isNull(), expected.isNull());
}

// Each row pairs a value with its expected hex. The test stores it and then loads it back.
void tst_ConnectionInfo::storedForm_data()
{
    QTest::addColumn<CConnectionInfo>("info");
    QTest::addColumn<QByteArray>("hex");

    QTest::newRow("serial with ipv4 host") << sampleInfo() << QByteArray(sampleStoredForm);
    // A null name and a null address each have a short stored form of their own, which is why this
    // row is shorter than the sample's.
    QTest::newRow("null name and null address") << CConnectionInfo()
            << QByteArray("00000000" "00000000" "ffffffff" "00000000" "ff" "00000000");
    // An empty name equals the null one, so setting it leaves the name null.
    QTest::newRow("empty name over a null one, any address")
            << makeInfo(CConnectionInfo::Udp, 0, QStringLiteral(""), 0, QHostAddress::Any, 7)
            << QByteArray("00000003" "00000000" "ffffffff" "00000000" "02" "00000007");
    // An empty but non-null name is stored with a zero length, unlike the null name in the row
    // above.
    QTest::newRow("empty name over a set one")
            << withEmptyName(makeInfo(CConnectionInfo::Udp, 0, QString(), 0, QHostAddress::Any, 7))
            << QByteArray("00000003" "00000000" "00000000" "00000000" "02" "00000007");
    // The scope id is written as part of the address, after the address bytes.
    QTest::newRow("ipv6 host with scope")
            << makeInfo(CConnectionInfo::Tcp, 1, QString(), 0, QHostAddress(QStringLiteral("fe80::1%eth0")), 5000)
            << QByteArray("00000002" "00000001" "ffffffff" "00000000"
                          "01" "fe800000000000000000000000000001" "00000008" "0065007400680030" "00001388");
    // Negative numbers are stored in two's complement and load back unchanged.
    QTest::newRow("negative numbers") << makeInfo(-1, -2, QString(), -3, QHostAddress(), -4)
            << QByteArray("ffffffff" "fffffffe" "ffffffff" "fffffffd" "ff" "fffffffc");
}

void tst_ConnectionInfo::storedForm()
{
    QFETCH(CConnectionInfo, info);
    QFETCH(QByteArray, hex);

    QCOMPARE(store(info).toHex(), hex);

    // The load starts from a value with every field set to something else, so each field must be
    // overwritten by what the stream gives.
    CConnectionInfo loaded = sampleInfo(CConnectionInfo::Udp);
    QDataStream in(QByteArray::fromHex(hex));
    in >> loaded;
    // A status of Ok together with atEnd shows that the load consumed exactly the stored bytes, no
    // more and no fewer.
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QCOMPARE(fields(loaded), fields(info));
    // The scope id is checked directly, in addition to the address text compared through fields().
    QCOMPARE(loaded.hostAddress().scopeId(), info.hostAddress().scopeId());
}

void tst_ConnectionInfo::loadShortOrDamaged_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("status");

    // Every row loads over a value whose fields are all set, so each field shows what the stream gave.
    // A protocol byte read past the end is 0, which the address reads as IPv4 0.0.0.0.
    QTest::newRow("no data") << QByteArray()
            << QStringLiteral("type 0, target 0, name \"\", rate 0, host 0.0.0.0, port 0")
            << int(QDataStream::ReadPastEnd);
    // A cut inside the first integer leaves type 0, not a partial value, because the stream zeroes
    // a value it could not read completely.
    QTest::newRow("cut inside the type") << QByteArray("000001")
            << QStringLiteral("type 0, target 0, name \"\", rate 0, host 0.0.0.0, port 0")
            << int(QDataStream::ReadPastEnd);
    // After the target nothing remains. The name comes back empty rather than null, and the other
    // fields come back zero.
    QTest::newRow("cut after the target") << QByteArray("00000002" "00000007")
            << QStringLiteral("type 2, target 7, name \"\", rate 0, host 0.0.0.0, port 0")
            << int(QDataStream::ReadPastEnd);
    // The declared name length is far longer than the data, so the name comes back null and the
    // status is ReadPastEnd.
    QTest::newRow("name longer than the data") << QByteArray("00000001" "000000ff" "7ffffffe" "0043004f")
            << QStringLiteral("type 1, target 255, name <null>, rate 0, host 0.0.0.0, port 0")
            << int(QDataStream::ReadPastEnd);
    // An odd byte count cannot hold UTF-16 text, so the stream reports ReadCorruptData rather than
    // ReadPastEnd.
    QTest::newRow("odd name byte count") << QByteArray("00000001" "000000ff" "00000003" "004300")
            << QStringLiteral("type 1, target 255, name <null>, rate 0, host 0.0.0.0, port 0")
            << int(QDataStream::ReadCorruptData);
    // The row expects the address null and the port taken from the bytes that follow the protocol
    // byte, with ReadCorruptData as the status.
    QTest::newRow("unknown protocol byte")
            << QByteArray("00000001" "000000ff" "00000008" "0043004f004d0034" "00002580" "05" "c0a800de" "000001f4")
            << QStringLiteral("type 1, target 255, name \"COM4\", rate 9600, host <null>, port -1062731554")
            << int(QDataStream::ReadCorruptData);
    // Only two address bytes are present. The address keeps them and fills the rest with zeros,
    // giving fe80::.
    QTest::newRow("ipv6 address cut short")
            << QByteArray("00000002" "00000001" "ffffffff" "00000000" "01" "fe80")
            << QStringLiteral("type 2, target 1, name <null>, rate 0, host fe80::, port 0")
            << int(QDataStream::ReadPastEnd);
    // Keeps the first 62 hex characters, 31 bytes, so every field before the port loads and the
    // port comes back 0.
    QTest::newRow("cut inside the port") << QByteArray(sampleStoredForm).left(62)
            << QStringLiteral("type 1, target 255, name \"COM4\", rate 9600, host 192.168.0.222, port 0")
            << int(QDataStream::ReadPastEnd);
}

void tst_ConnectionInfo::loadShortOrDamaged()
{
    QFETCH(QByteArray, hex);
    QFETCH(QString, expected);
    QFETCH(int, status);

    // An exactly sized buffer of its own lets the address sanitizer see any read past the data.
    const QByteArray data = QByteArray::fromHex(hex);
    QByteArray exact(data.constData(), data.size());
    QDataStream in(exact);
    // Loading over a complete TCP value shows which fields the damaged stream overwrote.
    CConnectionInfo info = sampleInfo(CConnectionInfo::Tcp);
    in >> info;
    // The status is compared as an int, so a mismatch prints numbers.
    QCOMPARE(int(in.status()), status);
    QCOMPARE(fields(info), expected);
}

// Neither None, an unknown or negative type, nor a network type without an address yields a
// device.
void tst_ConnectionInfo::createNothing_data()
{
    QTest::addColumn<CConnectionInfo>("info");

    QTest::newRow("default value") << CConnectionInfo();
    QTest::newRow("no link, other fields set") << sampleInfo(CConnectionInfo::None);
    QTest::newRow("unknown type") << sampleInfo(4);
    QTest::newRow("negative type") << sampleInfo(-1);
    QTest::newRow("tcp without address")
            << makeInfo(CConnectionInfo::Tcp, 0, QString(), 0, QHostAddress(), 5000);
    QTest::newRow("udp without address")
            << makeInfo(CConnectionInfo::Udp, 0, QString(), 0, QHostAddress(), 5000);
}

// Each row must return null within 200 ms and add no child to the parent.
void tst_ConnectionInfo::createNothing()
{
    QFETCH(CConnectionInfo, info);

    QObject parent;
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(info.createDevice(&parent), nullptr);
    QVERIFY(elapsed.elapsed() < 200);
    QVERIFY(parent.children().isEmpty());
}

// The port comes from a listener that is then closed, so nothing listens there and the connection
// is refused at once.
void tst_ConnectionInfo::createTcpRefused()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const int closedPort = probe.serverPort();
    probe.close();

    QObject parent;
    const CConnectionInfo info = makeInfo(CConnectionInfo::Tcp, 0, QString(), 0, QHostAddress::LocalHost, closedPort);
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(info.createDevice(&parent), nullptr);
    // The failure message shows the elapsed milliseconds.
    QVERIFY2(elapsed.elapsed() < 1000, qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY(parent.children().isEmpty());
}

// A peer that never answers the SYN: the opening gives up after its own 300 ms, not the toolkit's 30 s.
void tst_ConnectionInfo::createTcpNotAccepted()
{
    // isValid guards against a listener that could not be set up.
    StalledTcpListener listener;
    QVERIFY(listener.isValid());

    QObject parent;
    const CConnectionInfo info = makeInfo(CConnectionInfo::Tcp, 0, QString(), 0, QHostAddress::LocalHost,
                                          listener.port());
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(info.createDevice(&parent), nullptr);
    // The toolkit's own wait would take 30 s; the bound leaves room for a loaded machine.
    QVERIFY2(elapsed.elapsed() >= 250 && elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY(parent.children().isEmpty());
}

// createDevice returns a socket that is already connected, parented to the given object and open
// for reading and writing.
void tst_ConnectionInfo::createTcpConnected()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));

    QObject parent;
    const CConnectionInfo info =
            makeInfo(CConnectionInfo::Tcp, 0, QString(), 0, QHostAddress::LocalHost, server.serverPort());
    QIODevice *device = info.createDevice(&parent);
    auto *socket = qobject_cast<QTcpSocket *>(device);
    QVERIFY(socket);
    QCOMPARE(socket->parent(), &parent);
    QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(socket->openMode(), QIODevice::ReadWrite);
    QCOMPARE(socket->peerAddress(), QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(int(socket->peerPort()), int(server.serverPort()));

    // Accepts on the server side. Matching the peer's port to the socket's local port shows it is
    // the same connection.
    QVERIFY(server.waitForNewConnection(1000));
    QTcpSocket *peer = server.nextPendingConnection();
    QVERIFY(peer);
    QCOMPARE(int(peer->peerPort()), int(socket->localPort()));

    socket->write("ping");
    QByteArray received;
    // QTRY_COMPARE re-evaluates the expression until it matches or the wait runs out, so received
    // gathers data that arrives in pieces.
    QTRY_COMPARE((received += peer->readAll()), QByteArray("ping"));
}

void tst_ConnectionInfo::createUdp_data()
{
    QTest::addColumn<bool>("peerListens");

    QTest::newRow("peer listening") << true;
    QTest::newRow("no peer") << false;
}

// UDP has no handshake, so creation must succeed and report ConnectedState even when nothing
// listens on the port.
void tst_ConnectionInfo::createUdp()
{
    QFETCH(bool, peerListens);

    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress(QHostAddress::LocalHost)));
    const int peerPort = peer.localPort();
    // Closing frees the port, so its number is known but nothing listens on it.
    if (!peerListens)
        peer.close();

    QObject parent;
    const CConnectionInfo info = makeInfo(CConnectionInfo::Udp, 0, QString(), 0, QHostAddress::LocalHost, peerPort);
    auto *socket = qobject_cast<QUdpSocket *>(info.createDevice(&parent));
    QVERIFY(socket);
    QCOMPARE(socket->parent(), &parent);
    QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    QVERIFY(socket->isReadable() && socket->isWritable());
    QCOMPARE(socket->peerAddress(), QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(int(socket->peerPort()), peerPort);
    if (!peerListens)
        return;

    QCOMPARE(socket->write("ping"), qint64(4));
    QTRY_VERIFY(peer.hasPendingDatagrams());
    QHostAddress sender;
    quint16 senderPort = 0;
    // The buffer starts at 16 bytes and is shrunk to the length readDatagram returns.
    QByteArray datagram(16, '\0');
    datagram.resize(int(peer.readDatagram(datagram.data(), datagram.size(), &sender, &senderPort)));
    QCOMPARE(datagram, QByteArray("ping"));
    // The datagram came from the created socket's own local port.
    QCOMPARE(int(senderPort), int(socket->localPort()));

    // The spy exists before the reply is sent, so the readyRead it waits for cannot be missed.
    QSignalSpy readyRead(socket, &QIODevice::readyRead);
    peer.writeDatagram("pong", sender, senderPort);
    QVERIFY(readyRead.wait(1000));
    QCOMPARE(socket->read(16), QByteArray("pong"));
}

void tst_ConnectionInfo::createSerialUnavailable_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("windows port name") << QStringLiteral("COM4");
    QTest::newRow("missing device path") << m_environment.path() + QStringLiteral("/missing-tty");
    // A null name also fails without a device.
    QTest::newRow("no name") << QString();
}

void tst_ConnectionInfo::createSerialUnavailable()
{
    QFETCH(QString, name);

    QObject parent;
    const CConnectionInfo info = makeInfo(CConnectionInfo::Serial, 0, name, 9600, QHostAddress(), 0);
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(info.createDevice(&parent), nullptr);
    QVERIFY(elapsed.elapsed() < 200);
    QVERIFY(parent.children().isEmpty());
}

// socat links two ptys: createDevice opens the program end, and the test opens the simulator end.
void tst_ConnectionInfo::createSerialOnPty()
{
    SocatPair ptys;
    QVERIFY(ptys.start());

    QObject parent;
    const CConnectionInfo info = makeInfo(CConnectionInfo::Serial, 0, ptys.programEnd(), 19200, QHostAddress(), 0);
    auto *port = qobject_cast<QSerialPort *>(info.createDevice(&parent));
    QVERIFY(port);
    QCOMPARE(port->parent(), &parent);
    QCOMPARE(port->openMode(), QIODevice::ReadWrite);
    // The row expects 19200 in both directions and 8 data bits, no parity, one stop bit and no
    // flow control.
    QCOMPARE(port->baudRate(QSerialPort::Input), 19200);
    QCOMPARE(port->baudRate(QSerialPort::Output), 19200);
    QCOMPARE(port->dataBits(), QSerialPort::Data8);
    QCOMPARE(port->parity(), QSerialPort::NoParity);
    QCOMPARE(port->stopBits(), QSerialPort::OneStop);
    QCOMPARE(port->flowControl(), QSerialPort::NoFlowControl);

    QSerialPort other(ptys.simulatorEnd());
    QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
    QCOMPARE(port->write("ping"), qint64(4));
    QByteArray received;
    QTRY_COMPARE((received += other.readAll()), QByteArray("ping"));

    // The port is now in use: a second attempt fails at once and leaves nothing behind.
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(info.createDevice(&parent), nullptr);
    QVERIFY(elapsed.elapsed() < 200);
    // The single child is the port opened earlier; the failed attempt adds none.
    QCOMPARE(parent.children().size(), 1);
}

// A main function without a GUI application runs every slot.
QTEST_GUILESS_MAIN(tst_ConnectionInfo)
#include "tst_connectioninfo.moc"
