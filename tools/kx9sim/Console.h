#ifndef CONSOLE_H
#define CONSOLE_H

#include <QString>

// Whole lines, flushed at once: a test reading the output through a pipe or a file sees each
// line as soon as it is printed.
namespace Console {

void out(const QString &line);
void err(const QString &line);

}

#endif
