#ifndef TESTENVIRONMENT_H
#define TESTENVIRONMENT_H

#include <QTemporaryDir>
#include <QString>

// Points the settings store and the temp folder of this process (and of the processes it starts)
// at a private temporary folder, so that no test touches the user's own settings or sockets.
// Create it before the first QSettings or QLocalServer is made.
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();

    QString path() const;
    QString configDir() const;
    QString tempDir() const;
    // The INI file that the native settings store of "Omnar"/"Quvra" uses.
    QString settingsFile() const;

private:
    QTemporaryDir m_root;
    QByteArray m_savedConfig;
    QByteArray m_savedTemp;
};

#endif
