#ifndef PROCESSMEMORY_H
#define PROCESSMEMORY_H

#include <QFile>
#include <QRegularExpression>

// The peak resident set size of this process in kB (VmHWM), 0 when the system does not tell.
inline qint64 peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    static const QRegularExpression peak(QStringLiteral("^VmHWM:\\s+(\\d+) kB$"), QRegularExpression::MultilineOption);
    return peak.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

#endif
