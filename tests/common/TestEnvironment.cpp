/*
 * Points XDG_CONFIG_HOME and TMPDIR at "config" and "tmp" folders inside a private temporary
 * folder while the object lives, and restores the values saved at construction when it is
 * destroyed.
 */
#include "TestEnvironment.h"

#include <QDir>

TestEnvironment::TestEnvironment()
    : m_savedConfig(qgetenv("XDG_CONFIG_HOME"))
    , m_savedTemp(qgetenv("TMPDIR"))
{
    // Both folders are made before the variables name them.
    QDir root(m_root.path());
    root.mkpath(QStringLiteral("config"));
    root.mkpath(QStringLiteral("tmp"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir()));
    qputenv("TMPDIR", QFile::encodeName(tempDir()));
}

static void restoreVariable(const char *name, const QByteArray &saved)
{
    // qgetenv gives a null array for an unset variable but an empty one for an empty value, so an
    // unset variable comes back unset.
    if (saved.isNull())
        qunsetenv(name);
    else
        qputenv(name, saved);
}

TestEnvironment::~TestEnvironment()
{
    restoreVariable("XDG_CONFIG_HOME", m_savedConfig);
    restoreVariable("TMPDIR", m_savedTemp);
}

QString TestEnvironment::path() const
{
    return m_root.path();
}

QString TestEnvironment::configDir() const
{
    return m_root.filePath(QStringLiteral("config"));
}

QString TestEnvironment::tempDir() const
{
    return m_root.filePath(QStringLiteral("tmp"));
}

QString TestEnvironment::settingsFile() const
{
    return configDir() + QStringLiteral("/Omnar/Quvra.conf");
}
