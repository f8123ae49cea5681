/*
 * Fills the fuel name table once, before main, and names a line by its own name, else by its
 * type's entry.
 */
#include "PetrolTypes.h"

static QStringList initPetrolTypeNames()
{
    QStringList names;
    names << QString()
          << QStringLiteral("Бензин АИ-80")
          << QStringLiteral("Бензин АИ-92")
          << QStringLiteral("Бензин АИ-95")
          << QStringLiteral("Бензин АИ-98")
          << QStringLiteral("Дизельное Топливо")
          << QStringLiteral("Дизельное Зимнее")
          << QStringLiteral("Дизельное Зим. Мигает");
    return names;
}

const QStringList petrolTypeNames = initPetrolTypeNames();

QString petrolCaption(const QString &ownName, int type)
{
    // value() returns an empty string for a code outside the table, so type 9 with no own name
    // gives an empty caption.
    return ownName.isEmpty() ? petrolTypeNames.value(type) : ownName;
}
