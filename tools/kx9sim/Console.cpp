/*
 * Each line goes to stdout or stderr in the local 8-bit encoding, newline appended, as one fwrite
 * followed by a flush.
 */
#include "Console.h"

#include <cstdio>

namespace {

void print(std::FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

}

namespace Console {

void out(const QString &line)
{
    print(stdout, line);
}

void err(const QString &line)
{
    print(stderr, line);
}

}
