#include "CKx9Manager.h"
#include "CRequestQueue.h"
#include "Kx9SimProcess.h"
#include "SocatPair.h"
#include "StalledTcpListener.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QPointer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {

// The simulator as the controller, reached over one transport.
class Controller
{
public:
    bool start(const QString &transport, const QStringList &faults = {})
    {
        QStringList args = faults;
        if (transport == QLatin1String("serial")) {
            if (!m_socat.start())
                return false;
            args << QStringLiteral("--serial") << m_socat.simulatorEnd();
        }
        if (!sim.start(args))
            return false;

        info = CConnectionInfo();
        info.setTarget(7);
        if (transport == QLatin1String("serial")) {
            info.setType(CConnectionInfo::Serial);
            info.setSerialName(m_socat.programEnd());
            info.setSerialRate(9600);
        } else {
            const bool tcp = transport == QLatin1String("tcp");
            info.setType(tcp ? CConnectionInfo::Tcp : CConnectionInfo::Udp);
            info.setHostAddress(QHostAddress(QHostAddress::LocalHost));
            info.setHostPort(tcp ? sim.tcpPort() : sim.udpPort());
        }
        return true;
    }

    // The commands the simulator received, as command letter and data.
    QStringList received() const
    {
        QStringList result;
        for (const QJsonObject &command : sim.commands())
            result << command.value(QLatin1String("command")).toString() + command.value(QLatin1String("data")).toString();
        return result;
    }

    Kx9SimProcess sim;
    CConnectionInfo info;

private:
    SocatPair m_socat;
};

CKx9SimpleRequest *command(const QByteArray &data, int timeoutMs = 300)
{
    auto *request = new CKx9SimpleRequest('L', data, nullptr);
    request->setAddress(7);
    request->setReadTimeout(timeoutMs);
    request->setRepeatLimit(2);
    return request;
}

CRequestQueue *queueOf(const QList<QByteArray> &data)
{
    auto *queue = new CRequestQueue(nullptr);
    for (const QByteArray &bytes : data)
        queue->append(command(bytes));
    return queue;
}

QIODevice *deviceOf(CKx9Manager &manager)
{
    return manager.findChild<QIODevice *>(QString(), Qt::FindDirectChildrenOnly);
}

void addTransports()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("tcp") << QStringLiteral("tcp");
    QTest::newRow("udp") << QStringLiteral("udp");
    QTest::newRow("serial") << QStringLiteral("serial");
}

} // namespace

class tst_Kx9Manager : public QObject
{
    Q_OBJECT

private slots:
    void singleRequestCompletes_data() { addTransports(); }
    void singleRequestCompletes();
    void queueCompletes_data() { addTransports(); }
    void queueCompletes();
    void twoActionsShareOneOpening_data() { addTransports(); }
    void twoActionsShareOneOpening();
    void failingActionDropsTheNext_data() { addTransports(); }
    void failingActionDropsTheNext();
    void silentPeerFailsAfterTwoTransmissions_data() { addTransports(); }
    void silentPeerFailsAfterTwoTransmissions();
    void newDeviceForEveryBatch_data() { addTransports(); }
    void newDeviceForEveryBatch();

    void refusedTcpFailsEnqueue();
    void missingSerialPortFailsEnqueue();
    void noConnectionFailsEnqueue();
    void emptyQueueCompletesInsideEnqueue();
    void actionBeforeCloseReopens();
    void changedConnectionTakesEffectNextTime();

    void failedOpeningEndsOnce_data();
    void failedOpeningEndsOnce();
};

void tst_Kx9Manager::singleRequestCompletes()
{
    QFETCH(QString, transport);
    Controller controller;
    QVERIFY(controller.start(transport));
    CKx9Manager manager(nullptr);
    manager.setConnectionInfo(controller.info);

    CKx9SimpleRequest *request = command("001802");
    QSignalSpy done(request, &CAbstractRequest::done);
    QVERIFY(manager.enqueue(request));
    QCOMPARE(request->parent(), &manager);
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), int(CAbstractRequest::Completed));
    QCOMPARE(controller.received(), QStringList{QStringLiteral("L001802")});
    QCOMPARE(controller.sim.commands().value(0).value(QLatin1String("address")).toInt(), 7);
    QCOMPARE(manager.state(), int(CAbstractRequest::Completed));
    QTRY_VERIFY(!deviceOf(manager)->isOpen());
}

void tst_Kx9Manager::queueCompletes()
{
    QFETCH(QString, transport);
    Controller controller;
    QVERIFY(controller.start(transport));
    CKx9Manager manager(nullptr);
    manager.setConnectionInfo(controller.info);
    QSignalSpy managerDone(&manager, &CAbstractRequest::done);

    CRequestQueue *queue = queueOf({"001802", "001903", "001a04"});
    QSignalSpy done(queue, &CAbstractRequest::done);
    QVERIFY(manager.enqueue(queue));
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), int(CAbstractRequest::Completed));
    QCOMPARE(controller.received(),
             (QStringList{QStringLiteral("L001802"), QStringLiteral("L001903"), QStringLiteral("L001a04")}));
    QCOMPARE(managerDone.count(), 1);
    QTRY_VERIFY(!deviceOf(manager)->isOpen());
}

void tst_Kx9Manager::twoActionsShareOneOpening()
{
    QFETCH(QString, transport);
    Controller controller;
    QVERIFY(controller.start(transport));
    CKx9Manager manager(nullptr);
    manager.setConnectionInfo(controller.info);

    CRequestQueue *first = queueOf({"001802", "001903"});
    CRequestQueue *second = queueOf({"001a04"});
    QSignalSpy firstDone(first, &CAbstractRequest::done);
    QSignalSpy secondDone(second, &CAbstractRequest::done);
    QVERIFY(manager.enqueue(first));
    QPointer<QIODevice> device = deviceOf(manager);
    QVERIFY(device);
    QSignalSpy closings(device.data(), &QIODevice::aboutToClose);
    QVERIFY(manager.enqueue(second));
    QCOMPARE(deviceOf(manager), device.data());

    QTRY_COMPARE(secondDone.count(), 1);
    QCOMPARE(firstDone.count(), 1);
    QCOMPARE(secondDone.at(0).at(0).toInt(), int(CAbstractRequest::Completed));
    QCOMPARE(controller.received().size(), 3);
    QTRY_COMPARE(closings.count(), 1);
    QCOMPARE(deviceOf(manager), device.data());
    QCOMPARE(manager.findChildren<QIODevice *>().size(), 1);
}

void tst_Kx9Manager::failingActionDropsTheNext()
{
    QFETCH(QString, transport);
    Controller controller;
    QVERIFY(controller.start(transport, {QStringLiteral("--status"), QStringLiteral("1")}));
    CKx9Manager manager(nullptr);
    manager.setConnectionInfo(controller.info);
    QSignalSpy managerDone(&manager, &CAbstractRequest::done);

    CRequestQueue *first = queueOf({"001802", "001903"});
    QPointer<CRequestQueue> second = queueOf({"001a04"});
    QSignalSpy firstDone(first, &CAbstractRequest::done);
    QSignalSpy secondDone(second.data(), &CAbstractRequest::done);
    QVERIFY(manager.enqueue(first));
    QVERIFY(manager.enqueue(second));

    QTRY_COMPARE(firstDone.count(), 1);
    QCOMPARE(firstDone.at(0).at(0).toInt(), int(CAbstractRequest::Failed));
    QCOMPARE(manager.state(), int(CAbstractRequest::Failed));
    QCOMPARE(manager.stateText(), QStringLiteral("Ошибка"));
    QCOMPARE(managerDone.count(), 1);
    QTRY_VERIFY(second.isNull());
    QCOMPARE(secondDone.count(), 0);
    QCOMPARE(controller.received(), QStringList{QStringLiteral("L001802")});
    QTRY_VERIFY(!deviceOf(manager)->isOpen());
}

void tst_Kx9Manager::silentPeerFailsAfterTwoTransmissions()
{
    QFETCH(QString, transport);
    Controller controller;
    QVERIFY(controller.start(transport, {QStringLiteral("--fault"), QStringLiteral("silent")}));
    CKx9Manager manager(nullptr);
    manager.setConnectionInfo(controller.info);

    CKx9SimpleRequest *request = command("001802", 150);
    QSignalSpy done(request, &CAbstractRequest::done);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(manager.enqueue(request));
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), int(CAbstractRequest::Failed));
    QVERIFY(clock.elapsed() >= 2 * 150 * 95 / 100);
    QTRY_COMPARE(controller.received().size(), 2);
    QCOMPARE(controller.received().at(1), QStringLiteral("L001802"));
}

void tst_Kx9Manager::newDeviceForEveryBatch()
{
    QFETCH(QString, transport);
    Controller controller;
    QVERIFY(controller.start(transport));
    CKx9Manager manager(nullptr);
    manager.setConnectionInfo(controller.info);

    CKx9SimpleRequest *first = command("001802");
    QSignalSpy firstDone(first, &CAbstractRequest::done);
    QVERIFY(manager.enqueue(first));
    QTRY_COMPARE(firstDone.count(), 1);
    QPointer<QIODevice> previous = deviceOf(manager);
    QTRY_VERIFY(!previous->isOpen());

    CKx9SimpleRequest *second = command("001903");
    QSignalSpy secondDone(second, &CAbstractRequest::done);
    QVERIFY(manager.enqueue(second));
    QVERIFY(previous.isNull());
    QVERIFY(deviceOf(manager)->isOpen());
    QTRY_COMPARE(secondDone.count(), 1);
    QCOMPARE(secondDone.at(0).at(0).toInt(), int(CAbstractRequest::Completed));
    QTRY_VERIFY(!deviceOf(manager)->isOpen());
}

void tst_Kx9Manager::refusedTcpFailsEnqueue()
{
    quint16 closedPort;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    CConnectionInfo info;
    info.setType(CConnectionInfo::Tcp);
    info.setHostAddress(QHostAddress(QHostAddress::LocalHost));
    info.setHostPort(closedPort);
    CKx9Manager manager(nullptr);
    manager.setConnectionInfo(info);

    QPointer<CKx9SimpleRequest> request = command("001802");
    QSignalSpy done(request.data(), &CAbstractRequest::done);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!manager.enqueue(request));
    QVERIFY(clock.elapsed() < 1000);
    QCOMPARE(manager.state(), int(CAbstractRequest::Failed));
    QVERIFY(!deviceOf(manager));
    QTRY_VERIFY(request.isNull());
    QCOMPARE(done.count(), 0);
}

void tst_Kx9Manager::missingSerialPortFailsEnqueue()
{
    CConnectionInfo info = CConnectionInfo::serialConnection(4, 9600);
    info.setSerialName(QStringLiteral("/nonexistent/ttyQuvra"));
    CKx9Manager manager(nullptr);
    manager.setConnectionInfo(info);

    QPointer<CKx9SimpleRequest> request = command("001802");
    QSignalSpy done(request.data(), &CAbstractRequest::done);
    QVERIFY(!manager.enqueue(request));
    QCOMPARE(manager.state(), int(CAbstractRequest::Failed));
    QTRY_VERIFY(request.isNull());
    QCOMPARE(done.count(), 0);
}

void tst_Kx9Manager::noConnectionFailsEnqueue()
{
    CKx9Manager manager(nullptr);
    QSignalSpy managerDone(&manager, &CAbstractRequest::done);
    QPointer<CKx9SimpleRequest> request = command("001802");
    QSignalSpy done(request.data(), &CAbstractRequest::done);
    QVERIFY(!manager.enqueue(request));
    QCOMPARE(manager.state(), int(CAbstractRequest::Failed));
    QCOMPARE(manager.stateText(), QStringLiteral("Ошибка"));
    QCOMPARE(managerDone.count(), 1);
    QVERIFY(request);
    QTRY_VERIFY(request.isNull());
    QCOMPARE(done.count(), 0);

    // The next hand-over tries again.
    QPointer<CKx9SimpleRequest> again = command("001802");
    QVERIFY(!manager.enqueue(again));
    QCOMPARE(managerDone.count(), 2);
}

void tst_Kx9Manager::emptyQueueCompletesInsideEnqueue()
{
    Controller controller;
    QVERIFY(controller.start(QStringLiteral("tcp")));
    CKx9Manager manager(nullptr);
    manager.setConnectionInfo(controller.info);

    auto *queue = new CRequestQueue(nullptr);
    QSignalSpy done(queue, &CAbstractRequest::done);
    QVERIFY(manager.enqueue(queue));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), int(CAbstractRequest::Completed));
    // Closed from the event loop, not inside the end's emission.
    QVERIFY(deviceOf(manager)->isOpen());
    QTRY_VERIFY(!deviceOf(manager)->isOpen());
}

void tst_Kx9Manager::actionBeforeCloseReopens()
{
    Controller controller;
    QVERIFY(controller.start(QStringLiteral("tcp")));
    CKx9Manager manager(nullptr);
    manager.setConnectionInfo(controller.info);

    QVERIFY(manager.enqueue(new CRequestQueue(nullptr)));
    QPointer<QIODevice> previous = deviceOf(manager);
    QVERIFY(previous->isOpen());

    // Handed over before the pending close has run: a new device, which that close leaves alone.
    CKx9SimpleRequest *request = command("001802");
    QSignalSpy done(request, &CAbstractRequest::done);
    QVERIFY(manager.enqueue(request));
    QVERIFY(previous.isNull());
    QPointer<QIODevice> current = deviceOf(manager);
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), int(CAbstractRequest::Completed));
    QVERIFY(current);
    QTRY_VERIFY(!current->isOpen());
}

void tst_Kx9Manager::changedConnectionTakesEffectNextTime()
{
    Controller first;
    Controller second;
    QVERIFY(first.start(QStringLiteral("tcp"), {QStringLiteral("--delay"), QStringLiteral("50")}));
    QVERIFY(second.start(QStringLiteral("tcp")));
    CKx9Manager manager(nullptr);
    manager.setConnectionInfo(first.info);

    CRequestQueue *running = queueOf({"001802", "001903"});
    QSignalSpy runningDone(running, &CAbstractRequest::done);
    QVERIFY(manager.enqueue(running));
    manager.setConnectionInfo(second.info);
    QCOMPARE(manager.connectionInfo().hostPort(), second.info.hostPort());
    CKx9SimpleRequest *waiting = command("001a04");
    QSignalSpy waitingDone(waiting, &CAbstractRequest::done);
    QVERIFY(manager.enqueue(waiting));
    QTRY_COMPARE(waitingDone.count(), 1);
    QCOMPARE(runningDone.count(), 1);
    QCOMPARE(first.received().size(), 3);
    QCOMPARE(second.received().size(), 0);

    QTRY_VERIFY(!deviceOf(manager)->isOpen());
    CKx9SimpleRequest *next = command("001b05");
    QSignalSpy nextDone(next, &CAbstractRequest::done);
    QVERIFY(manager.enqueue(next));
    QTRY_COMPARE(nextDone.count(), 1);
    QCOMPARE(second.received(), QStringList{QStringLiteral("L001b05")});
}

// The connect timer started for a failed opening is stopped with it: when its time has passed with
// the event loop running, the manager has still ended once. A peer that never accepts fails the
// opening after its 300 ms.
void tst_Kx9Manager::failedOpeningEndsOnce_data()
{
    QTest::addColumn<bool>("stalledPeer");
    QTest::addColumn<int>("leastMs");
    QTest::addColumn<int>("mostMs");

    QTest::newRow("no connection") << false << 0 << 100;
    QTest::newRow("tcp peer never accepts") << true << 250 << 600;
}

void tst_Kx9Manager::failedOpeningEndsOnce()
{
    QFETCH(bool, stalledPeer);
    QFETCH(int, leastMs);
    QFETCH(int, mostMs);
    StalledTcpListener listener;
    CConnectionInfo info;
    if (stalledPeer) {
        QVERIFY(listener.isValid());
        info.setType(CConnectionInfo::Tcp);
        info.setHostAddress(QHostAddress(QHostAddress::LocalHost));
        info.setHostPort(listener.port());
    }
    CKx9Manager manager(nullptr);
    manager.setConnectionInfo(info);
    QSignalSpy managerDone(&manager, &CAbstractRequest::done);
    QPointer<CKx9SimpleRequest> request = command("001802");
    QSignalSpy done(request.data(), &CAbstractRequest::done);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!manager.enqueue(request));
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= leastMs && elapsed < mostMs, qPrintable(QString::number(elapsed)));
    QCOMPARE(managerDone.count(), 1);
    QCOMPARE(managerDone.at(0).at(0).toInt(), int(CAbstractRequest::Failed));

    QVERIFY(!managerDone.wait(300 + 150));
    QCOMPARE(manager.state(), int(CAbstractRequest::Failed));
    QVERIFY(request.isNull());
    QCOMPARE(done.count(), 0);
    QVERIFY(!deviceOf(manager));
}

QTEST_GUILESS_MAIN(tst_Kx9Manager)
#include "tst_kx9manager.moc"
