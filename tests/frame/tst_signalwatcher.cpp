#include "CSignalWatcher.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <signal.h>

namespace {

const int receiveTimeoutMs = 5000;

void handlerOfItsOwn(int)
{
}

// The action of a signal, as far as the watcher deals with it.
using Handler = void (*)(int);

Handler currentHandler(int signalNumber)
{
    struct sigaction action;
    ::sigaction(signalNumber, nullptr, &action);
    return action.sa_handler;
}

void setHandler(int signalNumber, Handler handler)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

Q_DECLARE_METATYPE(Handler)

class TestSignalWatcher : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void previousActionStaysOrComesBack_data();
    void previousActionStaysOrComesBack();
};

void TestSignalWatcher::cleanup()
{
    setHandler(SIGUSR1, SIG_DFL);
    setHandler(SIGUSR2, SIG_DFL);
}

void TestSignalWatcher::previousActionStaysOrComesBack_data()
{
    QTest::addColumn<Handler>("previous");
    QTest::addColumn<bool>("watched");

    QTest::newRow("default") << Handler(SIG_DFL) << true;
    QTest::newRow("ignored, as under nohup") << Handler(SIG_IGN) << false;
    QTest::newRow("a handler of its own") << Handler(handlerOfItsOwn) << true;
}

// A signal that the process ignores when the watcher begins stays ignored and never reaches it; any
// other is watched. Either way, the action that the signal had is its own again once the watcher
// has gone.
void TestSignalWatcher::previousActionStaysOrComesBack()
{
    QFETCH(Handler, previous);
    QFETCH(bool, watched);
    setHandler(SIGUSR1, previous);

    auto watcher = std::make_unique<CSignalWatcher>();
    QSignalSpy received(watcher.get(), &CSignalWatcher::received);
    QString error;
    QVERIFY2(watcher->watch({SIGUSR1, SIGUSR2}, error), qPrintable(error));
    QCOMPARE(currentHandler(SIGUSR1) == previous, !watched);
    // The pipe keeps the order of the signals: once the second has come, the first would have.
    ::raise(SIGUSR1);
    ::raise(SIGUSR2);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), watched ? 2 : 1, receiveTimeoutMs);
    QCOMPARE(received.constLast().constFirst().toInt(), int(SIGUSR2));

    watcher.reset();
    QVERIFY(currentHandler(SIGUSR1) == previous);
    QVERIFY(currentHandler(SIGUSR2) == SIG_DFL);
}

QTEST_GUILESS_MAIN(TestSignalWatcher)

#include "tst_signalwatcher.moc"
