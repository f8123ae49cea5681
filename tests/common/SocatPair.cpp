/*
 * Starts socat with two raw pty ends linked as a and b in a temporary folder, and waits until its
 * error output reports two ptys and both links exist. stop() terminates socat and kills it when it
 * has not ended after a second; the destructor calls stop().
 */
#include "SocatPair.h"

#include <QFileInfo>
#include <QTest>

namespace {

const int StartTimeoutMs = 5000;

}

SocatPair::SocatPair() = default;

SocatPair::~SocatPair()
{
    stop();
}

bool SocatPair::start()
{
    // raw with echo off, so bytes pass through unchanged in both directions.
    const auto end = [](const QString &link) { return QStringLiteral("pty,raw,echo=0,link=") + link; };
    // -d -d makes socat log a "PTY is" line for each pty, which start counts.
    m_process.start(QStringLiteral("socat"),
                    { QStringLiteral("-d"), QStringLiteral("-d"), end(programEnd()), end(simulatorEnd()) });
    if (!m_process.waitForStarted(StartTimeoutMs)) {
        qWarning("socat did not start: %s", qPrintable(m_process.errorString()));
        return false;
    }
    QByteArray log;
    const bool ready = QTest::qWaitFor(
        [&] {
            // The error output is gathered across polls, since the two lines may arrive in several
            // reads.
            log += m_process.readAllStandardError();
            return (log.count("PTY is") == 2 && QFileInfo::exists(programEnd()) && QFileInfo::exists(simulatorEnd()))
                || m_process.state() != QProcess::Running;
        },
        StartTimeoutMs);
    // A socat that has exited fails the start even if its links were seen.
    if (!ready || m_process.state() != QProcess::Running) {
        qWarning("socat made no pty pair: %s", log.constData());
        stop();
        return false;
    }
    return true;
}

void SocatPair::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(1000)) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

bool SocatPair::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

QString SocatPair::programEnd() const
{
    return m_dir.filePath(QStringLiteral("a"));
}

QString SocatPair::simulatorEnd() const
{
    return m_dir.filePath(QStringLiteral("b"));
}
