#ifndef NAMESINTHEWAY_H
#define NAMESINTHEWAY_H

#include <QString>

// What may already have a name that the program wants for a file of its own; whatever it is,
// the program must leave it as it is.
enum class InTheWay {
    Nothing,
    OlderCopy,
    Folder,
    ReadOnlyFile,
    DanglingLink
};

// Puts it at name; false when it cannot be made.
bool putInTheWay(InTheWay what, const QString &name);
// Whether name still holds it, unchanged.
bool isStillInTheWay(InTheWay what, const QString &name);
// Removes whatever is at name.
void clearName(const QString &name);

#endif
