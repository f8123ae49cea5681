#include "COmnarApplication.h"
#include "TestEnvironment.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

#include <signal.h>

namespace {

const int processTimeout = 20000;

} // namespace

// The first tests use this process's own server, in this order: a failed listen, the first
// successful one, later calls, then connections to it. The rest start the helper program as
// separate program starts, under server names of their own; the temp folder of this test run
// (TMPDIR, inherited by the helpers) holds every socket file.
class TestSingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit TestSingleInstance(TestEnvironment *environment) : m_environment(environment) {}

private slots:
    void cleanup();

    void failedListenIsTriedAgain();
    void serverIsForThisUserOnly();
    void laterCallsReturnAtOnce();
    void laterStartRaisesWindow_data();
    void laterStartRaisesWindow();
    void everyLaterStartRaisesWindow();

    void secondStartIsRefused();
    void startAfterKilledInstance();
    void givenNameIsUsedUnchanged();

private:
    QString socketFile(const QString &name) const { return m_environment->tempDir() + QLatin1Char('/') + name; }
    QString defaultName() const { return userName() + QStringLiteral("-Quvra"); }
    QProcess *startHelper(const QString &serverName);
    static QByteArray nextLine(QProcess *process);
    static bool stopHelper(QProcess *process);
    static bool waitForExit(QProcess *process);

    TestEnvironment *m_environment;
    std::vector<std::unique_ptr<QProcess>> m_helpers;
};

QProcess *TestSingleInstance::startHelper(const QString &serverName)
{
    m_helpers.push_back(std::make_unique<QProcess>());
    QProcess *process = m_helpers.back().get();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(SINGLE_INSTANCE_HELPER), {serverName});
    return process;
}

QByteArray TestSingleInstance::nextLine(QProcess *process)
{
    const bool ready = QTest::qWaitFor(
        [process] { return process->canReadLine() || process->state() == QProcess::NotRunning; },
        processTimeout);
    return ready ? process->readLine().trimmed() : QByteArray("(no line in time)");
}

// True once the process has ended, also when it had ended before the call.
bool TestSingleInstance::waitForExit(QProcess *process)
{
    return process->state() == QProcess::NotRunning || process->waitForFinished(processTimeout);
}

// Closing its input ends a helper the way the program ends: its server stops listening.
bool TestSingleInstance::stopHelper(QProcess *process)
{
    process->closeWriteChannel();
    return waitForExit(process) && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
}

void TestSingleInstance::cleanup()
{
    for (const std::unique_ptr<QProcess> &process : m_helpers) {
        if (process->state() != QProcess::NotRunning && !stopHelper(process.get())) {
            process->kill();
            waitForExit(process.get());
        }
    }
    m_helpers.clear();
}

void TestSingleInstance::failedListenIsTriedAgain()
{
    QVERIFY(!COmnarApplication::startSingleInstance(m_environment->tempDir() + QStringLiteral("/missing/instance")));
    QVERIFY(COmnarApplication::startSingleInstance(QStringLiteral("inprocess")));
}

void TestSingleInstance::serverIsForThisUserOnly()
{
    const QFileInfo socket(socketFile(QStringLiteral("inprocess")));
    QVERIFY(socket.exists());
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(socket.permissions() & others, QFileDevice::Permissions());
    QVERIFY(socket.permissions() & QFileDevice::WriteOwner);
}

void TestSingleInstance::laterCallsReturnAtOnce()
{
    QVERIFY(COmnarApplication::startSingleInstance(QStringLiteral("another")));
    QVERIFY(COmnarApplication::startSingleInstance(QString()));
    QVERIFY(!QFileInfo::exists(socketFile(QStringLiteral("another"))));
    QVERIFY(!QFileInfo::exists(socketFile(defaultName())));
}

void TestSingleInstance::laterStartRaisesWindow_data()
{
    QTest::addColumn<bool>("maximizedBefore");
    QTest::addColumn<bool>("minimized");
    QTest::addColumn<bool>("maximizedAfter");

    QTest::newRow("hidden") << false << false << false;
    QTest::newRow("minimized") << false << true << false;
    QTest::newRow("minimized after maximized") << true << true << true;
}

void TestSingleInstance::laterStartRaisesWindow()
{
    QFETCH(bool, maximizedBefore);
    QFETCH(bool, minimized);
    QFETCH(bool, maximizedAfter);
    QWidget window;
    QWidget other;
    COmnarApplication::setMainWindow(&window);
    if (maximizedBefore)
        window.showMaximized();
    if (minimized)
        window.showMinimized();
    other.show();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    QLocalSocket laterStart;
    laterStart.connectToServer(QStringLiteral("inprocess"));
    QVERIFY(laterStart.waitForConnected(processTimeout));

    QTRY_VERIFY(window.isVisible() && !window.isMinimized());
    QCOMPARE(window.isMaximized(), maximizedAfter);
    QTRY_COMPARE(QApplication::activeWindow(), &window);
}

// The connections carry nothing; the server lets them go, so it keeps accepting new ones.
void TestSingleInstance::everyLaterStartRaisesWindow()
{
    QWidget window;
    COmnarApplication::setMainWindow(&window);
    for (int start = 0; start < 40; ++start) {
        window.hide();
        QLocalSocket laterStart;
        laterStart.connectToServer(QStringLiteral("inprocess"));
        QVERIFY(laterStart.waitForConnected(processTimeout));
        QTRY_VERIFY2(window.isVisible(), qPrintable(QString::number(start)));
        QTRY_COMPARE(laterStart.state(), QLocalSocket::UnconnectedState);
    }
}

void TestSingleInstance::secondStartIsRefused()
{
    QProcess *first = startHelper(QString());
    QCOMPARE(nextLine(first), QByteArray("owner"));
    QVERIFY(QFileInfo::exists(socketFile(defaultName())));

    QProcess *second = startHelper(QString());
    QCOMPARE(nextLine(second), QByteArray("other"));
    QVERIFY(waitForExit(second));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(nextLine(first), QByteArray("shown"));

    QVERIFY(stopHelper(first));
    QVERIFY(!QFileInfo::exists(socketFile(defaultName())));
}

void TestSingleInstance::startAfterKilledInstance()
{
    const QString name = QStringLiteral("crashed");
    QProcess *crashed = startHelper(name);
    QCOMPARE(nextLine(crashed), QByteArray("owner"));
    ::kill(pid_t(crashed->processId()), SIGKILL);
    QVERIFY(waitForExit(crashed));
    QCOMPARE(crashed->exitStatus(), QProcess::CrashExit);
    QVERIFY(QFileInfo::exists(socketFile(name)));

    QProcess *next = startHelper(name);
    QCOMPARE(nextLine(next), QByteArray("owner"));
    QProcess *third = startHelper(name);
    QCOMPARE(nextLine(third), QByteArray("other"));
    QCOMPARE(nextLine(next), QByteArray("shown"));
    QVERIFY(stopHelper(next));
}

void TestSingleInstance::givenNameIsUsedUnchanged()
{
    const QString name = QStringLiteral("given name");
    QProcess *first = startHelper(name);
    QCOMPARE(nextLine(first), QByteArray("owner"));
    QVERIFY(QFileInfo::exists(socketFile(name)));
    QVERIFY(!QFileInfo::exists(socketFile(defaultName())));
    QVERIFY(!QFileInfo::exists(socketFile(name + QStringLiteral("-Quvra"))));

    QProcess *second = startHelper(name);
    QCOMPARE(nextLine(second), QByteArray("other"));
    QProcess *defaultStart = startHelper(QString());
    QCOMPARE(nextLine(defaultStart), QByteArray("owner"));
    QVERIFY(stopHelper(defaultStart));
    QVERIFY(stopHelper(first));
}

int main(int argc, char **argv)
{
    TestEnvironment environment;
    COmnarApplication application(QStringLiteral("Quvra"), argc, argv);
    TestSingleInstance test(&environment);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
