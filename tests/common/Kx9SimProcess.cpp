/*
 * Starts the kx9sim simulator with its standard output and error sent to files in a temporary
 * folder, waits until the output holds the ready line, then reads the TCP and UDP ports that it
 * printed. Every query (output, errorOutput, commands) reads its file again, so a test sees what
 * the simulator has written up to the moment of the call. commands() reads the log path that
 * start() chose. stop() returns at once when nothing runs, so the destructor can call it after a
 * test already has.
 */
#include "Kx9SimProcess.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

namespace {

const int StartTimeoutMs = 5000;

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(file.readAll());
}

}

Kx9SimProcess::Kx9SimProcess()
{
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("stdout.txt")));
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("stderr.txt")));
}

Kx9SimProcess::~Kx9SimProcess()
{
    stop();
}

QString Kx9SimProcess::program()
{
    return QStringLiteral(QUVRA_BINARY_DIR "/tools/kx9sim/kx9sim");
}

bool Kx9SimProcess::start(const QStringList &args)
{
    // Reset so that a failed start, or output naming only one endpoint, keeps no port from an
    // earlier run.
    m_tcpPort = m_udpPort = 0;
    const QString defaultLog = m_dir.filePath(QStringLiteral("commands.jsonl"));
    // The last --log is the one the simulator honours; e.g. args {"--log", "/x.jsonl"} gives
    // /x.jsonl, while a trailing --log with no value keeps the default.
    const int logOption = args.lastIndexOf(QStringLiteral("--log"));
    m_logPath = logOption >= 0 && logOption + 1 < args.size() ? args.at(logOption + 1) : defaultLog;
    const QStringList defaults { QStringLiteral("--tcp-port"), QStringLiteral("0"), QStringLiteral("--udp-port"),
                                 QStringLiteral("0"), QStringLiteral("--log"), defaultLog };
    // The defaults come first so that the caller's options follow them and override them.
    m_process.start(program(), defaults + args);
    if (!m_process.waitForStarted(StartTimeoutMs)) {
        qWarning("kx9sim did not start: %s", qPrintable(m_process.errorString()));
        return false;
    }
    const bool ready = QTest::qWaitFor(
        [this] {
            // Also ends the wait as soon as the simulator exits, instead of running out the whole
            // timeout.
            return output().contains(QLatin1String("kx9sim: ready\n")) || m_process.state() != QProcess::Running;
        },
        StartTimeoutMs);
    // The ready line is checked again because the wait may have ended on the process stopping.
    if (!ready || !output().contains(QLatin1String("kx9sim: ready\n"))) {
        qWarning("kx9sim is not ready: %s", qPrintable(errorOutput()));
        stop();
        return false;
    }
    readEndpoints();
    return true;
}

void Kx9SimProcess::readEndpoints()
{
    static const QRegularExpression endpoint(QStringLiteral("^kx9sim: (tcp|udp) 127\\.0\\.0\\.1:(\\d+)$"),
                                             QRegularExpression::MultilineOption);
    auto match = endpoint.globalMatch(output());
    while (match.hasNext()) {
        const QRegularExpressionMatch line = match.next();
        const quint16 port = line.captured(2).toUShort();
        if (line.captured(1) == QLatin1String("tcp"))
            m_tcpPort = port;
        else
            m_udpPort = port;
    }
}

void Kx9SimProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // One second for SIGTERM, then one more after the kill.
    if (!m_process.waitForFinished(1000)) {
        qWarning("kx9sim did not stop on SIGTERM");
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

bool Kx9SimProcess::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

QList<QJsonObject> Kx9SimProcess::commands() const
{
    QList<QJsonObject> commands;
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadOnly))
        return commands;
    const QByteArray content = file.readAll();
    // A line still being written has no newline yet.
    const QList<QByteArray> lines = content.left(content.lastIndexOf('\n') + 1).split('\n');
    for (const QByteArray &line : lines) {
        // A line that is not a JSON object still yields an empty object, so positions in the list
        // match lines in the log.
        if (!line.isEmpty())
            commands << QJsonDocument::fromJson(line).object();
    }
    return commands;
}

void Kx9SimProcess::clearLog()
{
    // Empties the log without removing it, so a later commands() returns only frames logged after
    // this call.
    QFile::resize(m_logPath, 0);
}

QString Kx9SimProcess::output() const
{
    return readText(m_dir.filePath(QStringLiteral("stdout.txt")));
}

QString Kx9SimProcess::errorOutput() const
{
    return readText(m_dir.filePath(QStringLiteral("stderr.txt")));
}
