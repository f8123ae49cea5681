#ifndef KX9SIMPROCESS_H
#define KX9SIMPROCESS_H

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// Runs the kx9sim controller simulator for one test. start() passes
// "--tcp-port 0 --udp-port 0 --log <temporary file>" followed by the given arguments (a later
// option overrides an earlier one) and waits until the simulator is ready. Its output goes to
// files, never to a pipe that a busy test might not drain. The destructor stops it.
class Kx9SimProcess
{
public:
    Kx9SimProcess();
    ~Kx9SimProcess();

    Kx9SimProcess(const Kx9SimProcess &) = delete;
    Kx9SimProcess &operator=(const Kx9SimProcess &) = delete;

    static QString program();

    bool start(const QStringList &args = {});
    // SIGTERM, then a kill when it has not ended within a second.
    void stop();
    bool isRunning() const;
    qint64 processId() const { return m_process.processId(); }

    quint16 tcpPort() const { return m_tcpPort; }
    quint16 udpPort() const { return m_udpPort; }
    QString logPath() const { return m_logPath; }

    // The JSON log, read anew: one object per frame the simulator received, in order.
    QList<QJsonObject> commands() const;
    void clearLog();

    // Everything the simulator printed so far: the endpoint lines, then one line per command.
    QString output() const;
    QString errorOutput() const;
    // Valid once it has ended (after stop()).
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }

private:
    void readEndpoints();

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_logPath;
    quint16 m_tcpPort = 0;
    quint16 m_udpPort = 0;
};

#endif
