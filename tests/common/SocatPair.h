#ifndef SOCATPAIR_H
#define SOCATPAIR_H

#include <QProcess>
#include <QTemporaryDir>

// A pair of connected ptys made by socat in a temporary folder: the program opens one end,
// the simulator the other. stop() ends socat, and with it both ends of the line.
class SocatPair
{
public:
    SocatPair();
    ~SocatPair();

    SocatPair(const SocatPair &) = delete;
    SocatPair &operator=(const SocatPair &) = delete;

    // Waits until socat has made both ptys and their links exist.
    bool start();
    void stop();
    bool isRunning() const;

    QString programEnd() const;
    QString simulatorEnd() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

#endif
