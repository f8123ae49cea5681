#include "CConnectionInfo.h"
#include "COmnarApplication.h"
#include "GeometryRecord.h"
#include "FileContents.h"
#include "FileFaults.h"
#include "OutputLines.h"
#include "ProgramRun.h"
#include "SocketDelays.h"
#include "TestEnvironment.h"
#include "XsmpManager.h"
#include "XvfbDisplay.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocalSocket>
#include <QProcess>
#include <QResource>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <vector>

#include <signal.h>

namespace {

const int processTimeoutMs = 20000;
// Ample for a program whose window is closed to save and end, sanitized too.
const int closeTimeoutMs = 10000;
// Ample for a running program to handle one wheel turn.
const int zoomWriteTimeoutMs = 5000;

// What a close of the window writes: its geometry and state and its fourteen properties.
QStringList savedWindowKeys()
{
    QStringList keys;
    for (const char *name : {"geometry", "state", "connectionInfo", "petrolTitle", "petrolTypes", "petrolNames",
                             "petrolValues", "petrolTemperature", "brightnessMode", "brightnessLevel", "effectType",
                             "effectPeriod", "effectSpeed", "effectBlinking", "panelSerial", "panelFunction"})
        keys.append(QStringLiteral("mainWindow/") + QLatin1String(name));
    keys.sort();
    return keys;
}

double storedZoomFactor(const QString &store)
{
    return QSettings(store, QSettings::IniFormat).value(QStringLiteral("fontZoomFactor")).toDouble();
}

// One notch of the wheel with Ctrl, whose factor the program stores at once: true once the store
// has the larger factor. The program handles the window system's events in order, so by then it
// has handled everything that the test sent it before.
bool zoomReachesStore(XvfbDisplay &display, XvfbDisplay::Window window, const QString &store)
{
    const double before = storedZoomFactor(store);
    display.turnWheelWithCtrl(window);
    return QTest::qWaitFor([&store, before] { return storedZoomFactor(store) > before; }, zoomWriteTimeoutMs);
}

// What the operator changes after the start: a new size, and a digit typed into the first price
// field, which has the focus with the cursor at its end. The new size once the window has both;
// invalid when it does not get them.
QSize changeWindow(XvfbDisplay &display, XvfbDisplay::Window window, const QString &store)
{
    const QSize resized = display.size(window) - QSize(101, 77);
    display.resize(window, resized);
    display.pressKeys(window, {QStringLiteral("5")});
    return zoomReachesStore(display, window, store) ? resized : QSize();
}

// What a close of the window writes after changeWindow.
void verifyChangesStored(const QString &store, const QSize &size)
{
    const QSettings stored(store, QSettings::IniFormat);
    QStringList keys = stored.allKeys();
    keys.removeOne(QStringLiteral("fontZoomFactor"));
    keys.sort();
    QCOMPARE(keys, savedWindowKeys());
    QCOMPARE(stored.value(QStringLiteral("mainWindow/petrolValues")).toStringList().value(0), QStringLiteral("31.925"));
    const GeometryRecord geometry =
        GeometryRecord::fromBytes(stored.value(QStringLiteral("mainWindow/geometry")).toByteArray());
    QCOMPARE(geometry.client.size(), size);
}

// What runs in the program when an end signal comes.
enum class AtSignal {
    Nothing,
    // A command that waits for a controller that never answers.
    CommandWaits,
    // The modal connection dialog, in its own event loop.
    ConnectionDialog
};

// A start in this test's own environment, which every such start shares, so that the starts meet
// each other. Ends the process when the test returns early.
class InstanceRun
{
public:
    InstanceRun() { m_process.setProgram(QStringLiteral(QUVRA_PROGRAM)); }
    ~InstanceRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(processTimeoutMs);
        }
    }

    QProcess *operator->() { return &m_process; }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

// The program on a fresh store under an X server of its own, for what only a window system shows
// or gives: the window's icon, a wheel turn, the window manager's close. The destructor stops the
// program, then the server.
class DisplayedRun
{
public:
    DisplayedRun() : m_run(m_root.path()) {}

    // Starts the server and the program, with the variables and the starter given, and waits for
    // the program's window; false when any of them fails.
    bool start(const QProcessEnvironment &environment = QProcessEnvironment(), const QStringList &starter = QStringList())
    {
        if (!m_root.isValid() || !m_display.start())
            return false;
        QProcessEnvironment client = m_display.clientEnvironment();
        client.insert(environment);
        if (!m_run.start(client, starter))
            return false;
        m_window = m_display.waitForWindowOf(m_run.process(), processTimeoutMs);
        return m_window != 0;
    }

    XvfbDisplay &display() { return m_display; }
    XvfbDisplay::Window window() const { return m_window; }
    ProgramRun &run() { return m_run; }
    QProcess &process() { return m_run.process(); }

private:
    XvfbDisplay m_display;
    QTemporaryDir m_root;
    ProgramRun m_run;
    XvfbDisplay::Window m_window = 0;
};

} // namespace

Q_DECLARE_METATYPE(AtSignal)

class TestQuvraProgram : public QObject
{
    Q_OBJECT

public:
    explicit TestQuvraProgram(TestEnvironment *environment) : m_environment(environment) {}

private slots:
    void windowIconIsCompiledIn();
    void programFileIconIsTheSamePicture();
    void secondStartLeavesTheFirstRunning();

    void overlappingStartsLeaveOneRunning_data();
    void overlappingStartsLeaveOneRunning();

    void windowCarriesTheIcon();
    void ctrlWheelZoomIsStoredAtOnce();
    void closeRequestSavesAndExitsZero();
    void endSignalSavesAsCloseDoes_data();
    void endSignalSavesAsCloseDoes();
    void fullDiskKeepsPreviousStore();
    void fullTempFolderStillStarts();
    void sessionSaveWritesAndGoesOn_data();
    void sessionSaveWritesAndGoesOn();

private:
    QString serverFile() const
    {
        return m_environment->tempDir() + QLatin1Char('/') + userName() + QStringLiteral("-Quvra");
    }

    TestEnvironment *m_environment;
};

void TestQuvraProgram::windowIconIsCompiledIn()
{
    const QResource resource(QStringLiteral(":/icons/panel.png"));
    QVERIFY(resource.isValid());
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);

    QFile file(resource.fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray png = file.readAll();
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    // The header chunk: bit depth 8 and colour type 6, red, green, blue and alpha.
    QCOMPARE(int(png.at(24)), 8);
    QCOMPARE(int(png.at(25)), 6);

    const QImage image = QImage::fromData(png, "PNG");
    QCOMPARE(image.size(), QSize(48, 48));
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(24, 24)), 255);
}

void TestQuvraProgram::programFileIconIsTheSamePicture()
{
    const QImage window(QStringLiteral(":/icons/panel.png"));
    const QImage programFile(QStringLiteral(QUVRA_SOURCE_DIR "/resources/icons/panel.ico"), "ICO");
    QVERIFY(!programFile.isNull());
    QCOMPARE(programFile.size(), QSize(48, 48));
    // The icon reader premultiplies the alpha; compare both that way, so that rounding agrees.
    QCOMPARE(programFile.convertToFormat(QImage::Format_ARGB32_Premultiplied),
             window.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void TestQuvraProgram::secondStartLeavesTheFirstRunning()
{
    // Both runs inherit this test's own TMPDIR and XDG_CONFIG_HOME, so they meet each other only.
    const QString server = serverFile();
    QVERIFY(!QFileInfo::exists(server));

    InstanceRun first;
    first->start();
    QVERIFY(first->waitForStarted(processTimeoutMs));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(server) || first->state() == QProcess::NotRunning, processTimeoutMs);
    QCOMPARE(first->state(), QProcess::Running);

    InstanceRun second;
    second->start();
    QVERIFY(second->waitForFinished(processTimeoutMs));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);

    // The second made no window, so nothing closed and nothing reached the store.
    QVERIFY(!QFileInfo::exists(m_environment->settingsFile()));
    QCOMPARE(first->state(), QProcess::Running);
    QLocalSocket probe;
    probe.connectToServer(server);
    QVERIFY(probe.waitForConnected(processTimeoutMs));

    first->terminate();
    QVERIFY(first->waitForFinished(processTimeoutMs));
}

void TestQuvraProgram::overlappingStartsLeaveOneRunning_data()
{
    QTest::addColumn<int>("starts");

    QTest::newRow("two") << 2;
    QTest::newRow("eight") << 8;
}

// Every round begins with the socket of a killed instance, which the first start finds refusing
// its probe. The preloaded delay holds that refused probe back, and the other starts come while it
// waits: each of them finds the same socket, and their own refused probes end only after the
// first has begun to listen.
void TestQuvraProgram::overlappingStartsLeaveOneRunning()
{
    QFETCH(int, starts);
    const int rounds = 3;
    const int refusedConnectDelayMs = 400;
    // Ample for the starts that are not the owner to learn of it and end, sanitized on a loaded machine.
    const int settleTimeoutMs = 15000;
    const QString heldBack = m_environment->path() + QStringLiteral("/held-back");
    std::vector<std::unique_ptr<InstanceRun>> runs;
    auto startRun = [&runs](const QProcessEnvironment &environment) {
        runs.push_back(std::make_unique<InstanceRun>());
        QProcess &process = runs.back()->process();
        process.setProcessEnvironment(environment);
        process.start();
        return &process;
    };
    auto isRunning = [](const std::unique_ptr<InstanceRun> &run) {
        return run->process().state() != QProcess::NotRunning;
    };
    auto running = [&runs, &isRunning] { return std::count_if(runs.begin(), runs.end(), isRunning); };
    auto reachable = [this] {
        QLocalSocket laterStart;
        laterStart.connectToServer(serverFile());
        return laterStart.waitForConnected(processTimeoutMs);
    };

    QProcess *survivor = startRun(QProcessEnvironment::systemEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(reachable() || survivor->state() == QProcess::NotRunning, processTimeoutMs);
    QCOMPARE(survivor->state(), QProcess::Running);
    for (int round = 0; round < rounds; ++round) {
        const QString context = QStringLiteral("round %1").arg(round);
        ::kill(pid_t(survivor->processId()), SIGKILL);
        QVERIFY(survivor->waitForFinished(processTimeoutMs));
        QVERIFY(QFileInfo::exists(serverFile()));

        QFile::remove(heldBack);
        const auto roundBegin = runs.size();
        QProcess *first = startRun(socketDelayEnvironment(refusedConnectDelayMs, 0, heldBack));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(heldBack) || first->state() == QProcess::NotRunning,
                                 processTimeoutMs);
        for (int start = 1; start < starts; ++start)
            startRun(socketDelayEnvironment(refusedConnectDelayMs, 0));
        QTRY_VERIFY2_WITH_TIMEOUT(running() == 1, qPrintable(context + QStringLiteral(": %1 running").arg(running())),
                                  settleTimeoutMs);
        const auto found = std::find_if(runs.begin() + roundBegin, runs.end(), isRunning);
        QVERIFY2(found != runs.end(), qPrintable(context));
        survivor = &(*found)->process();
        for (auto run = runs.begin() + roundBegin; run != runs.end(); ++run) {
            if (&(*run)->process() != survivor) {
                QCOMPARE((*run)->process().exitStatus(), QProcess::NormalExit);
                QCOMPARE((*run)->process().exitCode(), 0);
            }
        }
        QVERIFY2(reachable(), qPrintable(context));
    }
}

void TestQuvraProgram::windowCarriesTheIcon()
{
    DisplayedRun program;
    QVERIFY2(program.start(), program.run().errors().constData());

    // Read as soon as the window is shown: the icon is set before the window is made.
    const QList<QImage> icons = program.display().icons(program.window());
    QVERIFY2(!icons.isEmpty(), "the window has no icon");
    const QImage largest = *std::max_element(icons.begin(), icons.end(), [](const QImage &a, const QImage &b) {
        return a.width() * a.height() < b.width() * b.height();
    });
    const QImage resource(QStringLiteral(":/icons/panel.png"));
    QCOMPARE(largest.size(), resource.size());
    // The toolkit premultiplies the alpha on the way; compare both that way, so that rounding agrees.
    QCOMPARE(largest.convertToFormat(QImage::Format_ARGB32_Premultiplied),
             resource.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void TestQuvraProgram::ctrlWheelZoomIsStoredAtOnce()
{
    DisplayedRun program;
    QVERIFY2(program.start(), program.run().errors().constData());
    // A first start writes nothing until something changes.
    const QString store = program.run().settingsFile();
    QVERIFY(!QFileInfo::exists(store));

    program.display().turnWheelWithCtrl(program.window());
    const auto storedFactor = [&store] { return storedZoomFactor(store); };
    // One notch is one step of 2^(1/3), written as it happens.
    const bool stored = QTest::qWaitFor([&] { return qFuzzyCompare(storedFactor(), std::pow(2.0, 1.0 / 3.0)); },
                                        zoomWriteTimeoutMs);
    QVERIFY2(stored, qPrintable(QStringLiteral("stored %1").arg(storedFactor())));
    QCOMPARE(program.process().state(), QProcess::Running);
}

// The window manager's close, as the operator's: the program saves the window and ends by itself.
void TestQuvraProgram::closeRequestSavesAndExitsZero()
{
    DisplayedRun program;
    QVERIFY2(program.start(), program.run().errors().constData());
    const QString store = program.run().settingsFile();
    QVERIFY(!QFileInfo::exists(store));

    program.display().requestClose(program.window());
    QVERIFY2(program.process().waitForFinished(closeTimeoutMs), "the program did not end after its window was closed");
    QVERIFY2(!program.run().hasSanitizerFinding(), program.run().errors().constData());
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);

    // A first start's close writes the window's geometry and state and its fourteen properties.
    const QSettings stored(store, QSettings::IniFormat);
    QStringList keys = stored.allKeys();
    keys.sort();
    QCOMPARE(keys, savedWindowKeys());
    for (const QString &key : qAsConst(keys))
        QVERIFY2(stored.value(key).isValid(), qPrintable(key));
    // The toolkit's geometry record: its magic number and major version 3.
    QVERIFY(stored.value(QStringLiteral("mainWindow/geometry")).toByteArray().startsWith(QByteArray::fromHex("01d9d0cb0003")));
}

void TestQuvraProgram::endSignalSavesAsCloseDoes_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<AtSignal>("atSignal");
    QTest::addColumn<bool>("underNohup");

    QTest::newRow("SIGTERM") << int(SIGTERM) << AtSignal::Nothing << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << AtSignal::Nothing << false;
    QTest::newRow("SIGINT") << int(SIGINT) << AtSignal::Nothing << false;
    QTest::newRow("SIGTERM while a command waits") << int(SIGTERM) << AtSignal::CommandWaits << false;
    QTest::newRow("SIGTERM with the connection dialog open") << int(SIGTERM) << AtSignal::ConnectionDialog << false;
    QTest::newRow("SIGTERM under nohup, after a SIGHUP") << int(SIGTERM) << AtSignal::Nothing << true;
}

// A shutdown or a logout sends SIGTERM, a terminal that goes away SIGHUP, Ctrl+C SIGINT: each
// saves what the operator changed as the window manager's close does, and the program ends with 0,
// without waiting for a controller that never answers or for the dialog that is open. A program
// started under nohup goes on at SIGHUP.
void TestQuvraProgram::endSignalSavesAsCloseDoes()
{
    QFETCH(int, signalNumber);
    QFETCH(AtSignal, atSignal);
    QFETCH(bool, underNohup);
    // The window's requests end 2000 ms after their first transmission against a silent peer; a
    // program that waited for the command would end no sooner. A sanitized end takes a few hundred.
    const qint64 promptEndMs = 1500;
    // The four pages are tabs that share the window's width, at its top.
    const int tabBarMiddle = 10;

    QTcpServer silentController;
    QVERIFY(silentController.listen(QHostAddress::LocalHost));
    QByteArray received;
    connect(&silentController, &QTcpServer::newConnection, &silentController, [&] {
        QTcpSocket *connection = silentController.nextPendingConnection();
        connect(connection, &QTcpSocket::readyRead, connection, [&received, connection] {
            received += connection->readAll();
        });
    });
    DisplayedRun program;
    const QString store = program.run().settingsFile();
    if (atSignal == AtSignal::CommandWaits) {
        CConnectionInfo controller;
        controller.setType(CConnectionInfo::Tcp);
        controller.setHostAddress(QHostAddress::LocalHost);
        controller.setHostPort(silentController.serverPort());
        QSettings(store, QSettings::IniFormat)
            .setValue(QStringLiteral("mainWindow/connectionInfo"), QVariant::fromValue(controller));
    }
    const QStringList starter = underNohup ? QStringList(QStringLiteral("nohup")) : QStringList();
    QVERIFY2(program.start(QProcessEnvironment(), starter), program.run().errors().constData());
    const pid_t processId = pid_t(program.process().processId());

    XvfbDisplay &display = program.display();
    const XvfbDisplay::Window window = program.window();
    const QSize resized = changeWindow(display, window, store);
    QVERIFY(resized.isValid());
    if (atSignal == AtSignal::CommandWaits) {
        // Past the three other prices shown to "Установить значения", and press it.
        display.pressKeys(window, {QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                                   QStringLiteral("Tab"), QStringLiteral("space")});
        QVERIFY2(QTest::qWaitFor([&received] { return received.endsWith('\r'); }, processTimeoutMs),
                 received.toHex().constData());
    } else if (atSignal == AtSignal::ConnectionDialog) {
        // The page "Табло" is the third tab; its first button, "Изменить", takes the focus with it.
        display.click(window, QPoint(display.size(window).width() * 5 / 8, tabBarMiddle));
        display.pressKeys(window, {QStringLiteral("space")});
        QVERIFY2(QTest::qWaitFor([&] { return display.windowsOf(processId).size() == 2; }, processTimeoutMs),
                 "the connection dialog did not open");
    }
    if (underNohup) {
        QCOMPARE(::kill(processId, SIGHUP), 0);
        // Had the signal reached the program, it would have closed its window within a pass or two
        // of its event loop (and still taken a notch of the wheel while it closed); two notches,
        // the second sent once the first is stored, take two passes.
        for (int notch = 0; notch < 2; ++notch) {
            QVERIFY2(zoomReachesStore(display, window, store), "the program did not go on after SIGHUP");
            QCOMPARE(display.windowOf(processId), window);
        }
        QCOMPARE(program.process().state(), QProcess::Running);
    }

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    QCOMPARE(::kill(processId, signalNumber), 0);
    QVERIFY2(program.process().waitForFinished(closeTimeoutMs), "the program did not end after the signal");
    const qint64 endMs = sinceSignal.elapsed();
    QVERIFY2(!program.run().hasSanitizerFinding(), program.run().errors().constData());
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
    if (atSignal != AtSignal::Nothing)
        QVERIFY2(endMs < promptEndMs, qPrintable(QStringLiteral("ended %1 ms after the signal").arg(endMs)));
    verifyChangesStored(store, resized);
}

void TestQuvraProgram::sessionSaveWritesAndGoesOn_data()
{
    QTest::addColumn<bool>("shutdown");
    QTest::addColumn<bool>("interaction");

    QTest::newRow("checkpoint without interaction") << false << false;
    QTest::newRow("checkpoint with interaction") << false << true;
    QTest::newRow("save before a shutdown, then Die") << true << true;
}

// A desktop's session manager asks its clients to save at a checkpoint and before it ends the
// session, which it then does with Die: every save writes what the window's close writes, and the
// store holds it by the time the program answers; only Die ends the program, with 0.
void TestQuvraProgram::sessionSaveWritesAndGoesOn()
{
    QFETCH(bool, shutdown);
    QFETCH(bool, interaction);
    QTemporaryDir session;
    QVERIFY(session.isValid());
    XsmpManager manager(session.path());
    QVERIFY(manager.listen());
    DisplayedRun program;
    QVERIFY2(program.start(manager.clientEnvironment()), program.run().errors().constData());
    QVERIFY2(manager.waitForClient(processTimeoutMs), "the program did not register with the session manager");

    XvfbDisplay &display = program.display();
    const XvfbDisplay::Window window = program.window();
    const QString store = program.run().settingsFile();
    const QSize resized = changeWindow(display, window, store);
    QVERIFY(resized.isValid());
    // The store as the answer finds it: the manager takes the answer as it comes, when the program
    // has barely begun the next pass of its event loop, which would write a save left for later.
    const QString atAnswer = session.filePath(QStringLiteral("at-answer.conf"));
    connect(&manager, &XsmpManager::saveDone, &manager, [&store, &atAnswer] { QFile::copy(store, atAnswer); });
    QVERIFY2(manager.save(shutdown, interaction, processTimeoutMs), "the program did not save");
    QCOMPARE(program.process().state(), QProcess::Running);
    verifyChangesStored(atAnswer, resized);
    if (QTest::currentTestFailed())
        return;

    if (!shutdown) {
        // The window stays, and the program goes on with what the window system sends it.
        QVERIFY2(zoomReachesStore(display, window, store), "the program did not go on after the checkpoint");
        QCOMPARE(display.windowOf(program.process().processId()), window);
        QCOMPARE(program.process().state(), QProcess::Running);
        return;
    }
    manager.die();
    QVERIFY2(program.process().waitForFinished(closeTimeoutMs), "the program did not end at Die");
    QVERIFY2(!program.run().hasSanitizerFinding(), program.run().errors().constData());
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
    verifyChangesStored(store, resized);
}

// The program on a disk that fills up while it writes its store (a preloaded library makes the
// store's folder take only half of the new file): a zoom and the close each keep the previous
// store whole and say so once, the program ends as usual, and the next start saves again.
void TestQuvraProgram::fullDiskKeepsPreviousStore()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QByteArray previous;
    for (int start = 1; start <= 3; ++start) {
        ProgramRun run(root.path());
        const QString store = run.settingsFile();
        XvfbDisplay display;
        QVERIFY2(display.start(), "Xvfb is needed for a window system's close");
        QProcessEnvironment environment = display.clientEnvironment();
        if (start == 2)
            environment.insert(noSpaceVariables(QFileInfo(store).path(), previous.size() / 2, QStringLiteral(".lock")));
        QVERIFY(run.start(environment));
        const XvfbDisplay::Window window = display.waitForWindowOf(run.process(), processTimeoutMs);
        QVERIFY2(window, run.errors().constData());
        if (start > 1) {
            display.turnWheelWithCtrl(window);
            // The zoom is written as it happens, or said to have failed.
            QVERIFY(QTest::qWaitFor([&] {
                return start == 2 ? run.errors().contains("could not be saved")
                                  : QSettings(store, QSettings::IniFormat).contains(QStringLiteral("fontZoomFactor"));
            }, zoomWriteTimeoutMs));
        }
        display.requestClose(window);
        QVERIFY(run.process().waitForFinished(closeTimeoutMs));
        QVERIFY2(!run.hasSanitizerFinding(), run.errors().constData());
        QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process().exitCode(), 0);

        const int naming = linesWith(run.errors(), {store, QStringLiteral("No space left on device")});
        QVERIFY2(naming == (start == 2 ? 2 : 0), run.errors().constData());
        if (start == 1)
            previous = readFile(store);
        else if (start == 2)
            QCOMPARE(readFile(store), previous);
        else
            QVERIFY(QSettings(store, QSettings::IniFormat).value(QStringLiteral("fontZoomFactor")).toDouble() > 1);
        QVERIFY(!previous.isEmpty());
    }
}

// A temporary folder too full for the instance lock beside the socket, which itself can still be
// made: the program shows its window all the same, says once why it went on without the lock, and
// a later start finds it running.
void TestQuvraProgram::fullTempFolderStillStarts()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    ProgramRun run(root.path());
    XvfbDisplay display;
    QVERIFY2(display.start(), "Xvfb is needed to see the window");
    const QString socket = run.tempDir() + QLatin1Char('/') + userName() + QStringLiteral("-Quvra");
    QProcessEnvironment environment = display.clientEnvironment();
    environment.insert(failedCreationVariables(socket + QStringLiteral(".lock"), ENOSPC));
    QVERIFY(run.start(environment));
    const XvfbDisplay::Window window = display.waitForWindowOf(run.process(), processTimeoutMs);
    QVERIFY2(window, run.errors().constData());
    QCOMPARE(linesWith(run.errors(), {QStringLiteral("Instance lock"), QStringLiteral("going on without it")}), 1);

    QLocalSocket later;
    later.connectToServer(socket);
    QVERIFY2(later.waitForConnected(processTimeoutMs), qPrintable(later.errorString()));
    later.abort();

    display.requestClose(window);
    QVERIFY(run.process().waitForFinished(closeTimeoutMs));
    QVERIFY2(!run.hasSanitizerFinding(), run.errors().constData());
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process().exitCode(), 0);
}

int main(int argc, char **argv)
{
    TestEnvironment environment;
    QCoreApplication::setApplicationName(QStringLiteral("Quvra"));
    QGuiApplication application(argc, argv);
    TestQuvraProgram test(&environment);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quvraprogram.moc"
