#ifndef STOREFILES_H
#define STOREFILES_H

#include <QString>

// File operations on a settings store that neither replace nor delete anything in their way.

// "<file><suffix>", then "<file><suffix>.1", "<file><suffix>.2", ...: the name that index gives.
QString numberedName(const QString &file, const QString &suffix, int index);

// Moves file to the first of its numbered names that nothing has taken, and returns that name;
// empty, with the system's reason in error, when it cannot be moved at all.
QString moveToFreeName(const QString &file, const QString &suffix, QString *error);

// Whether file is a regular file itself, not a link to one or anything else.
bool isRegularFile(const QString &file);

// Moves from to the name to, unless something has that name; false, with the system's reason in
// error, when it cannot be moved.
bool moveIfFree(const QString &from, const QString &to, QString *error);

// The file that the toolkit's save puts in the place of file: a symbolic link is followed to its
// end, as the toolkit follows it, also when nothing is there yet. The link itself is the
// operator's own and is never replaced.
QString savedFile(const QString &file);

// Whether the INI file that the toolkit wrote for keyCount keys holds all of them. It writes one
// line per key, each group's header on a line of its own, a line end after every line and
// nothing else: a file cut short ends inside a line or lacks a key line.
bool isWholeIniFile(const QString &file, int keyCount);

// Whether the INI file that the toolkit wrote holds less than the one that it wrote before it: it
// ends inside a line, or has fewer key lines. A file that cannot be read holds nothing.
bool holdsLessThan(const QString &file, const QString &before);

// Why a file of the size of file's present one cannot be written in file's place: the error that
// the system gives to the same writes, or to making file's folder where it is missing, or a text
// that says there was none.
QString writeFailureReason(const QString &file);

#endif
