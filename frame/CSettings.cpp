#include "CSettings.h"

#include <QMetaObject>
#include <QMetaProperty>

#include <new>

CSettings::CSettings(QObject *parent)
    : QSettings(parent)
{
}

CSettings::~CSettings() = default;

QVariant CSettings::readValue(QSettings *settings, const QString &key, const QVariant &defaultValue)
{
    try {
        return settings->value(key, defaultValue);
    } catch (const std::bad_alloc &) {
        return defaultValue;
    }
}

namespace {

bool isInstanceOf(const QMetaObject *metaObject, QObject *object)
{
    return metaObject && object && object->qt_metacast(metaObject->className());
}

// Visits the stored properties that the class itself declares, in declaration order, with the
// group open around them.
template<typename Visit>
void visitStoredProperties(QSettings *settings, const QString &group,
                           const QMetaObject *metaObject, QObject *object, Visit visit)
{
    if (!settings || !isInstanceOf(metaObject, object))
        return;
    const bool grouped = !group.isEmpty();
    if (grouped)
        settings->beginGroup(group);
    for (int i = metaObject->propertyOffset(); i < metaObject->propertyCount(); ++i) {
        const QMetaProperty property = metaObject->property(i);
        // Without an object only the declared attribute is looked at, never a STORED function.
        if (property.isStored())
            visit(property, QString::fromLatin1(property.name()));
    }
    if (grouped)
        settings->endGroup();
}

} // namespace

void CSettings::readProperties(QSettings *settings, const QString &group,
                               const QMetaObject *metaObject, QObject *object)
{
    visitStoredProperties(settings, group, metaObject, object,
                          [settings, object](const QMetaProperty &property, const QString &key) {
                              const QVariant current = property.read(object);
                              const QVariant stored = readValue(settings, key, current);
                              // A damaged entry reads back invalid, and the toolkit's property
                              // write would turn that into a reset or default-constructed value.
                              if (stored.isValid() || property.userType() == QMetaType::QVariant)
                                  property.write(object, stored);
                          });
}

void CSettings::writeProperties(QSettings *settings, const QString &group,
                                const QMetaObject *metaObject, QObject *object)
{
    visitStoredProperties(settings, group, metaObject, object,
                          [settings, object](const QMetaProperty &property, const QString &key) {
                              settings->setValue(key, property.read(object));
                          });
}
