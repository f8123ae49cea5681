#include "COmnarApplication.h"
#include "FileContents.h"
#include "FileFaults.h"
#include "OutputLines.h"
#include "SocketDelays.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int processTimeout = 20000;
// How long a start waits for the instance lock before it gives up.
const int instanceLockTimeoutMs = 3000;

// The type bits of the file itself (a link is not followed); -1 when there is none.
int fileType(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & S_IFMT) : -1;
}

// How the temporary folder refuses the instance lock.
enum LockFault {
    NoRoomToCreate,
    NoPermissionToCreate,
    NoRoomForContent
};

} // namespace

// The first tests use this process's own server, in this order: a failed listen, the first
// successful one, later calls, then connections to it. The rest start the helper program as
// separate program starts, under server names of their own; the temp folder of this test run
// (TMPDIR, inherited by the helpers) holds every socket file but the one that another user must be
// able to reach.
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
    void overlappingStartsLeaveOneOwner();
    void closingInstanceKeepsNextOwnersSocket();
    void otherUserCannotConnect();
    void fileAtGivenPathStays_data();
    void fileAtGivenPathStays();
    void lockThatCannotBeMadeIsSkipped_data();
    void lockThatCannotBeMadeIsSkipped();
    void lockHeldTooLongGivesUp();

private:
    QString socketFile(const QString &name) const { return m_environment->tempDir() + QLatin1Char('/') + name; }
    QString defaultName() const { return userName() + QStringLiteral("-Quvra"); }
    // Made by a helper started with socketDelayEnvironment once it holds a call back.
    QString heldBackMark() const { return m_environment->path() + QStringLiteral("/held-back"); }
    QString lockFile(const QString &name) const { return socketFile(name) + QStringLiteral(".lock"); }
    QString errorFile() const { return m_environment->path() + QStringLiteral("/helper-errors"); }
    // The helper's error output goes into errorFile when that is given, else to this test's own.
    QProcess *startHelper(const QString &serverName,
                          const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                          const QString &errorFile = QString());
    void leaveKilledInstance(const QString &serverName);
    static QByteArray nextLine(QProcess *process);
    static bool stopHelper(QProcess *process);
    static bool waitForExit(QProcess *process);

    TestEnvironment *m_environment;
    std::vector<std::unique_ptr<QProcess>> m_helpers;
};

QProcess *TestSingleInstance::startHelper(const QString &serverName, const QProcessEnvironment &environment,
                                          const QString &errorFile)
{
    m_helpers.push_back(std::make_unique<QProcess>());
    QProcess *process = m_helpers.back().get();
    if (errorFile.isEmpty())
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
        process->setStandardErrorFile(errorFile);
    process->setProcessEnvironment(environment);
    process->start(QStringLiteral(SINGLE_INSTANCE_HELPER), {serverName});
    return process;
}

// Leaves the socket file of an instance that was killed under the name, as a crash does.
void TestSingleInstance::leaveKilledInstance(const QString &serverName)
{
    QProcess *killed = startHelper(serverName);
    QCOMPARE(nextLine(killed), QByteArray("owner"));
    ::kill(pid_t(killed->processId()), SIGKILL);
    QVERIFY(waitForExit(killed));
    QCOMPARE(killed->exitStatus(), QProcess::CrashExit);
    QVERIFY(QFileInfo::exists(socketFile(serverName)));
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
    QFile::remove(heldBackMark());
    QFile::remove(errorFile());
    for (const std::unique_ptr<QProcess> &process : m_helpers) {
        if (process->state() != QProcess::NotRunning && !stopHelper(process.get())) {
            process->kill();
            waitForExit(process.get());
        }
    }
    m_helpers.clear();
}

// A start that cannot listen says why: the program ends without a window then.
void TestSingleInstance::failedListenIsTriedAgain()
{
    const QString missing = m_environment->tempDir() + QStringLiteral("/missing/instance");
    // The lock beside the socket cannot be made in a missing folder either.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Instance lock %1.lock cannot be taken (it cannot be "
                                                                 "created or written); going on without it").arg(missing)));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot listen under %1 for later starts: .+")
                                                                  .arg(QRegularExpression::escape(missing))));
    QVERIFY(!COmnarApplication::startSingleInstance(missing));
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
    leaveKilledInstance(name);
    if (QTest::currentTestFailed())
        return;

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

// Two starts under a killed instance's name: the first holds its refused probe back, and the
// second comes meanwhile, so that its own refused probe ends only after the first has begun to
// listen. A start that took itself for the owner while another has the name would end like any
// instance and remove the socket file, which is then the other's; so every owner but the one that
// answers is ended before the next start.
void TestSingleInstance::overlappingStartsLeaveOneOwner()
{
    const QString name = QStringLiteral("overlapping");
    leaveKilledInstance(name);
    if (QTest::currentTestFailed())
        return;

    const QString heldBack = heldBackMark();
    QProcess *first = startHelper(name, socketDelayEnvironment(400, 0, heldBack));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(heldBack), processTimeout);
    const std::vector<QProcess *> starts{first, startHelper(name, socketDelayEnvironment(400, 0))};
    std::vector<QProcess *> owners;
    for (QProcess *start : starts) {
        const QByteArray role = nextLine(start);
        QVERIFY2(role == "owner" || role == "other", role.constData());
        if (role == "owner")
            owners.push_back(start);
    }

    QLocalSocket laterStart;
    laterStart.connectToServer(name);
    QVERIFY(laterStart.waitForConnected(processTimeout));
    QProcess *survivor = nullptr;
    QVERIFY(QTest::qWaitFor([&owners, &survivor] {
        for (QProcess *owner : owners) {
            if (owner->canReadLine())
                survivor = owner;
        }
        return survivor != nullptr;
    }, processTimeout));
    QCOMPARE(survivor->readLine().trimmed(), QByteArray("shown"));
    for (QProcess *owner : owners) {
        if (owner != survivor)
            QVERIFY(stopHelper(owner));
    }

    // Only the survivor is left that could answer.
    QProcess *next = startHelper(name);
    QCOMPARE(nextLine(next), QByteArray("other"));
    QCOMPARE(owners.size(), size_t(1));
    QVERIFY(stopHelper(survivor));
}

// The instance that ends holds its removal of the socket file back, after it has closed the socket;
// a start that comes in between finds the file refusing it.
void TestSingleInstance::closingInstanceKeepsNextOwnersSocket()
{
    const QString name = QStringLiteral("closing");
    const QString heldBack = heldBackMark();
    QProcess *closing = startHelper(name, socketDelayEnvironment(0, 1000, heldBack));
    QCOMPARE(nextLine(closing), QByteArray("owner"));
    closing->closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(heldBack), processTimeout);

    QProcess *next = startHelper(name);
    QCOMPARE(nextLine(next), QByteArray("owner"));
    QVERIFY(stopHelper(closing));
    QProcess *third = startHelper(name);
    QCOMPARE(nextLine(third), QByteArray("other"));
    QCOMPARE(nextLine(next), QByteArray("shown"));
    QVERIFY(stopHelper(next));
}

// The instance listens in a folder that everybody may pass, and was started with a umask that
// would leave its socket file open to all; only the file's own mode may keep the other user out.
void TestSingleInstance::otherUserCannotConnect()
{
    if (::geteuid() != 0)
        QSKIP("Only root can try the connection as another user");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (setpriv.isEmpty() || socat.isEmpty())
        QSKIP("The connection as another user needs setpriv and socat");
    QTemporaryDir passable(QStringLiteral("/tmp/quvra-instance-XXXXXX"));
    QVERIFY(passable.isValid());
    QVERIFY(QFile::setPermissions(passable.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    const QString name = passable.filePath(QStringLiteral("instance"));

    const mode_t previousMask = ::umask(0);
    QProcess *owner = startHelper(name);
    ::umask(previousMask);
    QCOMPARE(nextLine(owner), QByteArray("owner"));

    // The user "nobody" connects and sends nothing, as a later start of that user would.
    QByteArray refusal;
    auto connectsAsNobody = [&setpriv, &socat, &name, &refusal] {
        QProcess connecting;
        connecting.setProcessChannelMode(QProcess::MergedChannels);
        connecting.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                   QStringLiteral("--clear-groups"), socat, QStringLiteral("-u"),
                                   QStringLiteral("OPEN:/dev/null"), QStringLiteral("UNIX-CONNECT:") + name});
        const bool connected = connecting.waitForFinished(processTimeout)
                && connecting.exitStatus() == QProcess::NormalExit && connecting.exitCode() == 0;
        refusal = connecting.readAll();
        return connected;
    };
    QVERIFY(!connectsAsNobody());
    // The same connection succeeds once the file's mode lets everybody in: the refusal came from it.
    QVERIFY(QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                  | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                  | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
    if (!connectsAsNobody())
        QSKIP(qPrintable(QStringLiteral("The user nobody cannot reach a socket in /tmp here: ")
                         + QString::fromLocal8Bit(refusal)));
    QCOMPARE(nextLine(owner), QByteArray("shown"));
    QVERIFY(stopHelper(owner));
}

void TestSingleInstance::fileAtGivenPathStays_data()
{
    QTest::addColumn<int>("type");

    QTest::newRow("regular file") << int(S_IFREG);
    QTest::newRow("symbolic link to a regular file") << int(S_IFLNK);
    QTest::newRow("named pipe") << int(S_IFIFO);
}

// A connection to any file that is no socket is refused just as one to a killed instance's socket.
void TestSingleInstance::fileAtGivenPathStays()
{
    QFETCH(int, type);
    const QString path = socketFile(QStringLiteral("occupied"));
    const QString target = socketFile(QStringLiteral("target"));
    const QByteArray contents("the user's own data\n");
    QFile::remove(path);
    QFile::remove(target);
    if (type == S_IFIFO) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        QFile file(type == S_IFLNK ? target : path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), qint64(contents.size()));
        file.close();
        if (type == S_IFLNK)
            QVERIFY(QFile::link(target, path));
    }

    QProcess *start = startHelper(path);
    QCOMPARE(nextLine(start), QByteArray("other"));
    QCOMPARE(fileType(path), type);
    if (type != S_IFIFO) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), contents);
    }
}

void TestSingleInstance::lockThatCannotBeMadeIsSkipped_data()
{
    QTest::addColumn<int>("fault");

    QTest::newRow("no room to create it") << int(NoRoomToCreate);
    QTest::newRow("no permission to create it") << int(NoPermissionToCreate);
    QTest::newRow("no room for what it holds") << int(NoRoomForContent);
}

// A full temporary folder refuses the lock file beside the socket, but not the socket itself: the
// start owns the name all the same, says once why it went on without the lock, and later starts
// find it.
void TestSingleInstance::lockThatCannotBeMadeIsSkipped()
{
    QFETCH(int, fault);
    const QString name = QStringLiteral("unlockable");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    switch (LockFault(fault)) {
    case NoRoomToCreate:
        environment.insert(failedCreationVariables(lockFile(name), ENOSPC));
        break;
    case NoPermissionToCreate:
        environment.insert(failedCreationVariables(lockFile(name), EACCES));
        break;
    case NoRoomForContent:
        environment.insert(noSpaceVariables(m_environment->tempDir(), 0));
        break;
    }

    QProcess *owner = startHelper(name, environment, errorFile());
    QCOMPARE(nextLine(owner), QByteArray("owner"));
    QCOMPARE(fileType(socketFile(name)), int(S_IFSOCK));
    QVERIFY2(linesWith(readFile(errorFile()), {lockFile(name)}) == 1, readFile(errorFile()).constData());
    QVERIFY(!QFileInfo::exists(lockFile(name)));

    QProcess *later = startHelper(name);
    QCOMPARE(nextLine(later), QByteArray("other"));
    QCOMPARE(nextLine(owner), QByteArray("shown"));
    QVERIFY(stopHelper(owner));
}

// The lock that a live process holds (here: this test) keeps a start from the name; it gives up
// after its time, without a socket and with one line that says why, and the next start after
// the lock is free owns the name.
void TestSingleInstance::lockHeldTooLongGivesUp()
{
    const QString name = QStringLiteral("held");
    QLockFile held(lockFile(name));
    QVERIFY(held.tryLock(0));

    QElapsedTimer waited;
    waited.start();
    QProcess *start = startHelper(name, QProcessEnvironment::systemEnvironment(), errorFile());
    QCOMPARE(nextLine(start), QByteArray("other"));
    QVERIFY2(waited.elapsed() >= instanceLockTimeoutMs, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(waitForExit(start));
    QCOMPARE(start->exitCode(), 0);
    QCOMPARE(fileType(socketFile(name)), -1);
    QVERIFY2(linesWith(readFile(errorFile()), {lockFile(name)}) == 1, readFile(errorFile()).constData());

    held.unlock();
    QProcess *next = startHelper(name);
    QCOMPARE(nextLine(next), QByteArray("owner"));
    QVERIFY(stopHelper(next));
}

int main(int argc, char **argv)
{
    TestEnvironment environment;
    COmnarApplication application(QStringLiteral("Quvra"), argc, argv);
    TestSingleInstance test(&environment);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
