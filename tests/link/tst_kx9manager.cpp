/*
 * Runs CKx9Manager against a simulator process reached over TCP, UDP or a socat serial pair, and
 * runs a CAbstractManager subclass whose connect step fails on purpose. Controller starts the
 * simulator and builds the matching CConnectionInfo. command and queueOf build requests addressed
 * to 7, and enqueue reparents each one to the manager. The manager opens a device as its direct
 * child, runs the actions in order and closes the device later from the event loop; deviceOf finds
 * the newest device. HandOver enqueues the next action from inside the manager's done signal, so
 * the device is replaced while the old one is still emitting.
 */
#include "CKx9Manager.h"
#include "CRequestQueue.h"
#include "Kx9SimProcess.h"
#include "SocatPair.h"
#include "StalledTcpListener.h"

#include <QBuffer>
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
    // The faults are passed first. For serial, socat must be running before the simulator is
    // started on its end. Returns false if either step fails.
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

        // The info is reset so that fields from an earlier transport do not carry over.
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
            // The simulator listens on separate TCP and UDP ports, so the port is chosen by
            // transport.
            info.setHostPort(tcp ? sim.tcpPort() : sim.udpPort());
        }
        return true;
    }

    // The commands the simulator received, as command letter and data.
    QStringList received() const
    {
        QStringList result;
        // Joins each recorded command's letter and data, so a command reads as, for example,
        // "L001802".
        for (const QJsonObject &command : sim.commands())
            result << command.value(QLatin1String("command")).toString() + command.value(QLatin1String("data")).toString();
        return result;
    }

    // Public so that tests can read the simulator's raw commands and output.
    Kx9SimProcess sim;
    CConnectionInfo info;

private:
    // Owned here so that the pty pair lives as long as the controller.
    SocatPair m_socat;
};

// Each command uses letter L and address 7 and is allowed two transmissions. With the default 300
// ms read timeout, a silent peer fails it after about 600 ms.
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
    // The requests are appended in order, and received() shows them sent in that order.
    auto *queue = new CRequestQueue(nullptr);
    for (const QByteArray &bytes : data)
        queue->append(command(bytes));
    return queue;
}

// The device the manager created last; an earlier one may still wait for its deferred deletion.
QIODevice *deviceOf(CKx9Manager &manager)
{
    // Only direct children are searched, in creation order, so the last entry is the newest
    // device.
    const QList<QIODevice *> devices = manager.findChildren<QIODevice *>(QString(), Qt::FindDirectChildrenOnly);
    return devices.isEmpty() ? nullptr : devices.last();
}

// Hands an action to the manager from inside the manager's next done(int). Made after the enqueue
// of the running action, it runs once the manager has taken that action's end and is idle again.
class HandOver : public QObject
{
public:
    // m_previous records the device in use when the hand-over is set up. QPointer makes a deleted
    // device read as not open.
    HandOver(CKx9Manager &manager, CAbstractRequest *action)
        : m_manager(manager)
        , m_action(action)
        , m_previous(deviceOf(manager))
    {
        connect(&manager, &CAbstractRequest::done, this, &HandOver::managerDone);
    }

    bool happened() const { return m_happened; }
    bool accepted() const { return m_accepted; }
    bool previousWasOpen() const { return m_previousWasOpen; }

private:
    void managerDone()
    {
        // Only the first done counts. Later ends of the manager are ignored.
        if (m_happened)
            return;
        m_happened = true;
        // Enqueued from inside the done emission. The result records whether the manager accepted
        // an action at that moment.
        m_accepted = m_manager.enqueue(m_action);
        // A false value shows that the manager had closed the earlier device before the new action
        // took over.
        m_previousWasOpen = m_previous && m_previous->isOpen();
    }

    CKx9Manager &m_manager;
    CAbstractRequest *m_action;
    QPointer<QIODevice> m_previous;
    bool m_happened = false;
    bool m_accepted = false;
    bool m_previousWasOpen = false;
};

// A manager whose connect step fails in the way its row asks for.
class FailingOpener : public CAbstractManager
{
public:
    // Refused fails openDevice outright. NoDevice reports a null device. AfterConnectTime reports
    // a device after the manager has already ended. LateAfterConnectTime returns success, and the
    // device is reported only through connectNow.
    enum Failure { Refused, NoDevice, AfterConnectTime, LateAfterConnectTime };

    explicit FailingOpener(Failure failure)
        : CAbstractManager(nullptr)
        , m_failure(failure)
    {
        // The buffer is opened so that it counts as an open device whenever it is reported.
        m_device.open(QIODevice::ReadWrite);
    }

    // For the opening that reports its device only later.
    bool connectNow() { return deviceConnected(&m_device); }

protected:
    bool openDevice() override
    {
        switch (m_failure) {
        case Refused:
            return false;
        case NoDevice:
            return deviceConnected(nullptr);
        case AfterConnectTime: {
            // As an opening that runs the event loop while it waits, until the connect time is over.
            QSignalSpy ended(this, &CAbstractRequest::done);
            // With the 20 ms connect timeout set by the test, done arrives well before the spy's
            // default wait runs out.
            ended.wait();
            return deviceConnected(&m_device);
        }
        case LateAfterConnectTime:
            // Reports success without a device, so only the connect timer can end the manager.
            return true;
        }
        return false;
    }

private:
    Failure m_failure;
    QBuffer m_device;
};

// Adds the three transports as rows for each test that runs on all of them.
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
    void handOverFromCompletion_data();
    void handOverFromCompletion();
    void oneClientPeerTakesNextConnection();

    void failedConnectStepEndsOnce_data();
    void failedConnectStepEndsOnce();

    void refusedTcpFailsEnqueue();
    void missingSerialPortFailsEnqueue();
    void noConnectionFailsEnqueue();
    void emptyQueueCompletesInsideEnqueue();
    void actionBeforeCloseReopens();
    void destructionReleasesEveryDevice();
    void changedConnectionTakesEffectNextTime();

    void failedOpeningEndsOnce_data();
    void failedOpeningEndsOnce();
};

// The manager reparents the request, completes it, and sends one command with address 7.
// Afterwards the manager's state is Completed.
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
    // QTRY is needed because the device is closed from the event loop, not inside done.
    QTRY_VERIFY(!deviceOf(manager)->isOpen());
}

void tst_Kx9Manager::queueCompletes()
{
    QFETCH(QString, transport);
    Controller controller;
    QVERIFY(controller.start(transport));
    CKx9Manager manager(nullptr);
    manager.setConnectionInfo(controller.info);
    // The manager ends once for the whole queue, not once per command.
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

// The second queue is enqueued while the first runs, so it reuses the open device instead of
// opening another.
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
    // There is one close after both queues end, and the device survives it as the manager's only
    // device.
    QTRY_COMPARE(closings.count(), 1);
    QCOMPARE(deviceOf(manager), device.data());
    QCOMPARE(manager.findChildren<QIODevice *>().size(), 1);
}

void tst_Kx9Manager::failingActionDropsTheNext()
{
    QFETCH(QString, transport);
    Controller controller;
    // "--status 1" makes the simulator answer with status 1, which fails the first command.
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
    // The waiting queue is deleted without its own done, so a QPointer shows it going away.
    QTRY_VERIFY(second.isNull());
    QCOMPARE(secondDone.count(), 0);
    // The second command of the failing queue is never sent.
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

    // The read timeout is 150 ms with two transmissions, so the failure cannot come before 300 ms.
    CKx9SimpleRequest *request = command("001802", 150);
    QSignalSpy done(request, &CAbstractRequest::done);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(manager.enqueue(request));
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), int(CAbstractRequest::Failed));
    QVERIFY(clock.elapsed() >= 2 * 150);
    // QTRY is needed because the simulator's record of the repeat may arrive after done.
    QTRY_COMPARE(controller.received().size(), 2);
    QCOMPARE(controller.received().at(1), QStringLiteral("L001802"));
}

// After a batch ends and its device is closed, the next enqueue opens a fresh device at once, and
// the old one is deleted later.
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
    QVERIFY(deviceOf(manager) != previous);
    QVERIFY(deviceOf(manager)->isOpen());
    QTRY_VERIFY(previous.isNull());
    QTRY_COMPARE(secondDone.count(), 1);
    QCOMPARE(secondDone.at(0).at(0).toInt(), int(CAbstractRequest::Completed));
    QTRY_VERIFY(!deviceOf(manager)->isOpen());
}

void tst_Kx9Manager::handOverFromCompletion_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QStringList>("peer");
    QTest::newRow("tcp") << QStringLiteral("tcp") << QStringList();
    // Refuses a connection made while the previous one is still open.
    QTest::newRow("tcp, one client at a time")
        << QStringLiteral("tcp") << QStringList{QStringLiteral("--single-client")};
    QTest::newRow("udp") << QStringLiteral("udp") << QStringList();
    // The port is locked while it is open: a second opening fails until the first is closed.
    QTest::newRow("serial") << QStringLiteral("serial") << QStringList();
}

// The next action is handed over from inside the previous one's end, which the previous device's
// data arrival delivers: the manager replaces that device while it is still emitting.
void tst_Kx9Manager::handOverFromCompletion()
{
    // The manager replaces the device while the old one is still emitting its data signal.
    QFETCH(QString, transport);
    QFETCH(QStringList, peer);
    Controller controller;
    QVERIFY(controller.start(transport, peer));
    CKx9Manager manager(nullptr);
    manager.setConnectionInfo(controller.info);

    // Generous: under valgrind the program is many times slower than the simulator.
    const int readTimeoutMs = 2000;
    // Enqueued before HandOver connects, so the manager's own handling of done runs first.
    QVERIFY(manager.enqueue(command("001802", readTimeoutMs)));
    QPointer<QIODevice> previous = deviceOf(manager);
    CKx9SimpleRequest *next = command("001903", readTimeoutMs);
    QSignalSpy nextDone(next, &CAbstractRequest::done);
    const HandOver handOver(manager, next);

    QTRY_VERIFY(handOver.happened());
    QVERIFY(handOver.accepted());
    // The earlier device must be closed before the next one opens. The single-client simulator and
    // a locked serial port both depend on it.
    QVERIFY(!handOver.previousWasOpen());
    QTRY_COMPARE(nextDone.count(), 1);
    QCOMPARE(nextDone.at(0).at(0).toInt(), int(CAbstractRequest::Completed));
    QCOMPARE(controller.received(), (QStringList{QStringLiteral("L001802"), QStringLiteral("L001903")}));
    QTRY_VERIFY(previous.isNull());
    QTRY_VERIFY(!deviceOf(manager)->isOpen());
    // Only the new device remains as a child.
    QCOMPARE(manager.findChildren<QIODevice *>().size(), 1);
}

// A controller that takes one TCP client at a time resets a connection made while its client is
// still connected. The first action gives up before its late answer comes, so that it ends from
// its read timer, and the next one is handed over before the pending close of the device has run.
void tst_Kx9Manager::oneClientPeerTakesNextConnection()
{
    // The simulator answers after 1000 ms, so the first command's 50 ms timeout, with one
    // transmission, fails it before any answer.
    Controller controller;
    QVERIFY(controller.start(QStringLiteral("tcp"),
                             {QStringLiteral("--single-client"), QStringLiteral("--delay"), QStringLiteral("1000")}));
    CKx9Manager manager(nullptr);
    manager.setConnectionInfo(controller.info);

    CKx9SimpleRequest *first = command("001802", 50);
    first->setRepeatLimit(1);
    QSignalSpy firstDone(first, &CAbstractRequest::done);
    QVERIFY(manager.enqueue(first));
    CKx9SimpleRequest *next = command("001903", 3000);
    QSignalSpy nextDone(next, &CAbstractRequest::done);
    const HandOver handOver(manager, next);

    QTRY_COMPARE(firstDone.count(), 1);
    QCOMPARE(firstDone.at(0).at(0).toInt(), int(CAbstractRequest::Failed));
    QVERIFY(handOver.accepted());
    QTRY_COMPARE(nextDone.count(), 1);
    QCOMPARE(nextDone.at(0).at(0).toInt(), int(CAbstractRequest::Completed));
    // A reset seen by the simulator would mean the second connection was made while the first was
    // still open. Its output is printed on failure.
    QVERIFY2(!controller.sim.output().contains(QStringLiteral("connection reset")), qPrintable(controller.sim.output()));
    QCOMPARE(controller.received(), (QStringList{QStringLiteral("L001802"), QStringLiteral("L001903")}));
}

void tst_Kx9Manager::failedConnectStepEndsOnce_data()
{
    // enqueued is the value enqueue is expected to return.
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("enqueued");
    QTest::newRow("opening impossible") << int(FailingOpener::Refused) << false;
    QTest::newRow("no device") << int(FailingOpener::NoDevice) << false;
    QTest::newRow("device after the connect time") << int(FailingOpener::AfterConnectTime) << false;
    QTest::newRow("device after the connect time, later") << int(FailingOpener::LateAfterConnectTime) << true;
}

void tst_Kx9Manager::failedConnectStepEndsOnce()
{
    QFETCH(int, failure);
    QFETCH(bool, enqueued);
    FailingOpener manager{FailingOpener::Failure(failure)};
    // A 20 ms connect time keeps the late-reporting rows short.
    manager.setConnectTimeout(20);
    QSignalSpy managerDone(&manager, &CAbstractRequest::done);
    QPointer<CKx9SimpleRequest> request = command("001802");
    QSignalSpy done(request.data(), &CAbstractRequest::done);

    // A failure within the connect step makes enqueue return false. In the late row it returns
    // true, and the timer fails the manager afterwards.
    QCOMPARE(manager.enqueue(request), enqueued);
    if (enqueued) {
        QTRY_COMPARE(managerDone.count(), 1);
        // A device reported after the manager has ended is rejected.
        QVERIFY(!manager.connectNow());
    }
    QCOMPARE(managerDone.count(), 1);
    QCOMPARE(managerDone.at(0).at(0).toInt(), int(CAbstractRequest::Failed));
    QCOMPARE(manager.state(), int(CAbstractRequest::Failed));
    // The manager holds no actions, and the request is deleted without emitting done.
    QVERIFY(manager.isEmpty());
    QTRY_VERIFY(request.isNull());
    QCOMPARE(done.count(), 0);
    // Nor did the event loop bring another end.
    QCOMPARE(managerDone.count(), 1);
}

void tst_Kx9Manager::refusedTcpFailsEnqueue()
{
    // The probe is destroyed at the end of the block, so the port it held is closed.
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
    // The refusal is reported within 1 s, and no device is left behind.
    QVERIFY(clock.elapsed() < 1000);
    QCOMPARE(manager.state(), int(CAbstractRequest::Failed));
    QVERIFY(!deviceOf(manager));
    QTRY_VERIFY(request.isNull());
    QCOMPARE(done.count(), 0);
}

void tst_Kx9Manager::missingSerialPortFailsEnqueue()
{
    // Starts from the factory value and replaces the name with a path that does not exist.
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
    // With no info set, the connection type stays at its default, so no device can be opened.
    CKx9Manager manager(nullptr);
    QSignalSpy managerDone(&manager, &CAbstractRequest::done);
    QPointer<CKx9SimpleRequest> request = command("001802");
    QSignalSpy done(request.data(), &CAbstractRequest::done);
    QVERIFY(!manager.enqueue(request));
    QCOMPARE(manager.state(), int(CAbstractRequest::Failed));
    QCOMPARE(manager.stateText(), QStringLiteral("Ошибка"));
    QCOMPARE(managerDone.count(), 1);
    // The request still exists when enqueue returns and is deleted later from the event loop.
    QVERIFY(request);
    QTRY_VERIFY(request.isNull());
    QCOMPARE(done.count(), 0);

    // The next hand-over tries again.
    QPointer<CKx9SimpleRequest> again = command("001802");
    // A second attempt fails again and emits done a second time.
    QVERIFY(!manager.enqueue(again));
    QCOMPARE(managerDone.count(), 2);
}

void tst_Kx9Manager::emptyQueueCompletesInsideEnqueue()
{
    Controller controller;
    QVERIFY(controller.start(QStringLiteral("tcp")));
    CKx9Manager manager(nullptr);
    manager.setConnectionInfo(controller.info);

    // An empty queue completes inside enqueue itself.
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

    // The empty queue ends at once, but its device stays open until the pending close runs.
    QVERIFY(manager.enqueue(new CRequestQueue(nullptr)));
    QPointer<QIODevice> previous = deviceOf(manager);
    QVERIFY(previous->isOpen());

    // Handed over before the pending close has run: the previous device is closed at once, and
    // that pending close leaves the new one alone.
    CKx9SimpleRequest *request = command("001802");
    QSignalSpy done(request, &CAbstractRequest::done);
    QVERIFY(manager.enqueue(request));
    QVERIFY(previous);
    // The earlier device is closed immediately by the new enqueue, not by its pending close.
    QVERIFY(!previous->isOpen());
    QPointer<QIODevice> current = deviceOf(manager);
    QVERIFY(current != previous);
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), int(CAbstractRequest::Completed));
    QVERIFY(current);
    QTRY_VERIFY(!current->isOpen());
    QTRY_VERIFY(previous.isNull());
}

// Two devices exist at the end of the block: one waiting for deferred deletion and one in use.
// Both go with the manager.
void tst_Kx9Manager::destructionReleasesEveryDevice()
{
    Controller controller;
    QVERIFY(controller.start(QStringLiteral("tcp")));
    QPointer<QIODevice> previous;
    QPointer<QIODevice> current;
    {
        CKx9Manager manager(nullptr);
        manager.setConnectionInfo(controller.info);
        QVERIFY(manager.enqueue(new CRequestQueue(nullptr)));
        previous = deviceOf(manager);
        QVERIFY(manager.enqueue(command("001802")));
        current = deviceOf(manager);
        QVERIFY(previous);
        QVERIFY(current != previous);
    }
    // The one that waits for its deferred deletion as well as the one in use.
    QVERIFY(previous.isNull());
    QVERIFY(current.isNull());
}

void tst_Kx9Manager::changedConnectionTakesEffectNextTime()
{
    Controller first;
    Controller second;
    // A 50 ms delay keeps the first queue running while the connection is changed.
    QVERIFY(first.start(QStringLiteral("tcp"), {QStringLiteral("--delay"), QStringLiteral("50")}));
    QVERIFY(second.start(QStringLiteral("tcp")));
    CKx9Manager manager(nullptr);
    manager.setConnectionInfo(first.info);

    CRequestQueue *running = queueOf({"001802", "001903"});
    QSignalSpy runningDone(running, &CAbstractRequest::done);
    QVERIFY(manager.enqueue(running));
    manager.setConnectionInfo(second.info);
    // The new info is visible at once, even though the open device keeps the old connection.
    QCOMPARE(manager.connectionInfo().hostPort(), second.info.hostPort());
    CKx9SimpleRequest *waiting = command("001a04");
    QSignalSpy waitingDone(waiting, &CAbstractRequest::done);
    QVERIFY(manager.enqueue(waiting));
    QTRY_COMPARE(waitingDone.count(), 1);
    QCOMPARE(runningDone.count(), 1);
    // The waiting command used the already open device, so all three commands reached the first
    // simulator.
    QCOMPARE(first.received().size(), 3);
    QCOMPARE(second.received().size(), 0);

    QTRY_VERIFY(!deviceOf(manager)->isOpen());
    CKx9SimpleRequest *next = command("001b05");
    QSignalSpy nextDone(next, &CAbstractRequest::done);
    // This is the first opening after the change, so it reaches the second simulator.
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

    QTest::newRow("no connection") << false << 0 << 1000;
    QTest::newRow("tcp peer never accepts") << true << 250 << 2000;
}

void tst_Kx9Manager::failedOpeningEndsOnce()
{
    QFETCH(bool, stalledPeer);
    QFETCH(int, leastMs);
    QFETCH(int, mostMs);
    // The listener is created in both rows but is used only when stalledPeer is set.
    StalledTcpListener listener;
    CConnectionInfo info;
    // In the other row the info stays default, so there is no connection type.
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

    // A wait longer than the 300 ms connect time confirms that the stopped timer brings no second
    // end.
    QVERIFY(!managerDone.wait(300 + 150));
    QCOMPARE(manager.state(), int(CAbstractRequest::Failed));
    QVERIFY(request.isNull());
    QCOMPARE(done.count(), 0);
    // A failed opening leaves no device behind.
    QVERIFY(!deviceOf(manager));
}

// A main function without a GUI application runs every slot.
QTEST_GUILESS_MAIN(tst_Kx9Manager)
#include "tst_kx9manager.moc"
