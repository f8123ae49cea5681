#include "COmnarApplication.h"
#include "CQuvraWindow.h"
#include "CSettings.h"
#include "QuvraActionHelpers.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <memory>

// One executable per transport, so that the three run side by side.
#ifndef QUVRA_FAULT_TRANSPORT
#error "QUVRA_FAULT_TRANSPORT names the transport: tcp, udp or serial"
#endif

namespace {

struct Action
{
    QString button;
    QString sending;
    QString success;
    int commands;
};

// The nineteen commands of the values action suit faults that cost nothing per command; the
// one command of the clock or the panel function those that cost a read timeout.
const Action valuesAction {QStringLiteral("Установить значения"), QStringLiteral("Установка значений..."),
                           QStringLiteral("Значения установлены"), 19};
const Action clockAction {QStringLiteral("Установить дату и время"), QStringLiteral("Установка часов..."),
                          QStringLiteral("Часы установлены"), 1};
const Action functionAction {QStringLiteral("Установить"), QStringLiteral("Установка функции табло..."),
                             QStringLiteral("Функция табло установлена"), 1};

const QString noAnswer = QStringLiteral("Нет ответа");

// The window's requests wait 1000 ms for an answer, twice, and their timers never fire early.
const int oneTimeout = 1000;
const int twoTimeouts = 2000;
const int noBound = -1;
// Bounds what a failed action may take to come to its end, late answers and sanitizers included.
const int outcomeWaitMs = 10000;

bool isStream(const QString &transport)
{
    return transport != QLatin1String("udp");
}

} // namespace

Q_DECLARE_METATYPE(Action)

class TestQuvraFaults : public QObject
{
    Q_OBJECT

public:
    explicit TestQuvraFaults(TestEnvironment *environment) : m_environment(environment) {}

private slots:
    void init();
    void cleanup();

    void faultEndsTheActionOnce_data();
    void faultEndsTheActionOnce();
    void lateAnswersOnTheLineAreNoAnswer();

private:
    CQuvraWindow *newWindow(const CConnectionInfo &connection);
    CKx9Manager *manager() const { return m_window->findChild<CKx9Manager *>(); }
    void actionStillWorks(ActionCompletions &completions);

    const QString m_transport = QStringLiteral(QUVRA_FAULT_TRANSPORT);
    TestEnvironment *m_environment;
    std::unique_ptr<CQuvraWindow> m_window;
};

void TestQuvraFaults::init()
{
    delete COmnarApplication::settings();
    QFile::remove(m_environment->settingsFile());
}

void TestQuvraFaults::cleanup()
{
    m_window.reset();
}

CQuvraWindow *TestQuvraFaults::newWindow(const CConnectionInfo &connection)
{
    return showNewWindow(m_window, connection);
}

void TestQuvraFaults::faultEndsTheActionOnce_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<Action>("action");
    // The link goes away once the first command has reached the controller.
    QTest::addColumn<bool>("cut");
    QTest::addColumn<bool>("succeeds");
    // The frames that reach the controller in all.
    QTest::addColumn<int>("frames");
    // From the click to the outcome in the status bar.
    QTest::addColumn<int>("minimumMs");
    QTest::addColumn<int>("maximumMs");

    const auto options = [](const char *text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
    const bool stream = isStream(m_transport);
    const QByteArray prefix = m_transport.toLatin1() + ": ";

    QTest::newRow(prefix + "no answer: sent twice, then no answer")
            << options("--fault silent") << functionAction << false << false << 2 << twoTimeouts << noBound;
    QTest::newRow(prefix + "error status: no answer at once, the rest of the queue dropped")
            << options("--status 1") << valuesAction << false << false << 1 << 0 << oneTimeout;
    QTest::newRow(prefix + "answer only to the retransmission: completed")
            << options("--fault second") << clockAction << false << true << 2 << oneTimeout << noBound;
    // The late answers come after the action has ended and the device has been closed.
    QTest::newRow(prefix + "delay beyond both transmissions: no answer")
            << options("--delay 2500") << functionAction << false << false << 2 << twoTimeouts << noBound;
    if (stream) {
        QTest::newRow(prefix + "split answer: put together on the stream")
                << options("--fault split") << valuesAction << false << true << 19 << 0 << noBound;
    } else {
        // Every datagram is examined by itself: eleven pieces, none of them an answer.
        QTest::newRow(prefix + "split answer: pieces of datagrams are no answer")
                << options("--fault split") << functionAction << false << false << 2 << twoTimeouts << noBound;
    }
    QTest::newRow(prefix + "bytes before STX: skipped")
            << options("--fault preamble") << valuesAction << false << true << 19 << 0 << noBound;
    QTest::newRow(prefix + "bad checksum: not an answer, sent twice")
            << options("--fault badsum") << clockAction << false << false << 2 << twoTimeouts << noBound;
    if (stream) {
        // 512 buffered bytes end an attempt at once: no read timeout is waited for.
        QTest::newRow(prefix + "flood without STX: each transmission fails at once")
                << options("--fault flood") << valuesAction << false << false << 2 << 0 << oneTimeout;
    } else {
        QTest::newRow(prefix + "flood without STX: a datagram that is no answer")
                << options("--fault flood") << functionAction << false << false << 2 << twoTimeouts << noBound;
    }
    // The fourth command finds the link closed by the peer.
    QTest::newRow(prefix + "peer closes in the middle of the queue: no answer")
            << options("--close-after 3") << valuesAction << false << false << 3 << 0 << noBound;
    if (m_transport == QLatin1String("serial")) {
        // The port reports the hang-up: no answer at once, without waiting out the timer.
        QTest::newRow(prefix + "line hangs up while a command waits: no answer at once")
                << options("--fault silent") << functionAction << true << false << 1 << 0 << oneTimeout;
    } else {
        QTest::newRow(prefix + "link vanishes while a command waits: no answer")
                << options("--fault silent") << functionAction << true << false << 1 << twoTimeouts << noBound;
    }
}

void TestQuvraFaults::faultEndsTheActionOnce()
{
    QFETCH(QStringList, options);
    QFETCH(Action, action);
    QFETCH(bool, cut);
    QFETCH(bool, succeeds);
    QFETCH(int, frames);
    QFETCH(int, minimumMs);
    QFETCH(int, maximumMs);

    SignController faulty;
    QVERIFY(faulty.start(m_transport, options));
    CQuvraWindow *window = newWindow(faulty.info);
    QVERIFY(window);
    ActionCompletions completions(manager());
    QSignalSpy status(window->statusBar(), &QStatusBar::messageChanged);

    QElapsedTimer clock;
    clock.start();
    clickButton(window, action.button);
    QCOMPARE(completions.actions(), 1);
    if (cut) {
        QTRY_COMPARE(faulty.received().size(), 1);
        faulty.cutLink();
    }
    const QStringList texts = {action.sending, succeeds ? action.success : noAnswer};
    QTRY_COMPARE_WITH_TIMEOUT(statusTexts(status), texts, outcomeWaitMs);
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= minimumMs, qPrintable(QString::number(elapsed)));
    QVERIFY2(maximumMs == noBound || elapsed <= maximumMs, qPrintable(QString::number(elapsed)));

    const QList<int> outcome = {succeeds ? CAbstractRequest::Completed : CAbstractRequest::Failed};
    QCOMPARE(completions.results(0), outcome);
    QIODevice *device = managerDevice(manager());
    QVERIFY(device);
    QTRY_VERIFY(!device->isOpen());
    QTRY_VERIFY(managerIsIdle(manager()));
    QTRY_COMPARE(faulty.received().size(), frames);
    // A second frame is the first command once more, unchanged.
    const Frames received = faulty.received();
    if (frames <= 2)
        QCOMPARE(received.count(received.first()), frames);

    actionStillWorks(completions);
    if (QTest::currentTestFailed())
        return;
    // Nothing that came late ended the faulty action again or reached the controller.
    QCOMPARE(completions.results(0), outcome);
    QCOMPARE(statusTexts(status), texts + QStringList({valuesAction.sending, valuesAction.success}));
    QCOMPARE(faulty.received().size(), frames);
}

// A serial line keeps what arrives while the program has its port closed; a TCP connection or a
// UDP socket that has been closed takes nothing more, and the next action opens a new one.
void TestQuvraFaults::lateAnswersOnTheLineAreNoAnswer()
{
    if (m_transport != QLatin1String("serial"))
        QSKIP("Late answers reach only the device they were meant for, closed by now.");

    // Both answers come after the action has given up, and then the controller leaves the line.
    SignController line;
    QVERIFY(line.start(m_transport, {QStringLiteral("--delay"), QStringLiteral("2500"), QStringLiteral("--close-after"),
                                     QStringLiteral("2")}));
    CQuvraWindow *window = newWindow(line.info);
    QVERIFY(window);
    QSignalSpy status(window->statusBar(), &QStatusBar::messageChanged);
    clickButton(window, functionAction.button);
    QTRY_COMPARE_WITH_TIMEOUT(statusTexts(status), QStringList({functionAction.sending, noAnswer}), outcomeWaitMs);
    QTRY_VERIFY(!managerDevice(manager())->isOpen());
    QTRY_VERIFY_WITH_TIMEOUT(line.sim.output().contains(QLatin1String("closed after 2 answers")), outcomeWaitMs);

    // A controller that answers nothing: what waits on the line is not its answer.
    QVERIFY(line.restart({QStringLiteral("--fault"), QStringLiteral("silent")}));
    status.clear();
    clickButton(window, functionAction.button);
    QTRY_COMPARE_WITH_TIMEOUT(statusTexts(status), QStringList({functionAction.sending, noAnswer}), outcomeWaitMs);
    QCOMPARE(line.received().size(), 2);
}

// The next action, on a healthy controller over the same transport, completes.
void TestQuvraFaults::actionStillWorks(ActionCompletions &completions)
{
    SignController healthy;
    QVERIFY(healthy.start(m_transport));
    m_window->setConnectionInfo(healthy.info);
    QSignalSpy status(m_window->statusBar(), &QStatusBar::messageChanged);

    const int action = completions.actions();
    clickButton(m_window.get(), valuesAction.button);
    QTRY_COMPARE(statusTexts(status), QStringList({valuesAction.sending, valuesAction.success}));
    QCOMPARE(completions.actions(), action + 1);
    QCOMPARE(completions.results(action), QList<int>({CAbstractRequest::Completed}));
    QCOMPARE(healthy.received().size(), valuesAction.commands);
    QTRY_VERIFY(!managerDevice(manager())->isOpen());
    QTRY_VERIFY(managerIsIdle(manager()));
}

int main(int argc, char **argv)
{
    TestEnvironment environment;
    COmnarApplication application(QStringLiteral("Quvra"), argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TestQuvraFaults test(&environment);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quvrafaults.moc"
