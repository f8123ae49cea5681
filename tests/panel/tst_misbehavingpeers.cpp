#include "COmnarApplication.h"
#include "CQuvraWindow.h"
#include "CSettings.h"
#include "QuvraActionHelpers.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <memory>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <time.h>

namespace {

const QString valuesButton = QStringLiteral("Установить значения");
const QString valuesSending = QStringLiteral("Установка значений...");
const QString functionButton = QStringLiteral("Установить");
const QString functionSending = QStringLiteral("Установка функции табло...");
const QString functionSuccess = QStringLiteral("Функция табло установлена");
const QString noAnswer = QStringLiteral("Нет ответа");
const QString noConnection = QStringLiteral("Нет соединения");

// The window's requests wait 1000 ms after each of their two transmissions. Unusable input keeps an
// attempt open for at most twice that, so an action against a peer that never stops sending it
// ends 4000 ms after the click; the rest is room for a loaded machine.
const int readTimeoutMs = 1000;
const int junkBoundMs = 4500;
// Bounds what an action may take to come to its end when the bound above does not hold.
const int outcomeWaitMs = 10000;
// How long a timer of the window's thread may wait for its turn while a peer misbehaves.
const int longestTimerGapMs = 200;

// A controller of the test's own that never answers. It counts the frames that reach it (over UDP
// also when the kernel received each) and, once the first has come, sends the junk at its interval.
class JunkPeer : public QObject
{
public:
    JunkPeer(const QString &transport, const QByteArray &junk, int intervalMs)
        : m_junk(junk)
    {
        connect(&m_junkTimer, &QTimer::timeout, this, &JunkPeer::sendJunk);
        m_junkTimer.setInterval(intervalMs);
        if (transport == QLatin1String("tcp")) {
            m_listening = m_server.listen(QHostAddress::LocalHost);
            m_connection.setType(CConnectionInfo::Tcp);
            m_connection.setHostPort(m_server.serverPort());
            connect(&m_server, &QTcpServer::newConnection, this, &JunkPeer::takeClient);
        } else {
            m_listening = m_udp.bind(QHostAddress(QHostAddress::LocalHost), 0);
            m_connection.setType(CConnectionInfo::Udp);
            m_connection.setHostPort(m_udp.localPort());
            // The first question for the time of the last datagram turns the kernel's receive
            // times on; there is none yet.
            timespec none;
            ::ioctl(int(m_udp.socketDescriptor()), SIOCGSTAMPNS, &none);
            connect(&m_udp, &QUdpSocket::readyRead, this, &JunkPeer::readDatagrams);
        }
        m_connection.setHostAddress(QHostAddress(QHostAddress::LocalHost));
        m_connection.setTarget(SignController::deviceAddress);
    }

    bool isListening() const { return m_listening; }
    CConnectionInfo connection() const { return m_connection; }
    int frames() const { return m_frames; }
    // When the kernel received each frame, over UDP; in nanoseconds of the system clock.
    QList<qint64> frameTimesNs() const { return m_frameTimesNs; }

private:
    void takeClient()
    {
        m_client = m_server.nextPendingConnection();
        connect(m_client, &QIODevice::readyRead, this, &JunkPeer::readStream);
    }

    // A frame ends at its CR, the one CR in it.
    void readStream()
    {
        m_frames += m_client->readAll().count('\r');
        startJunk();
    }

    void readDatagrams()
    {
        while (m_udp.hasPendingDatagrams()) {
            QByteArray datagram(int(m_udp.pendingDatagramSize()), Qt::Uninitialized);
            m_udp.readDatagram(datagram.data(), datagram.size(), &m_sender, &m_senderPort);
            timespec received = {};
            ::ioctl(int(m_udp.socketDescriptor()), SIOCGSTAMPNS, &received);
            m_frameTimesNs << qint64(received.tv_sec) * 1000000000 + received.tv_nsec;
            ++m_frames;
        }
        startJunk();
    }

    void startJunk()
    {
        if (m_frames > 0 && m_junkTimer.interval() > 0 && !m_junkTimer.isActive())
            m_junkTimer.start();
    }

    void sendJunk()
    {
        if (m_client)
            m_client->write(m_junk);
        else
            m_udp.writeDatagram(m_junk, m_sender, m_senderPort);
    }

    QByteArray m_junk;
    QTimer m_junkTimer;
    CConnectionInfo m_connection;
    bool m_listening = false;
    QTcpServer m_server;
    QTcpSocket *m_client = nullptr;
    QUdpSocket m_udp;
    QHostAddress m_sender;
    quint16 m_senderPort = 0;
    int m_frames = 0;
    QList<qint64> m_frameTimesNs;
};

// The flood program as the controller: once the first frame has reached it, it sends junk
// datagrams back as fast as it can. The destructor stops it.
class FloodProcess
{
public:
    FloodProcess() = default;
    ~FloodProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(1000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }

    FloodProcess(const FloodProcess &) = delete;
    FloodProcess &operator=(const FloodProcess &) = delete;

    bool start()
    {
        m_process.start(QStringLiteral(QUVRA_UDPFLOOD), QStringList());
        if (!m_process.waitForStarted(5000) || !QTest::qWaitFor([this] { return m_process.canReadLine(); }, 5000))
            return false;
        const QList<QByteArray> line = m_process.readLine().trimmed().split(' ');
        m_port = line.size() == 2 && line.first() == "port" ? line.last().toUShort() : 0;
        return m_port != 0;
    }

    CConnectionInfo connection() const
    {
        CConnectionInfo connection;
        connection.setType(CConnectionInfo::Udp);
        connection.setTarget(SignController::deviceAddress);
        connection.setHostAddress(QHostAddress(QHostAddress::LocalHost));
        connection.setHostPort(m_port);
        return connection;
    }

    int frames()
    {
        m_output += m_process.readAllStandardOutput();
        return m_output.count("frame\n");
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_output;
};

// The longest wait between the turns of a timer of this thread, from start() on.
class TimerTurns : public QObject
{
public:
    TimerTurns()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longestGapMs = qMax(m_longestGapMs, m_clock.restart());
        });
    }

    void start()
    {
        m_clock.start();
        m_timer.start(20);
    }

    qint64 longestGapMs()
    {
        m_timer.stop();
        return qMax(m_longestGapMs, m_clock.elapsed());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longestGapMs = 0;
};

} // namespace

class TestMisbehavingPeers : public QObject
{
    Q_OBJECT

public:
    explicit TestMisbehavingPeers(TestEnvironment *environment) : m_environment(environment) {}

private slots:
    void init();
    void cleanup();

    void junkNeverHoldsTheAction_data();
    void junkNeverHoldsTheAction();
    void retransmissionIsNotEarly();
    void hungUpLineEndsTheAction();

private:
    CKx9Manager *manager() const { return m_window->findChild<CKx9Manager *>(); }

    TestEnvironment *m_environment;
    std::unique_ptr<CQuvraWindow> m_window;
};

void TestMisbehavingPeers::init()
{
    delete COmnarApplication::settings();
    QFile::remove(m_environment->settingsFile());
}

void TestMisbehavingPeers::cleanup()
{
    m_window.reset();
}

void TestMisbehavingPeers::junkNeverHoldsTheAction_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<int>("intervalMs");

    QTest::newRow("udp: a junk datagram every 300 ms") << QStringLiteral("udp") << 300;
    QTest::newRow("udp: a junk datagram every 900 ms") << QStringLiteral("udp") << 900;
    QTest::newRow("tcp: an unusable byte every 100 ms") << QStringLiteral("tcp") << 100;
    QTest::newRow("udp: a flood from another process") << QStringLiteral("flood") << 0;
}

// The values action: its first command fails, and the eighteen behind it with it.
void TestMisbehavingPeers::junkNeverHoldsTheAction()
{
    QFETCH(QString, peer);
    QFETCH(int, intervalMs);

    std::unique_ptr<JunkPeer> junkPeer;
    std::unique_ptr<FloodProcess> floodPeer;
    if (peer == QLatin1String("flood")) {
        floodPeer = std::make_unique<FloodProcess>();
        QVERIFY(floodPeer->start());
    } else {
        junkPeer = std::make_unique<JunkPeer>(peer, QByteArray(1, '\xff'), intervalMs);
        QVERIFY(junkPeer->isListening());
    }
    const auto frames = [&] { return floodPeer ? floodPeer->frames() : junkPeer->frames(); };

    CQuvraWindow *window = showNewWindow(m_window, floodPeer ? floodPeer->connection() : junkPeer->connection());
    QVERIFY(window);
    QSignalSpy status(window->statusBar(), &QStatusBar::messageChanged);
    TimerTurns turns;

    QElapsedTimer clock;
    clock.start();
    clickButton(window, valuesButton);
    turns.start();
    QTRY_COMPARE_WITH_TIMEOUT(statusTexts(status), QStringList({valuesSending, noAnswer}), outcomeWaitMs);
    const qint64 elapsed = clock.elapsed();
    const qint64 longestGap = turns.longestGapMs();
    QVERIFY2(elapsed <= junkBoundMs, qPrintable(QString::number(elapsed)));
    QVERIFY2(longestGap <= longestTimerGapMs, qPrintable(QString::number(longestGap)));

    QIODevice *device = managerDevice(manager());
    QVERIFY(device);
    QTRY_VERIFY(!device->isOpen());
    QTRY_VERIFY(managerIsIdle(manager()));
    QTRY_COMPARE(frames(), 2);
}

// Against a silent peer the frame goes out once more a whole read timeout after the first time, as
// the kernel saw the two, and the action ends after the second wait.
void TestMisbehavingPeers::retransmissionIsNotEarly()
{
    JunkPeer silent(QStringLiteral("udp"), QByteArray(), 0);
    QVERIFY(silent.isListening());
    CQuvraWindow *window = showNewWindow(m_window, silent.connection());
    QVERIFY(window);
    QSignalSpy status(window->statusBar(), &QStatusBar::messageChanged);

    clickButton(window, functionButton);
    QTRY_COMPARE_WITH_TIMEOUT(statusTexts(status), QStringList({functionSending, noAnswer}), outcomeWaitMs);
    QTRY_COMPARE(silent.frames(), 2);
    const QList<qint64> times = silent.frameTimesNs();
    const qint64 gapNs = times.at(1) - times.at(0);
    QVERIFY2(gapNs >= readTimeoutMs * qint64(1000000), qPrintable(QString::number(gapNs)));
}

// The serial line goes away while the command waits (the socat that provides it ends): the action
// ends at once, the port is closed, and the name fails to connect until a line provides it again.
void TestMisbehavingPeers::hungUpLineEndsTheAction()
{
    SignController line;
    QVERIFY(line.start(QStringLiteral("serial"), {QStringLiteral("--fault"), QStringLiteral("silent")}));
    CQuvraWindow *window = showNewWindow(m_window, line.info);
    QVERIFY(window);
    QSignalSpy status(window->statusBar(), &QStatusBar::messageChanged);

    clickButton(window, functionButton);
    QTRY_COMPARE(line.received().size(), 1);
    QElapsedTimer clock;
    clock.start();
    line.cutLink();
    QTRY_COMPARE(statusTexts(status), QStringList({functionSending, noAnswer}));
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    QIODevice *device = managerDevice(manager());
    QVERIFY(device);
    QTRY_VERIFY(!device->isOpen());
    QTRY_VERIFY(managerIsIdle(manager()));

    status.clear();
    clickButton(window, functionButton);
    QCOMPARE(statusTexts(status), QStringList(noConnection));

    QVERIFY(line.restoreLink());
    status.clear();
    clickButton(window, functionButton);
    QTRY_COMPARE(statusTexts(status), QStringList({functionSending, functionSuccess}));
    QCOMPARE(line.received().size(), 1);
}

int main(int argc, char **argv)
{
    TestEnvironment environment;
    COmnarApplication application(QStringLiteral("Quvra"), argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TestMisbehavingPeers test(&environment);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_misbehavingpeers.moc"
