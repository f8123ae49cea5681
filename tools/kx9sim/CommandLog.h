#ifndef COMMANDLOG_H
#define COMMANDLOG_H

#include <QFile>
#include <QJsonObject>

// One JSON object per line, each line written whole with one write, so that a reader never
// sees half a line. The file is opened for appending: a reader may truncate it at any time
// and the next line lands at its new end.
class CommandLog
{
public:
    bool open(const QString &path, QString &error);
    void write(const QJsonObject &entry);

private:
    QFile m_file;
};

#endif
