#ifndef OUTPUTLINES_H
#define OUTPUTLINES_H

#include <QString>
#include <QStringList>

#include <algorithm>

// How many lines of a program's output hold every one of the texts.
inline int linesWith(const QString &output, const QStringList &texts)
{
    const QStringList lines = output.split(QLatin1Char('\n'));
    return int(std::count_if(lines.begin(), lines.end(), [&texts](const QString &line) {
        return std::all_of(texts.begin(), texts.end(), [&line](const QString &text) { return line.contains(text); });
    }));
}

inline int linesWith(const QByteArray &output, const QStringList &texts)
{
    return linesWith(QString::fromLocal8Bit(output), texts);
}

#endif
