/*
 * Appends JSON objects to a file, one compact object per line; entries are dropped silently until
 * open() succeeds.
 */
#include "CommandLog.h"

#include <QJsonDocument>

bool CommandLog::open(const QString &path, QString &error)
{
    m_file.setFileName(path);
    // Unbuffered hands each entry straight to the file instead of holding it in a Qt buffer.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Truncate | QIODevice::Unbuffered)) {
        error = QStringLiteral("cannot open the log %1: %2").arg(path, m_file.errorString());
        return false;
    }
    return true;
}

void CommandLog::write(const QJsonObject &entry)
{
    if (m_file.isOpen())
        m_file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
}
