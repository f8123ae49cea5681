/*
 * Starts the simulator as a child process with both ports set to 0, its standard output going to a
 * file in a private temporary directory and its standard error discarded. start() reads that file
 * until the ready line appears, then takes the bound ports from the endpoint lines. stop() asks
 * the child to end and kills it if it is still running after two seconds. The destructor calls
 * stop().
 */
#include "SimulatorProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

SimulatorProcess::SimulatorProcess(const QString &program)
    : m_program(program)
{
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("stdout.txt")));
    m_process.setStandardErrorFile(QProcess::nullDevice());
}

SimulatorProcess::~SimulatorProcess()
{
    stop();
}

bool SimulatorProcess::start(const QStringList &args)
{
    m_process.start(m_program, QStringList{QStringLiteral("--tcp-port"), QStringLiteral("0"),
                                           QStringLiteral("--udp-port"), QStringLiteral("0")} + args);
    if (!m_process.waitForStarted(5000))
        return false;

    QFile output(m_dir.filePath(QStringLiteral("stdout.txt")));
    QString text;
    QDeadlineTimer deadline(5000);
    while (!text.contains(QLatin1String("kx9sim: ready\n"))) {
        if (deadline.hasExpired() || m_process.state() != QProcess::Running)
            return false;
        QThread::msleep(5);
        // The file may not exist yet at the first poll, so opening is retried; once it is open,
        // each readAll continues where the last one stopped.
        if (output.isOpen() || output.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(output.readAll());
    }
    static const QRegularExpression endpoint(QStringLiteral("^kx9sim: (tcp|udp) 127\\.0\\.0\\.1:(\\d+)$"),
                                             QRegularExpression::MultilineOption);
    auto match = endpoint.globalMatch(text);
    while (match.hasNext()) {
        const QRegularExpressionMatch line = match.next();
        (line.captured(1) == QLatin1String("tcp") ? m_tcpPort : m_udpPort) = line.captured(2).toUShort();
    }
    return true;
}

void SimulatorProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(2000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}
