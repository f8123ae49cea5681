#ifndef CSETTINGS_H
#define CSETTINGS_H

#include <QSettings>

// The program's settings store: the toolkit's native format in user scope, addressed by the
// organisation and application names of the running application. A store file that the toolkit
// cannot parse is moved aside to "<file>.damaged" (replacing an older copy) when an object is made,
// with one warning, so that the program goes on with a fresh store that it can write.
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
};

#endif
