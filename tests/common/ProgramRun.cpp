/*
 * Runs the program below a root folder: config, tmp and runtime folders under root, an environment
 * that points the program at them, and standard error written to root/stderr, which errors() and
 * hasSanitizerFinding() read back. The command goes through env so that signals are reset before
 * any starter and the program run. The destructor kills a run that is still going.
 */
#include "ProgramRun.h"

#include "FileContents.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

const int processTimeoutMs = 30000;

} // namespace

ProgramRun::ProgramRun(const QString &root) : m_root(root) {}

ProgramRun::~ProgramRun()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(processTimeoutMs);
    }
}

QString ProgramRun::configDir() const
{
    return m_root + QStringLiteral("/config");
}

QString ProgramRun::tempDir() const
{
    return m_root + QStringLiteral("/tmp");
}

QString ProgramRun::settingsFile() const
{
    return configDir() + QStringLiteral("/Omnar/Quvra.conf");
}

bool ProgramRun::start(const QProcessEnvironment &platform, const QStringList &starter)
{
    const QString runtimeDir = m_root + QStringLiteral("/runtime");
    // The runtime folder is made owner-only (0700), as XDG_RUNTIME_DIR requires; start fails when
    // any of the folders cannot be made.
    if (!QDir().mkpath(tempDir()) || !QDir().mkpath(runtimeDir)
        || !QFile::setPermissions(runtimeDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir());
    environment.insert(QStringLiteral("TMPDIR"), tempDir());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Removed before the caller's variables are inserted, so that those can set a session manager
    // or another platform again.
    environment.remove(QStringLiteral("SESSION_MANAGER"));
    environment.insert(platform);
    m_process.setProcessEnvironment(environment);
    // The program leaves a signal ignored that it inherits ignored: it starts with the ones that it
    // watches at their default actions, as from a terminal, whatever the test runner left this
    // process, and the starter may ignore them again.
    const QStringList command = QStringList{QStringLiteral("env"), QStringLiteral("--default-signal=HUP,INT,TERM")}
            + starter + QStringList(QStringLiteral(QUVRA_PROGRAM));
    m_process.setProgram(command.first());
    m_process.setArguments(command.mid(1));
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(errorFile());
    m_process.start();
    return m_process.waitForStarted(processTimeoutMs);
}

QByteArray ProgramRun::errors() const
{
    return readFile(errorFile());
}

bool ProgramRun::hasSanitizerFinding() const
{
    // Matches lines such as "ERROR: AddressSanitizer" and the undefined-behaviour checker's
    // "runtime error".
    static const QRegularExpression finding(QStringLiteral("ERROR: \\w*Sanitizer|runtime error"));
    return finding.match(QString::fromLocal8Bit(errors())).hasMatch();
}

QString ProgramRun::errorFile() const
{
    return m_root + QStringLiteral("/stderr");
}
