#include "CSettings.h"

#include "CStoreSnapshot.h"
#include "StoreFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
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
bool isParsableFile(const QString &fileName)
{
    QSettings store(fileName, QSettings::IniFormat);
    return isParsable(&store);
}

// The file of a store. The toolkit fixes its folders at their first use, and so may this.
QString storeFile(QSettings::Format format, const QString &organization, const QString &application)
{
    static QHash<QString, QString> files;
    const QString key = QString::number(format) + QLatin1Char('/') + organization + QLatin1Char('/') + application;
    auto known = files.constFind(key);
    if (known == files.constEnd())
        known = files.insert(key, QSettings(format, QSettings::UserScope, organization, application).fileName());
    return *known;
}

// Keeps the values of a store that cannot be had in this process only: nothing is read, and
// every write-back is refused before the file is touched.
bool readNothing(QIODevice &, QSettings::SettingsMap &)
{
    return true;
}

bool writeNothing(QIODevice &, const QSettings::SettingsMap &)
{
    return false;
}

QSettings::Format unsavedFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("unsaved"), readNothing,
                                                                      writeNothing);
    return format;
}

void warnNotSaved(const QString &fileName, const CStoreSnapshot &previous, const QString &reason, bool restored)
{
    const char *outcome = !restored ? "what it holds now is cut short"
            : previous.hadStore() ? "it keeps its previous content" : "no store was made";
    qWarning("Settings store %s could not be saved (%s); %s", qUtf8Printable(fileName), qUtf8Printable(reason),
             outcome);
}

// The toolkit renames its new file over the store without seeing that the last write of its
// buffer failed (a full disk), and so may put a file cut short in the place of a whole one; it
// cannot check the file either, since it believes that it holds what it wrote. Hence the
// previous store is kept under a second name around every write-back (see CStoreSnapshot for why
// that way), and a new file that is not whole gives way to it again.
// A settings object of its own writes what is pending, which every object of the file shares, as
// it is made: its status is this save's alone (an object keeps the first error that it ever met),
// and its keys are those of the file, without the fallback files and outside any group. Then
// toolkitSave lets the object that asked for the write-back finish it; it has nothing left to
// write unless the toolkit refused.
template<typename Save>
void saveChecked(const QString &fileName, bool reportRefusal, Save toolkitSave)
{
    CStoreSnapshot previous(fileName);
    try {
        QSettings writer(fileName, QSettings::IniFormat);
        const bool refused = writer.status() == QSettings::AccessError;
        // Counted before the object's own write-back, which re-reads a file that is empty now, and
        // only where something was written or is still to be: counting parses the whole file.
        const int keyCount = refused || previous.isReplaced() ? writer.allKeys().size() : -1;
        toolkitSave();
        if (previous.isReplaced() && keyCount >= 0) {
            if (isWholeIniFile(previous.file(), keyCount))
                return;
            // Before the way back frees the room that the cut file takes.
            const QString reason = writeFailureReason(previous.file());
            warnNotSaved(fileName, previous, reason, previous.restore());
        } else if (refused && reportRefusal) {
            warnNotSaved(fileName, previous, writeFailureReason(previous.file()), true);
        }
    } catch (const std::bad_alloc &) {
        // A store that cannot be parsed fails every write-back; a CSettings never opens one of its
        // own, and what throws here would otherwise have thrown out of the event loop or out of
        // a destructor.
    }
}

bool isIniFormat(QSettings::Format format)
{
    return format == QSettings::NativeFormat || format == QSettings::IniFormat;
}

} // namespace

CSettings::CSettings(QObject *parent)
    : CSettings(usableStore(), parent)
{
}

CSettings::CSettings(const Store &store, QObject *parent)
    : QSettings(store.format, QSettings::UserScope, store.organization, store.application, parent)
{
}

// The write-back that this object still owes is made now, through event(), where it is checked:
// the toolkit's destructor would make it unchecked. (Once the application object has begun to
// end, it has dropped the posted events, and the toolkit's destructor writes after all.)
CSettings::~CSettings()
{
    QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest);
}

bool CSettings::event(QEvent *event)
{
    if (event->type() != QEvent::UpdateRequest || !isIniFormat(format()))
        return QSettings::event(event);
    saveChecked(fileName(), true, [this, event] { QSettings::event(event); });
    return true;
}

// What the constructor without a store does for the toolkit's own: native format, user scope, the
// organisation name or else its domain, the application name.
CSettings::Store CSettings::usableStore()
{
    const Store native = {defaultFormat(),
                          QCoreApplication::organizationName().isEmpty() ? QCoreApplication::organizationDomain()
                                                                         : QCoreApplication::organizationName(),
                          QCoreApplication::applicationName()};
    if (!isIniFormat(native.format))
        return native;
    const QString file = storeFile(native.format, native.organization, native.application);
    finishSaves(file);
    const Store store = parsableStore(native, file);
    if (store.application != native.application && isIniFormat(store.format))
        finishSaves(storeFile(store.format, store.organization, store.application));
    return store;
}

// What an earlier save left unfinished is finished before anything opens the store: one that a
// crash cut short, and one that the toolkit refused, which stays pending and which opening the
// store again retries; here, where its result is checked. Its refusal has been reported already.
void CSettings::finishSaves(const QString &file)
{
    CStoreSnapshot::settleLeftOver(file);
    saveChecked(file, false, [] {});
}

CSettings::Store CSettings::freshStoreBeside(const Store &native)
{
    return {native.format, native.organization, native.application + QStringLiteral(".fresh")};
}

CSettings::Store CSettings::parsableStore(const Store &native, const QString &file)
{
    // The stores found stuck, with what each was then, so that each is parsed and reported once.
    static QHash<QString, QPair<QString, Store>> stuck;
    const QFileInfo info(file);
    const QString identity = QString::number(info.size()) + QLatin1Char('@')
            + QString::number(info.lastModified().toMSecsSinceEpoch());
    const auto found = stuck.constFind(file);
    if (found != stuck.constEnd() && found->first == identity)
        return found->second;

    if (isParsableFile(file))
        return native;
    QString error;
    const QString aside = moveToFreeName(savedFile(file), QStringLiteral(".damaged"), &error);
    if (aside.isEmpty()) {
        const Store replacement = storeBesideDamaged(native, file, error);
        stuck.insert(file, qMakePair(identity, replacement));
        return replacement;
    }
    // Drops what the toolkit still holds of the damaged file.
    QSettings(file, QSettings::IniFormat).sync();
    takeOverFreshStore(native, file, aside);
    return native;
}

// The values that an earlier start kept beside the damaged file, when it could not be moved, are
// the latest that the operator saved: they become the store's, in the name that the damaged file
// has just freed.
void CSettings::takeOverFreshStore(const Store &native, const QString &file, const QString &aside)
{
    const Store fresh = freshStoreBeside(native);
    const QString freshFile = storeFile(fresh.format, fresh.organization, fresh.application);
    QString error;
    // Only a regular file can be a store that this program kept; a folder, for one, must not take
    // the store's name.
    if (!isRegularFile(freshFile) || !isParsableFile(freshFile)) {
        qWarning("Settings store %s cannot be parsed; kept it as %s and starting with a fresh store",
                 qUtf8Printable(file), qUtf8Printable(aside));
    } else if (moveIfFree(freshFile, savedFile(file), &error)) {
        qWarning("Settings store %s cannot be parsed; kept it as %s and going on with the settings kept in %s",
                 qUtf8Printable(file), qUtf8Printable(aside), qUtf8Printable(freshFile));
    } else {
        qWarning("Settings store %s cannot be parsed; kept it as %s and starting with a fresh store: the settings "
                 "kept in %s could not be moved in (%s) and stay there",
                 qUtf8Printable(file), qUtf8Printable(aside), qUtf8Printable(freshFile), qUtf8Printable(error));
    }
}

// The damaged file stays where it is and is never opened again in this process.
CSettings::Store CSettings::storeBesideDamaged(const Store &native, const QString &damaged, const QString &error)
{
    const Store fresh = freshStoreBeside(native);
    const QString freshFile = storeFile(fresh.format, fresh.organization, fresh.application);
    const bool usable = isParsableFile(freshFile);
    if (usable && QSettings(freshFile, QSettings::IniFormat).isWritable()) {
        qWarning("Settings store %s cannot be parsed, and moving it aside failed (%s); keeping the settings in %s",
                 qUtf8Printable(damaged), qUtf8Printable(error), qUtf8Printable(freshFile));
        return fresh;
    }
    qWarning("Settings store %s cannot be parsed, and moving it aside failed (%s), and %s cannot be %s: "
             "nothing can be saved",
             qUtf8Printable(damaged), qUtf8Printable(error), qUtf8Printable(freshFile),
             usable ? "written" : "parsed");
    if (usable)
        return fresh;
    return {unsavedFormat(), native.organization, native.application};
}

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
