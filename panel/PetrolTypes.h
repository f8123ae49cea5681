#ifndef PETROLTYPES_H
#define PETROLTYPES_H

#include <QString>
#include <QStringList>

// The names of the fuel type codes 0..7, indexed by code; entry 0 (no fuel) is empty. The codes
// are the sign's own: a line's type register receives them unchanged. Codes 6 and 7 are winter
// diesel, and the sign blinks the snowflake of code 7 lines. Built before main, never changed.
// Look names up with value(), so that a code outside the table simply has no name.
extern const QStringList petrolTypeNames;

// What a line is called: its own name, else the name of its fuel type; empty for an unused line.
QString petrolCaption(const QString &ownName, int type);

#endif // PETROLTYPES_H
