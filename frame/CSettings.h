#ifndef CSETTINGS_H
#define CSETTINGS_H

#include <QSettings>

// The program's settings store: the toolkit's native format in user scope, addressed by the
// organisation and application names of the running application.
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

    // The stored value of key, or defaultValue. The toolkit parses the whole store at the first
    // read and throws std::bad_alloc on a stored container whose count it cannot allocate (a
    // damaged or hand-made store); such a store is as good as missing.
    static QVariant readValue(QSettings *settings, const QString &key, const QVariant &defaultValue);
};

#endif
