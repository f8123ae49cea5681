#include "CSettings.h"

#include <QFile>
#include <QMetaObject>
#include <QMetaProperty>

#include <new>

namespace {

// The toolkit parses a store lazily: a read parses the group that it looks in, but writing any
// change back parses the whole file first, to merge the change into it. A value that cannot be
// parsed (a stored list whose count cannot be allocated throws std::bad_alloc) therefore fails
// every write-back, whether at sync(), on destruction or from the deferred update event, which
// then escapes the event loop. A failed write-back also stays pending in the file's state, which
// all settings objects of the process share, so that even making the next one throws.
bool isParsable(QSettings *store)
{
    try {
        store->allKeys();
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// Only the file that this program writes is looked at, not the fallback files of its
// organisation or of the system, which no write-back parses.
void setAsideIfUnparsable(const QString &fileName)
{
    QSettings store(fileName, QSettings::IniFormat);
    if (isParsable(&store))
        return;
    const QString copy = fileName + QStringLiteral(".damaged");
    QFile::remove(copy);
    QFile file(fileName);
    if (!file.rename(copy)) {
        qWarning("Settings store %s cannot be parsed, and moving it to %s failed: %s", qUtf8Printable(fileName),
                 qUtf8Printable(copy), qUtf8Printable(file.errorString()));
        return;
    }
    // Drops what the toolkit still holds of the damaged file.
    store.sync();
    qWarning("Settings store %s cannot be parsed; kept it as %s and starting with a fresh store",
             qUtf8Printable(fileName), qUtf8Printable(copy));
}

} // namespace

CSettings::CSettings(QObject *parent)
    : QSettings(parent)
{
    setAsideIfUnparsable(fileName());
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
