#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <iterator>

namespace {

const int scriptTimeoutMs = 10000;

// Each stub writes its call, "name arguments", as a line of the call log. The recording stub then
// fails when its call begins with STUB_FAILS, and succeeds otherwise.
const char recordingStub[] =
    "#!/bin/sh\n"
    "call=\"${0##*/} $*\"\n"
    "echo \"$call\" >> \"$STUB_LOG\"\n"
    "[ -z \"${STUB_FAILS:-}\" ] || case \"$call\" in \"$STUB_FAILS\"*) exit 1 ;; esac\n";
// Runs the command it is given, which then finds the other stubs on the same PATH: never the
// system's sudo, whose own PATH would lead to the real apt-get.
const char sudoStub[] =
    "#!/bin/sh\n"
    "echo \"sudo $*\" >> \"$STUB_LOG\"\n"
    "exec \"$@\"\n";
const char idStub[] =
    "#!/bin/sh\n"
    "echo \"id $*\" >> \"$STUB_LOG\"\n"
    "echo \"$STUB_UID\"\n";
// The status of the package named last, from the file of that name in STUB_STATUS; a package
// without a file is unknown, as to dpkg-query.
const char dpkgQueryStub[] =
    "#!/bin/sh\n"
    "echo \"dpkg-query $*\" >> \"$STUB_LOG\"\n"
    "for package; do :; done\n"
    "if [ ! -f \"$STUB_STATUS/$package\" ]; then\n"
    "    echo \"dpkg-query: no packages found matching $package\" >&2\n"
    "    exit 1\n"
    "fi\n"
    "printf '%s' \"$(cat \"$STUB_STATUS/$package\")\"\n";

// A copy of the repository's scripts in a folder of the test's own, with every tool that they
// call as a stub first on PATH, and the others of the system behind them.
class ScriptSandbox
{
public:
    ScriptSandbox()
    {
        m_valid = m_root.isValid() && QDir(m_root.path()).mkpath(QStringLiteral("tmp"))
                  && QDir(m_root.path()).mkpath(QStringLiteral("status"));
        for (const char *name : {"cmake", "ctest", "apt-get"})
            addFile(QStringLiteral("bin/") + QLatin1String(name), recordingStub);
        addFile(QStringLiteral("bin/sudo"), sudoStub);
        addFile(QStringLiteral("bin/id"), idStub);
        addFile(QStringLiteral("bin/dpkg-query"), dpkgQueryStub);
        addFile(QStringLiteral("tests/fuzz/run-fuzzers"), recordingStub);
    }

    bool isValid() const { return m_valid; }

    // The repository's own script, as it is now.
    void copyScript(const QString &name)
    {
        QFile script(QStringLiteral(QUVRA_SOURCE_DIR "/scripts/") + name);
        m_valid = m_valid && script.open(QIODevice::ReadOnly);
        addFile(QStringLiteral("scripts/") + name, script.readAll());
    }

    void stubScript(const QString &name) { addFile(QStringLiteral("scripts/") + name, recordingStub); }

    void setStatus(const QString &package, const QByteArray &status)
    {
        addFile(QStringLiteral("status/") + package, status, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // The exit code of the script, or -1 when it did not end by itself in time.
    int run(const QString &script, const QStringList &arguments, const QString &failingCall, bool asRoot)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), path(QStringLiteral("bin")) + QLatin1Char(':')
                                                       + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        environment.insert(QStringLiteral("STUB_LOG"), path(QStringLiteral("calls")));
        environment.insert(QStringLiteral("STUB_STATUS"), path(QStringLiteral("status")));
        environment.insert(QStringLiteral("STUB_UID"), asRoot ? QStringLiteral("0") : QStringLiteral("1000"));
        environment.insert(QStringLiteral("STUB_FAILS"), failingCall);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(path(QStringLiteral("scripts/") + script), arguments);
        const bool ended = process.waitForFinished(scriptTimeoutMs);
        m_output = process.readAll();
        if (!ended) {
            process.kill();
            process.waitForFinished(scriptTimeoutMs);
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QByteArray output() const { return m_output; }

    QStringList calls() const
    {
        QFile log(path(QStringLiteral("calls")));
        if (!log.open(QIODevice::ReadOnly))
            return QStringList();
        return QString::fromLocal8Bit(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QStringList callsOf(const QString &tool) const
    {
        const QString prefix = tool + QLatin1Char(' ');
        QStringList found;
        const QStringList all = calls();
        for (const QString &call : all) {
            if (call.startsWith(prefix))
                found.append(call);
        }
        return found;
    }

private:
    QString path(const QString &relative) const { return m_root.filePath(relative); }

    void addFile(const QString &relative, const QByteArray &text,
                 QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ExeOwner)
    {
        QFile file(path(relative));
        m_valid = m_valid && QDir().mkpath(QFileInfo(file).absolutePath()) && file.open(QIODevice::WriteOnly)
                  && file.write(text) == text.size() && file.setPermissions(permissions);
    }

    QTemporaryDir m_root;
    bool m_valid = false;
    QByteArray m_output;
};

} // namespace

class TestScripts : public QObject
{
    Q_OBJECT

private slots:
    void testStopsAtTheFirstFailure_data();
    void testStopsAtTheFirstFailure();
    void installDepsInstallsWhatIsNotWhole_data();
    void installDepsInstallsWhatIsNotWhole();
};

namespace {

// The steps of scripts/test in their order, each as its call begins.
const char *const testSteps[] = {
    "install-deps ",
    "cmake -S . -B build/plain ",
    "cmake --build build/plain ",
    "ctest --test-dir build/plain ",
    "cmake -S . -B build/sanitize ",
    "cmake --build build/sanitize ",
    "ctest --test-dir build/sanitize ",
    "run-fuzzers ",
};
const int testStepCount = int(std::size(testSteps));

} // namespace

void TestScripts::testStopsAtTheFirstFailure_data()
{
    QTest::addColumn<int>("failingStep");

    QTest::newRow("every step passes") << -1;
    QTest::newRow("the packages cannot be installed") << 0;
    QTest::newRow("the plain build is not configured") << 1;
    QTest::newRow("the plain build fails") << 2;
    QTest::newRow("a plain test fails") << 3;
    QTest::newRow("the sanitized build is not configured") << 4;
    QTest::newRow("the sanitized build fails") << 5;
    QTest::newRow("a sanitized test fails") << 6;
    QTest::newRow("a fuzz target finds a fault") << 7;
}

// CI trusts the exit code of scripts/test and its last line: a failing step must end it at once,
// with neither.
void TestScripts::testStopsAtTheFirstFailure()
{
    QFETCH(int, failingStep);

    ScriptSandbox sandbox;
    sandbox.copyScript(QStringLiteral("test"));
    sandbox.stubScript(QStringLiteral("install-deps"));
    QVERIFY(sandbox.isValid());

    const QString failingCall = failingStep < 0 ? QString() : QString::fromLatin1(testSteps[failingStep]);
    const int exitCode = sandbox.run(QStringLiteral("test"), {}, failingCall, false);
    const QByteArray output = sandbox.output();
    if (failingStep < 0) {
        QVERIFY2(exitCode == 0, output.constData());
        QVERIFY2(output.endsWith("== all passed\n"), output.constData());
    } else {
        QVERIFY2(exitCode > 0, output.constData());
        QVERIFY2(!output.contains("== all passed"), output.constData());
    }

    const QStringList calls = sandbox.calls();
    const int ran = failingStep < 0 ? testStepCount : failingStep + 1;
    QVERIFY2(calls.size() == ran, qPrintable(calls.join(QLatin1Char('\n'))));
    for (int step = 0; step < ran; ++step)
        QVERIFY2(calls.at(step).startsWith(QLatin1String(testSteps[step])), qPrintable(calls.at(step)));
}

void TestScripts::installDepsInstallsWhatIsNotWhole_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("asRoot");
    QTest::addColumn<bool>("installed");

    QTest::newRow("installed") << QByteArray("install ok installed") << false << false;
    QTest::newRow("half-installed") << QByteArray("install ok half-installed") << false << true;
    QTest::newRow("half-installed, as root") << QByteArray("install ok half-installed") << true << true;
    QTest::newRow("half-configured") << QByteArray("install ok half-configured") << false << true;
    QTest::newRow("unpacked") << QByteArray("install ok unpacked") << false << true;
    QTest::newRow("configuration files left") << QByteArray("deinstall ok config-files") << false << true;
    QTest::newRow("not installed") << QByteArray("unknown ok not-installed") << false << true;
    QTest::newRow("unknown to dpkg") << QByteArray() << false << true;
}

// A package that dpkg does not hold whole is missing and is installed, with the whole ones left
// alone; apt-get runs through sudo unless the script runs as root.
void TestScripts::installDepsInstallsWhatIsNotWhole()
{
    QFETCH(QByteArray, status);
    QFETCH(bool, asRoot);
    QFETCH(bool, installed);

    ScriptSandbox sandbox;
    sandbox.copyScript(QStringLiteral("install-deps"));
    sandbox.setStatus(QStringLiteral("whole"), "install ok installed");
    if (!status.isEmpty())
        sandbox.setStatus(QStringLiteral("probe"), status);
    QVERIFY(sandbox.isValid());

    const int exitCode = sandbox.run(QStringLiteral("install-deps"), {QStringLiteral("whole"), QStringLiteral("probe")},
                                     QString(), asRoot);
    QVERIFY2(exitCode == 0, sandbox.output().constData());
    const QStringList expected = installed ? QStringList{QStringLiteral("apt-get update"),
                                                         QStringLiteral("apt-get install -y --no-install-recommends probe")}
                                           : QStringList();
    QCOMPARE(sandbox.callsOf(QStringLiteral("apt-get")), expected);
    QCOMPARE(sandbox.callsOf(QStringLiteral("sudo")).size(), asRoot ? 0 : expected.size());
}

QTEST_GUILESS_MAIN(TestScripts)

#include "tst_scripts.moc"
