#ifndef PROGRAMRUN_H
#define PROGRAMRUN_H

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The program on the store under root/config, with a temp and a runtime folder of its own and its
// error output in a file: a file, not a pipe, since the program warns about each damaged value and
// must never block on it. A run that is still going when the test returns is killed.
class ProgramRun
{
public:
    explicit ProgramRun(const QString &root);
    ~ProgramRun();

    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    QString configDir() const;
    QString tempDir() const;
    // The INI file of the program's settings store.
    QString settingsFile() const;

    // On the offscreen platform, unless the variables given choose another; outside the session of
    // the user's desktop, unless they name a session manager; with the signals that it watches at
    // their default actions. A starter (a program and its arguments, such as nohup) starts the
    // program in its place.
    bool start(const QProcessEnvironment &platform = QProcessEnvironment(), const QStringList &starter = QStringList());

    QProcess &process() { return m_process; }
    QByteArray errors() const;

    // Every finding of a sanitizer starts with "ERROR:"; its warnings (such as a refused
    // allocation, which the toolkit turns into std::bad_alloc) are no finding.
    bool hasSanitizerFinding() const;

private:
    QString errorFile() const;

    QString m_root;
    QProcess m_process;
};

#endif
