#ifndef CSETTINGS_H
#define CSETTINGS_H

#include <QSettings>

// The program's settings store: the toolkit's native format in user scope, addressed by the
// organisation and application names of the running application.
// - A store file that the toolkit cannot parse is moved aside, when an object is made, to the first
//   free name of "<file>.damaged", "<file>.damaged.1", ..., with one warning, so that the program
//   goes on with a fresh store that it can write. When it cannot be moved at all, the objects keep
//   their values in a fresh store beside it, "<application>.fresh.conf", and when even that cannot be
//   read or written, the warning says that nothing can be saved. Once the damaged file can be moved
//   (at a later start), the values kept beside it become the store's.
// - Each write-back of an object is checked: the store on the disk is then either the new one,
//   whole, or the previous one, whole; a save that could not be made leaves the previous store and
//   one warning that names the file and the reason, the system's own. A save that a crash cut short
//   is taken back before the store is next opened (see CStoreSnapshot).
// - A store that is a symbolic link is the operator's own: it is written, checked, put back and
//   moved aside at the link's end, where the toolkit writes, and the link stays.
class CSettings : public QSettings
{
    Q_OBJECT

public:
    explicit CSettings(QObject *parent = nullptr);
    ~CSettings() override;

    // Copy the STORED properties that the class of metaObject declares itself (not those of its
    // bases) between object and settings, under group (none when empty). An object that is not
    // of that class or a derived one is left alone.
    static void readProperties(QSettings *settings, const QString &group,
                               const QMetaObject *metaObject, QObject *object);
    static void writeProperties(QSettings *settings, const QString &group,
                                const QMetaObject *metaObject, QObject *object);

    // The stored value of key, or defaultValue. The toolkit parses a group of the store at its
    // first read and throws std::bad_alloc on a stored container whose count it cannot allocate
    // (a damaged or hand-made store); such a group is as good as missing. A CSettings has set
    // such a file of its own aside already; this covers any other settings object and the
    // fallback files.
    static QVariant readValue(QSettings *settings, const QString &key, const QVariant &defaultValue);

protected:
    // The toolkit's deferred write-back arrives here, and is checked.
    bool event(QEvent *event) override;

private:
    // The store that an object addresses; chosen before the object opens any.
    struct Store
    {
        Format format;
        QString organization;
        QString application;
    };

    CSettings(const Store &store, QObject *parent);
    static Store usableStore();
    static void finishSaves(const QString &file);
    static Store freshStoreBeside(const Store &native);
    static Store parsableStore(const Store &native, const QString &file);
    static void takeOverFreshStore(const Store &native, const QString &file, const QString &aside);
    static Store storeBesideDamaged(const Store &native, const QString &damaged, const QString &error);
};

#endif
