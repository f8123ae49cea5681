/*
 * Tests CSettings: the static writeProperties and readProperties, which store a QObject's
 * properties under a group, readValue, and the handling of an application store that cannot be
 * parsed. StoredObject logs every accessor call, so tests can check which properties were touched
 * and in what order. DerivedObject adds one property, and NoStoredObject has only an unstored one.
 * The property tests each get their own store file through m_settings. The damaged-store tests go
 * through CSettings on the application store, which replaceApplicationStore resets, and use
 * NamesInTheWay to put files, folders and links on the names that copies and the fresh store would
 * take.
 */
#include "CSettings.h"
#include "FileContents.h"
#include "MessageCapture.h"
#include "NamesInTheWay.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <unistd.h>

namespace {

// A store with a list whose count the toolkit cannot allocate (see unparsableStoreReadsAsMissing).
const QByteArray unparsableStore = QByteArrayLiteral("[group]\nnumber=7\nanything=@Variant(\\0\\0\\0\\x9\\x10\\0\\0\\0)\n");

} // namespace

// A user type for a property whose stored form needs the stream operators registered in main;
// equality compares number only.
struct TestValue
{
    int number = 0;
    bool operator==(const TestValue &other) const { return number == other.number; }
};
Q_DECLARE_METATYPE(TestValue)

QDataStream &operator<<(QDataStream &stream, const TestValue &value)
{
    // Written as a fixed 32-bit integer, so the stream form does not depend on the size of int.
    return stream << qint32(value.number);
}

QDataStream &operator>>(QDataStream &stream, TestValue &value)
{
    // Starts at 0, so a failed stream read leaves number at 0.
    qint32 number = 0;
    stream >> number;
    value.number = number;
    return stream;
}

// Logs every accessor call, so that a test sees which properties were visited and in what order.
class StoredObject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int number READ number WRITE setNumber)
    Q_PROPERTY(QString note READ note WRITE setNote STORED false)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(TestValue value READ value WRITE setValue)
    Q_PROPERTY(QVariant anything READ anything WRITE setAnything)
    Q_PROPERTY(int fixed READ fixed)

public:
    // mutable so that the const getters can log; tests clear it after setting the object up, so it
    // holds only the calls CSettings makes.
    mutable QStringList log;

    int number() const { return logged(QStringLiteral("read number"), m_number); }
    void setNumber(int number) { log << QStringLiteral("write number %1").arg(number); m_number = number; }
    QString note() const { return logged(QStringLiteral("read note"), m_note); }
    void setNote(const QString &note) { log << QStringLiteral("write note ") + note; m_note = note; }
    QString name() const { return logged(QStringLiteral("read name"), m_name); }
    void setName(const QString &name) { log << QStringLiteral("write name ") + name; m_name = name; }
    TestValue value() const { return logged(QStringLiteral("read value"), m_value); }
    void setValue(const TestValue &value) { log << QStringLiteral("write value %1").arg(value.number); m_value = value; }
    QVariant anything() const { return logged(QStringLiteral("read anything"), m_anything); }
    void setAnything(const QVariant &anything) { log << QStringLiteral("write anything ") + anything.toString(); m_anything = anything; }
    // Read-only: the tests expect it to be written to the store but never applied on read.
    int fixed() const { return logged(QStringLiteral("read fixed"), 5); }

private:
    // Records the entry and passes the value through, so each getter stays a single return.
    template<typename T>
    T logged(const QString &entry, const T &value) const
    {
        log << entry;
        return value;
    }

    // The starting values 1, "note", "name", 2 and "any"; tests compare against them to show a
    // property was left unchanged.
    int m_number = 1;
    QString m_note = QStringLiteral("note");
    QString m_name = QStringLiteral("name");
    TestValue m_value = {2};
    QVariant m_anything = QStringLiteral("any");
};

// Adds extra, which starts at 3, to check that each meta-object handles only its own properties.
class DerivedObject : public StoredObject
{
    Q_OBJECT
    Q_PROPERTY(int extra READ extra WRITE setExtra)

public:
    int extra() const { log << QStringLiteral("read extra"); return m_extra; }
    void setExtra(int extra) { log << QStringLiteral("write extra %1").arg(extra); m_extra = extra; }

private:
    int m_extra = 3;
};

// Its single property is not stored, so writing it must add no keys and leave no group open.
class NoStoredObject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int hidden READ hidden STORED false)

public:
    int hidden() const { return 0; }
};

class TestSettings : public QObject
{
    Q_OBJECT

public:
    explicit TestSettings(TestEnvironment *environment) : m_environment(environment) {}

private slots:
    void init();
    void cleanup();

    void settingsAddressTheApplicationStore();
    void writeStoresOwnStoredPropertiesInOrder();
    void writeWithoutGroupUsesBareKeysAtCurrentLevel();
    void readAppliesStoredValuesInOrder();
    void readWithEmptyStoreWritesCurrentValues();
    void derivedClassHandlesOnlyItsOwnProperties();
    void baseMetaObjectOnDerivedObject();
    void foreignObjectIsLeftAlone();
    void classWithoutStoredPropertiesWritesNothing();
    void storedValueOfWrongType_data();
    void storedValueOfWrongType();
    void roundTripThroughStore();
    void unparsableStoreReadsAsMissing();
    void unparsableApplicationStoreIsSetAside_data();
    void unparsableApplicationStoreIsSetAside();
    void unmovableUnparsableStoreIsLeftAlone();
    void keptValuesAreTakenOver_data();
    void keptValuesAreTakenOver();
    void parsableApplicationStoreStays_data();
    void parsableApplicationStoreStays();

private:
    QString storePath() const;
    void writeStoreFile(const QByteArray &contents) const;
    bool replaceApplicationStore(const QByteArray &contents, bool linked = false) const;
    QString linkedTarget() const { return m_environment->path() + QStringLiteral("/elsewhere/Quvra.conf"); }
    QString damagedName(int index) const;

    TestEnvironment *m_environment;
    QScopedPointer<QSettings> m_settings;
    int m_storeNumber = 0;
};

QString TestSettings::storePath() const
{
    // Numbered by m_storeNumber, which init raises, so each test starts on a file that no earlier
    // QSettings has cached.
    return m_environment->path() + QStringLiteral("/store%1.ini").arg(m_storeNumber);
}

void TestSettings::writeStoreFile(const QByteArray &contents) const
{
    // Writes raw bytes, so a store can hold content that QSettings itself would never write.
    QFile file(storePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// The toolkit reads a file again only when its size or time has changed, so that a store
// rewritten at the same size within the same millisecond looks unchanged; a look at the missing
// file makes it forget what it read.
// Also removes whatever has the names of damaged copies. A linked store is a symbolic link to a
// file of that content in another folder, linkedTarget(), which holds nothing else.
bool TestSettings::replaceApplicationStore(const QByteArray &contents, bool linked) const
{
    const QString store = m_environment->settingsFile();
    QFile::remove(store);
    QSettings(store, QSettings::IniFormat).sync();
    // Clears four names, ".damaged" and ".damaged.1" to ".damaged.3": the three that the "three
    // names taken" row fills, plus the one it ends up using.
    for (int index = 0; index < 4; ++index)
        clearName(damagedName(index));
    const QString target = linked ? linkedTarget() : store;
    // The link target's folder is removed on every call, so a linked store never meets an old file
    // there.
    QDir(QFileInfo(linkedTarget()).path()).removeRecursively();
    // For a linked store the content goes to the target and the store becomes a symbolic link to
    // it; if any step fails, false makes the caller's QVERIFY fail.
    return QDir().mkpath(QFileInfo(store).path()) && QDir().mkpath(QFileInfo(target).path())
            && writeFile(target, contents) && (!linked || QFile::link(target, store));
}

QString TestSettings::damagedName(int index) const
{
    const QString name = m_environment->settingsFile() + QStringLiteral(".damaged");
    // Index 0 gives "<store>.damaged" and index 2 gives "<store>.damaged.2".
    return index == 0 ? name : name + QLatin1Char('.') + QString::number(index);
}

// A fresh store file per test: the toolkit caches settings files per process.
void TestSettings::init()
{
    ++m_storeNumber;
    m_settings.reset(new QSettings(storePath(), QSettings::IniFormat));
}

void TestSettings::cleanup()
{
    m_settings.reset();
}

void TestSettings::settingsAddressTheApplicationStore()
{
    {
        CSettings settings;
        // A default CSettings is a native, user-scope store; the probe written through it is found
        // in the file that TestEnvironment names as the settings file.
        QCOMPARE(settings.format(), QSettings::NativeFormat);
        QCOMPARE(settings.scope(), QSettings::UserScope);
        settings.setValue(QStringLiteral("probe"), 17);
    }
    QSettings file(m_environment->settingsFile(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("probe")).toInt(), 17);
}

void TestSettings::writeStoresOwnStoredPropertiesInOrder()
{
    StoredObject object;
    // An object name and a dynamic property are set before the log is cleared; neither may appear
    // among the keys.
    object.setObjectName(QStringLiteral("named"));
    object.setProperty("dynamic", 9);
    object.log.clear();

    CSettings::writeProperties(m_settings.data(), QStringLiteral("group"),
                               &StoredObject::staticMetaObject, &object);

    // Only StoredObject's own stored properties are read, in declaration order: note is STORED
    // false and objectName belongs to QObject. fixed is read-only but is still written.
    QCOMPARE(object.log, QStringList({QStringLiteral("read number"), QStringLiteral("read name"),
                                      QStringLiteral("read value"), QStringLiteral("read anything"),
                                      QStringLiteral("read fixed")}));
    // The group opened for writing is closed again.
    QCOMPARE(m_settings->group(), QString());
    m_settings->beginGroup(QStringLiteral("group"));
    QStringList keys = m_settings->childKeys();
    keys.sort();
    QCOMPARE(keys, QStringList({QStringLiteral("anything"), QStringLiteral("fixed"),
                                QStringLiteral("name"), QStringLiteral("number"),
                                QStringLiteral("value")}));
    QCOMPARE(m_settings->value(QStringLiteral("number")).toInt(), 1);
    QCOMPARE(m_settings->value(QStringLiteral("fixed")).toInt(), 5);
    // The user type comes back through its stream operators.
    QCOMPARE(m_settings->value(QStringLiteral("value")).value<TestValue>().number, 2);
    m_settings->endGroup();
}

void TestSettings::writeWithoutGroupUsesBareKeysAtCurrentLevel()
{
    StoredObject object;
    m_settings->beginGroup(QStringLiteral("outer"));
    // An empty group name writes the keys straight into the current group, here outer, and leaves
    // that group open as it was.
    CSettings::writeProperties(m_settings.data(), QString(), &StoredObject::staticMetaObject, &object);
    QCOMPARE(m_settings->group(), QStringLiteral("outer"));
    m_settings->endGroup();
    QCOMPARE(m_settings->childKeys(), QStringList());
    QCOMPARE(m_settings->value(QStringLiteral("outer/name")).toString(), QStringLiteral("name"));
}

void TestSettings::readAppliesStoredValuesInOrder()
{
    // Values are stored for every property, including the unstored note, the read-only fixed and
    // QObject's objectName, so the test can see which ones are applied.
    m_settings->setValue(QStringLiteral("group/number"), 11);
    m_settings->setValue(QStringLiteral("group/note"), QStringLiteral("stored note"));
    m_settings->setValue(QStringLiteral("group/name"), QStringLiteral("stored name"));
    m_settings->setValue(QStringLiteral("group/value"), QVariant::fromValue(TestValue{12}));
    m_settings->setValue(QStringLiteral("group/anything"), 13);
    m_settings->setValue(QStringLiteral("group/fixed"), 14);
    m_settings->setValue(QStringLiteral("group/objectName"), QStringLiteral("stored object name"));
    StoredObject object;
    object.log.clear();

    CSettings::readProperties(m_settings.data(), QStringLiteral("group"),
                              &StoredObject::staticMetaObject, &object);

    // Each applied property is read and then written with its stored value; fixed is read but has
    // no setter, and note and objectName are not touched at all.
    QCOMPARE(object.log, QStringList({QStringLiteral("read number"), QStringLiteral("write number 11"),
                                      QStringLiteral("read name"), QStringLiteral("write name stored name"),
                                      QStringLiteral("read value"), QStringLiteral("write value 12"),
                                      QStringLiteral("read anything"), QStringLiteral("write anything 13"),
                                      QStringLiteral("read fixed")}));
    QCOMPARE(object.note(), QStringLiteral("note"));
    QCOMPARE(object.fixed(), 5);
    QCOMPARE(object.objectName(), QString());
    QCOMPARE(m_settings->group(), QString());
}

void TestSettings::readWithEmptyStoreWritesCurrentValues()
{
    StoredObject object;
    object.log.clear();
    CSettings::readProperties(m_settings.data(), QStringLiteral("group"),
                              &StoredObject::staticMetaObject, &object);
    // With nothing stored, each writable property gets its current value written back, which
    // leaves it unchanged, and nothing is added to the store.
    const QStringList writes = object.log.filter(QStringLiteral("write"));
    QCOMPARE(writes, QStringList({QStringLiteral("write number 1"), QStringLiteral("write name name"),
                                  QStringLiteral("write value 2"), QStringLiteral("write anything any")}));
    QVERIFY(m_settings->allKeys().isEmpty());
}

void TestSettings::derivedClassHandlesOnlyItsOwnProperties()
{
    m_settings->setValue(QStringLiteral("group/number"), 21);
    m_settings->setValue(QStringLiteral("group/extra"), 22);
    DerivedObject object;
    object.log.clear();

    CSettings::readProperties(m_settings.data(), QStringLiteral("group"),
                              &DerivedObject::staticMetaObject, &object);
    // With DerivedObject's meta-object only extra is handled, so the stored number 21 is ignored
    // and number stays at 1.
    QCOMPARE(object.log, QStringList({QStringLiteral("read extra"), QStringLiteral("write extra 22")}));
    QCOMPARE(object.number(), 1);

    m_settings->clear();
    CSettings::writeProperties(m_settings.data(), QStringLiteral("group"),
                               &DerivedObject::staticMetaObject, &object);
    // Writing likewise stores extra alone.
    QCOMPARE(m_settings->allKeys(), QStringList({QStringLiteral("group/extra")}));
}

void TestSettings::baseMetaObjectOnDerivedObject()
{
    m_settings->setValue(QStringLiteral("group/number"), 31);
    m_settings->setValue(QStringLiteral("group/extra"), 32);
    DerivedObject object;
    // Given StoredObject's meta-object, the derived object takes number 31 while its extra keeps
    // its 3.
    CSettings::readProperties(m_settings.data(), QStringLiteral("group"),
                              &StoredObject::staticMetaObject, &object);
    QCOMPARE(object.number(), 31);
    QCOMPARE(object.extra(), 3);
}

void TestSettings::foreignObjectIsLeftAlone()
{
    m_settings->setValue(QStringLiteral("group/objectName"), QStringLiteral("stored"));
    QObject foreign;
    foreign.setObjectName(QStringLiteral("foreign"));
    NoStoredObject unrelated;

    // An object that is not of the given class, whether a plain QObject or an unrelated class, is
    // neither read into nor written from.
    CSettings::readProperties(m_settings.data(), QStringLiteral("group"),
                              &StoredObject::staticMetaObject, &foreign);
    CSettings::writeProperties(m_settings.data(), QStringLiteral("group"),
                               &StoredObject::staticMetaObject, &foreign);
    CSettings::writeProperties(m_settings.data(), QStringLiteral("group"),
                               &StoredObject::staticMetaObject, &unrelated);

    QCOMPARE(foreign.objectName(), QStringLiteral("foreign"));
    // Only the key stored beforehand is left.
    QCOMPARE(m_settings->allKeys(), QStringList({QStringLiteral("group/objectName")}));
    QCOMPARE(m_settings->group(), QString());
}

void TestSettings::classWithoutStoredPropertiesWritesNothing()
{
    NoStoredObject object;
    CSettings::writeProperties(m_settings.data(), QStringLiteral("group"),
                               &NoStoredObject::staticMetaObject, &object);
    QVERIFY(m_settings->allKeys().isEmpty());
    QCOMPARE(m_settings->group(), QString());
}

void TestSettings::storedValueOfWrongType_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("appliedWrite");

    // An empty appliedWrite marks a value that the property must not receive. Numeric text
    // converts to int, and any text suits a QVariant property. Plain text, another type or a
    // damaged stream gives no TestValue.
    QTest::newRow("number from text") << QByteArrayLiteral("number=abc") << QString();
    QTest::newRow("number from numeric text") << QByteArrayLiteral("number=42")
                                              << QStringLiteral("write number 42");
    QTest::newRow("number from invalid") << QByteArrayLiteral("number=@Invalid()") << QString();
    QTest::newRow("registered type from text") << QByteArrayLiteral("value=abc") << QString();
    QTest::newRow("registered type from another type") << QByteArrayLiteral("value=@Point(1 2)")
                                                        << QString();
    QTest::newRow("registered type damaged")
        << QByteArrayLiteral("value=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\nTestVal)") << QString();
    QTest::newRow("variant from text") << QByteArrayLiteral("anything=abc")
                                       << QStringLiteral("write anything abc");
}

// A value that the property cannot take leaves it as it was: the toolkit's write refuses an
// unconvertible one, and an unreadable one is not passed on as a reset.
void TestSettings::storedValueOfWrongType()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, appliedWrite);
    // The old QSettings is dropped before the file is written and a new one made afterwards, so
    // the raw line is what gets parsed.
    m_settings.reset();
    writeStoreFile(QByteArrayLiteral("[group]\n") + entry + '\n');
    m_settings.reset(new QSettings(storePath(), QSettings::IniFormat));
    // The key is the part before '=', for example "number" from "number=42".
    const QString key = QString::fromLatin1(entry.left(entry.indexOf('=')));
    // Every row's entry must be present after parsing, so any refusal happens in readProperties.
    QVERIFY(m_settings->contains(QStringLiteral("group/") + key));

    StoredObject object;
    object.log.clear();
    CSettings::readProperties(m_settings.data(), QStringLiteral("group"),
                              &StoredObject::staticMetaObject, &object);

    // Only writes to this row's property are compared; the other properties get their current
    // values written back, as readWithEmptyStoreWritesCurrentValues shows.
    const QStringList writes = object.log.filter(QStringLiteral("write ") + key);
    QCOMPARE(writes, appliedWrite.isEmpty() ? QStringList() : QStringList(appliedWrite));
    // A refused value leaves both starting values as they were.
    if (appliedWrite.isEmpty()) {
        QCOMPARE(object.number(), 1);
        QCOMPARE(object.value().number, 2);
    }
}

void TestSettings::roundTripThroughStore()
{
    StoredObject source;
    source.setNumber(41);
    // Non-Latin text checks that the name keeps its characters through the store.
    source.setName(QStringLiteral("Имя"));
    source.setValue(TestValue{42});
    source.setAnything(QVariant::fromValue(43));
    {
        // The writing object is destroyed before a second CSettings is made to read the values
        // back.
        CSettings settings;
        CSettings::writeProperties(&settings, QStringLiteral("roundTrip"),
                                   &StoredObject::staticMetaObject, &source);
    }
    StoredObject target;
    CSettings settings;
    CSettings::readProperties(&settings, QStringLiteral("roundTrip"),
                              &StoredObject::staticMetaObject, &target);
    QCOMPARE(target.number(), 41);
    QCOMPARE(target.name(), QStringLiteral("Имя"));
    QCOMPARE(target.value().number, 42);
    QCOMPARE(target.anything().toInt(), 43);
}

// A stored list whose count the toolkit cannot allocate makes its parser throw at the first read;
// every property then keeps its value, and the store stays usable for later reads.
void TestSettings::unparsableStoreReadsAsMissing()
{
    m_settings.reset();
    writeStoreFile(unparsableStore);
    m_settings.reset(new QSettings(storePath(), QSettings::IniFormat));

    StoredObject object;
    object.log.clear();
    CSettings::readProperties(m_settings.data(), QStringLiteral("group"),
                              &StoredObject::staticMetaObject, &object);
    QCOMPARE(object.number(), 1);
    QCOMPARE(object.anything().toString(), QStringLiteral("any"));
    // readValue returns the given default 5, not the 7 the file holds, since after the failed
    // parse the store reads as empty.
    QCOMPARE(CSettings::readValue(m_settings.data(), QStringLiteral("group/number"), 5).toInt(), 5);
}

void TestSettings::unparsableApplicationStoreIsSetAside_data()
{
    QTest::addColumn<QByteArray>("contents");
    // What has the names "<store>.damaged", "<store>.damaged.1", ... already, in this order.
    QTest::addColumn<QList<int>>("inTheWay");
    QTest::addColumn<QString>("asideName");
    // The store is a symbolic link to the damaged file in another folder.
    QTest::addColumn<bool>("linked");

    // The same unparsable list is placed in a group and at the top level, and a text-list variant
    // is tried too; when nothing has the name, each is set aside as ".damaged".
    const QByteArray list = QByteArrayLiteral("@Variant(\\0\\0\\0\\x9\\x10\\0\\0\\0)");
    const QByteArray inGroup = "[group]\nnumber=7\nanything=" + list + '\n';
    QTest::newRow("list in a group") << inGroup << QList<int>() << QStringLiteral(".damaged") << false;
    QTest::newRow("list at the top level") << QByteArray("[General]\nanything=" + list + "\n[group]\nnumber=7\n")
                                           << QList<int>() << QStringLiteral(".damaged") << false;
    QTest::newRow("text list") << QByteArrayLiteral("[group]\nnumber=7\nnames=@Variant(\\0\\0\\0\\xb\\x10\\0\\0\\0)\n")
                               << QList<int>() << QStringLiteral(".damaged") << false;
    // Turns InTheWay kinds into ints for the QList<int> column.
    const auto taken = [](std::initializer_list<InTheWay> what) {
        QList<int> kinds;
        for (InTheWay kind : what)
            kinds.append(int(kind));
        return kinds;
    };
    QTest::newRow("older damaged copy") << inGroup << taken({InTheWay::OlderCopy}) << QStringLiteral(".damaged.1") << false;
    QTest::newRow("folder in the way") << inGroup << taken({InTheWay::Folder}) << QStringLiteral(".damaged.1") << false;
    QTest::newRow("read-only file in the way") << inGroup << taken({InTheWay::ReadOnlyFile})
                                               << QStringLiteral(".damaged.1") << false;
    QTest::newRow("dangling link in the way") << inGroup << taken({InTheWay::DanglingLink})
                                              << QStringLiteral(".damaged.1") << false;
    // Three names are taken, each in a different way, so the copy goes to the fourth,
    // ".damaged.3".
    QTest::newRow("three names taken") << inGroup
                                       << taken({InTheWay::OlderCopy, InTheWay::Folder, InTheWay::ReadOnlyFile})
                                       << QStringLiteral(".damaged.3") << false;
    // With a linked store, the copy is made beside the link's target rather than beside the link.
    QTest::newRow("store linked into another folder") << inGroup << QList<int>() << QStringLiteral(".damaged") << true;
}

// The toolkit could write no change into that file: the first settings object made on it moves
// it aside under the first name that nothing has taken, says so once, and works on a fresh store
// from then on. Whatever has the names before stays as it is, and so does a link that is the store.
void TestSettings::unparsableApplicationStoreIsSetAside()
{
    QFETCH(QByteArray, contents);
    QFETCH(QList<int>, inTheWay);
    QFETCH(QString, asideName);
    QFETCH(bool, linked);
    const QString store = m_environment->settingsFile();
    // The copy's name is built from the link target when the store is a link.
    const QString target = linked ? linkedTarget() : store;
    const QString copy = target + asideName;
    QVERIFY(replaceApplicationStore(contents, linked));
    // Names are taken in order from ".damaged" upward, one for each entry.
    for (int index = 0; index < inTheWay.size(); ++index)
        QVERIFY(putInTheWay(InTheWay(inTheWay.at(index)), damagedName(index)));
    MessageCapture messages;

    {
        CSettings settings;
        // The first CSettings sees an empty store, so readValue gives the default 5, and its write
        // of 8 goes to the fresh store.
        QVERIFY(settings.allKeys().isEmpty());
        QCOMPARE(CSettings::readValue(&settings, QStringLiteral("group/number"), 5).toInt(), 5);
        settings.setValue(QStringLiteral("group/number"), 8);
    }
    // The copy set aside holds the damaged bytes unchanged.
    QCOMPARE(readFile(copy), contents);
    // A second CSettings finds the 8, so the fresh store was kept and not treated as damaged in
    // turn.
    CSettings again;
    QCOMPARE(again.value(QStringLiteral("group/number")).toInt(), 8);
    // Exactly one message for both objects together, naming the store and its copy.
    QCOMPARE(messages.texts(),
             QStringList(QStringLiteral("Settings store %1 cannot be parsed; kept it as %2 and starting with a fresh store")
                                 .arg(store, copy)));
    // Each name taken beforehand is checked to still hold what was put there.
    for (int index = 0; index < inTheWay.size(); ++index)
        QVERIFY2(isStillInTheWay(InTheWay(inTheWay.at(index)), damagedName(index)), qPrintable(damagedName(index)));
    // A linked store stays a link to the same target, and an ordinary store stays an ordinary
    // file.
    QCOMPARE(QFileInfo(store).isSymLink(), linked);
    QCOMPARE(QFileInfo(store).symLinkTarget(), linked ? target : QString());
}

// A damaged store that cannot be moved (its folder is read-only) is parsed once and never again,
// and nothing that the objects do with it throws; there is no fresh store to be had either.
void TestSettings::unmovableUnparsableStoreIsLeftAlone()
{
    // Root can write into a read-only folder, so there the move would succeed and the case would
    // not arise.
    if (::geteuid() == 0)
        QSKIP("root writes into a read-only folder");
    const QString store = m_environment->settingsFile();
    QVERIFY(replaceApplicationStore(unparsableStore));
    const QString folder = QFileInfo(store).path();
    // The store's folder is made read-only so that moving the store fails; the scope guard makes
    // it writable again even when a failed check returns early.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const auto writable = qScopeGuard([&folder] {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    MessageCapture messages;

    // Three objects in turn: each reads the default 5 and sees its own write of 8 while it lives.
    for (int object = 0; object < 3; ++object) {
        CSettings settings;
        QCOMPARE(CSettings::readValue(&settings, QStringLiteral("group/number"), 5).toInt(), 5);
        settings.setValue(QStringLiteral("group/number"), 8);
        QCOMPARE(settings.value(QStringLiteral("group/number")).toInt(), 8);
    }
    // The damaged file is never rewritten.
    QCOMPARE(readFile(store), unparsableStore);
    const QStringList stuck = messages.texts().filter(QStringLiteral("cannot be parsed"));
    // One message in all, however many objects are made.
    QCOMPARE(stuck.size(), 1);
    QVERIFY2(stuck.first().startsWith(QStringLiteral("Settings store %1 cannot be parsed, and moving it aside failed (").arg(store)),
             qPrintable(stuck.first()));
    QVERIFY2(stuck.first().endsWith(QStringLiteral("nothing can be saved")), qPrintable(stuck.first()));
    // Nothing else appears in the folder: no copy and no fresh store.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList(QFileInfo(store).fileName()));
}

void TestSettings::keptValuesAreTakenOver_data()
{
    // The store is a symbolic link to the damaged file in another folder.
    QTest::addColumn<bool>("linked");
    // What has the name of the fresh store; nothing for the fresh store itself, with a value.
    QTest::addColumn<int>("inTheWay");

    QTest::newRow("fresh store beside it") << false << int(InTheWay::Nothing);
    QTest::newRow("fresh store beside a linked store") << true << int(InTheWay::Nothing);
    QTest::newRow("folder with the fresh store's name") << false << int(InTheWay::Folder);
    QTest::newRow("link with the fresh store's name") << false << int(InTheWay::DanglingLink);
}

// The values that an earlier start kept in a fresh store, beside a damaged store that it could not
// move, become the store's once the damaged one is moved aside; whatever else has the fresh
// store's name stays as it is.
void TestSettings::keptValuesAreTakenOver()
{
    QFETCH(bool, linked);
    QFETCH(int, inTheWay);
    const QString store = m_environment->settingsFile();
    const QString target = linked ? linkedTarget() : store;
    // The fresh store's name is formed beside the store path, so in the linked row it sits beside
    // the link and not beside its target.
    const QString fresh = QFileInfo(store).path() + QStringLiteral("/Quvra.fresh.conf");
    // Values are taken over only when the fresh name holds a real store file; in the other rows
    // something else is in the way.
    const bool takenOver = InTheWay(inTheWay) == InTheWay::Nothing;
    QVERIFY(replaceApplicationStore(unparsableStore, linked));
    clearName(fresh);
    // Whatever has the fresh name is cleared again on leaving, however the test ends.
    const auto noFresh = qScopeGuard([&fresh] { clearName(fresh); });
    QVERIFY(takenOver ? writeFile(fresh, "[group]\nnumber=9\n") : putInTheWay(InTheWay(inTheWay), fresh));
    MessageCapture messages;

    {
        CSettings settings;
        // 9 when the kept values were taken over, otherwise the default 5.
        QCOMPARE(CSettings::readValue(&settings, QStringLiteral("group/number"), 5).toInt(), takenOver ? 9 : 5);
    }
    const QString copy = target + QStringLiteral(".damaged");
    QCOMPARE(readFile(copy), unparsableStore);
    // Read from the target, the file a link points to, so the taken-over values are in the real
    // store.
    QCOMPARE(QSettings(target, QSettings::IniFormat).value(QStringLiteral("group/number"), 5).toInt(), takenOver ? 9 : 5);
    // The message ends by naming the fresh store when its values were used.
    const QString outcome = takenOver ? QStringLiteral("going on with the settings kept in %1").arg(fresh)
                                      : QStringLiteral("starting with a fresh store");
    QCOMPARE(messages.texts(),
             QStringList(QStringLiteral("Settings store %1 cannot be parsed; kept it as %2 and %3").arg(store, copy, outcome)));
    // A fresh store that was taken over is gone, with not even a link left; anything else in the
    // way stays as it was.
    if (takenOver)
        QVERIFY(!QFileInfo::exists(fresh) && !QFileInfo(fresh).isSymLink());
    else
        QVERIFY(isStillInTheWay(InTheWay(inTheWay), fresh));
    QCOMPARE(QFileInfo(store).isSymLink(), linked);
}

void TestSettings::parsableApplicationStoreStays_data()
{
    QTest::addColumn<QByteArray>("contents");

    // Rows that still parse: a clean store, a damaged value, a list cut short, and a key before
    // any group header followed by a broken header.
    QTest::newRow("usable") << QByteArrayLiteral("[group]\nnumber=7\n");
    QTest::newRow("damaged value") << QByteArrayLiteral("[group]\nnumber=7\nvalue=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\nTestVal)\n");
    QTest::newRow("list cut short") << QByteArrayLiteral("[group]\nnumber=7\nanything=@Variant(\\0\\0\\0\\x9\\0\\0\\0\\x2)\n");
    QTest::newRow("no group header") << QByteArrayLiteral("number=7\n[group\nnumber=7\n");
}

// A store that parses is used as it is: a damaged value reads as missing, the rest as stored.
void TestSettings::parsableApplicationStoreStays()
{
    QFETCH(QByteArray, contents);
    const QString store = m_environment->settingsFile();
    const QString copy = store + QStringLiteral(".damaged");
    QFile::remove(copy);
    QVERIFY(replaceApplicationStore(contents));
    MessageCapture messages;

    {
        CSettings settings;
        // number reads the stored 7, while value, which is present but damaged in one row, reads
        // as invalid.
        QCOMPARE(CSettings::readValue(&settings, QStringLiteral("group/number"), 5).toInt(), 7);
        QVERIFY(!settings.value(QStringLiteral("group/value")).isValid());
    }
    // The file stays as written and no copy is made.
    QCOMPARE(readFile(store), contents);
    QVERIFY(!QFile::exists(copy));
    // The toolkit itself warns about the damaged value.
    QCOMPARE(messages.texts().filter(store), QStringList());
}

int main(int argc, char **argv)
{
    TestEnvironment environment;
    QCoreApplication application(argc, argv);
    // A default user-scope store is found through these names, so they must be set before any
    // CSettings is made.
    QCoreApplication::setOrganizationName(QStringLiteral("Omnar"));
    QCoreApplication::setApplicationName(QStringLiteral("Quvra"));
    // Registers TestValue's stream operators so that QSettings can store and read it inside a
    // variant.
    qRegisterMetaTypeStreamOperators<TestValue>("TestValue");
    TestSettings test(&environment);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings.moc"
