#ifndef SIMULATORPROCESS_H
#define SIMULATORPROCESS_H

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// kx9sim for a benchmark run: free loopback ports, no command log, its output in a file so that a
// full pipe can never hold it up.
class SimulatorProcess
{
public:
    explicit SimulatorProcess(const QString &program);
    ~SimulatorProcess();

    bool start(const QStringList &args = {});
    void stop();

    quint16 tcpPort() const { return m_tcpPort; }
    quint16 udpPort() const { return m_udpPort; }

private:
    QString m_program;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_tcpPort = 0;
    quint16 m_udpPort = 0;
};

#endif
