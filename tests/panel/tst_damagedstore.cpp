#include "CFontZoomer.h"
#include "COmnarApplication.h"
#include "CQuvraWindow.h"
#include "CSettings.h"
#include "GeometryRecord.h"
#include "FileContents.h"
#include "FileFaults.h"
#include "MessageCapture.h"
#include "NamesInTheWay.h"
#include "OutputLines.h"
#include "ProgramRun.h"
#include "QuvraWindowProbe.h"
#include "TestEnvironment.h"
#include "XvfbDisplay.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMetaProperty>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRect>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <memory>

namespace {

const int processTimeoutMs = 30000;

// How the store file sits on the disk. Only File leaves the program something to read (and
// Unreadable, for root).
enum StoreShape {
    File,
    Directory,
    FolderIsAFile,
    SymlinkLoop,
    Unreadable
};

// The order in which the program's settings objects first meet a damaged store: the font
// zoomer's, the window's shared one and that of a zoom change.
enum SettingsOrder {
    // As the program starts.
    ZoomerFirst,
    WindowFirst,
    ZoomBeforeWindow
};

QByteArray randomBytes(quint32 seed, int size)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

// Text that the store's parser takes further than plain noise: groups, keys, escapes and the
// value forms of the toolkit, in random order, without the names of the window's keys.
QByteArray randomIniText(quint32 seed, int size)
{
    static const QByteArray pieces[] = {
        "[", "]", "=", "\n", "\r\n", "@", "(", ")", "\\", "\\x", "\\0", "\"", ";", ",", " ", "%", "/",
        "@Variant(", "@ByteArray(", "@Rect(", "@Size(", "@Point(", "@Invalid()", "mainWindow", "General",
        "\\xff", "7f", "0", "1", "a", "Z", "\xd0\x96", "\t", "#",
    };
    QRandomGenerator random(seed);
    QByteArray text;
    while (text.size() < size)
        text += pieces[random.bounded(int(std::size(pieces)))];
    return text;
}

// The store's own escape for any byte, so that a value holds exactly the bytes given.
QByteArray escaped(const QByteArray &bytes)
{
    QByteArray text;
    for (char byte : bytes)
        text += "\\x" + QByteArray::number(quint8(byte), 16).rightJustified(2, '0');
    return text;
}

// The serialised variant as the store keeps a value that has no text form of its own.
QByteArray variantStream(const QVariant &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    stream << value;
    return bytes;
}

QByteArray variantEntry(const QByteArray &stream)
{
    return "@Variant(" + escaped(stream) + ")";
}

QByteArray byteArrayEntry(const QByteArray &bytes)
{
    return "@ByteArray(" + escaped(bytes) + ")";
}

QByteArray windowGroup(const QList<QPair<QByteArray, QByteArray>> &entries)
{
    QByteArray text = "[mainWindow]\n";
    for (const auto &entry : entries)
        text += entry.first + '=' + entry.second + '\n';
    return text;
}

QByteArray windowGroup(const QByteArray &key, const QByteArray &value)
{
    return windowGroup({{key, value}});
}

CConnectionInfo storedConnection()
{
    CConnectionInfo info;
    info.setType(CConnectionInfo::Tcp);
    info.setTarget(42);
    info.setSerialName(QStringLiteral("ttyUSB1"));
    info.setSerialRate(19200);
    info.setHostAddress(QHostAddress(QStringLiteral("10.1.2.3")));
    info.setHostPort(5000);
    return info;
}


QByteArray geometryEntry(const GeometryRecord &record)
{
    return byteArrayEntry(record.bytes());
}

QRect absurdRect(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Every stored key of the window, with values of types that the toolkit cannot turn into the
// property's type; each form is a row of its own.
QList<QPair<QByteArray, QByteArrayList>> wrongTypes()
{
    const QByteArray text = "@Variant(" + escaped(variantStream(QStringLiteral("COM7"))) + ")";
    const QByteArray rect = "@Rect(1 2 3 4)";
    const QByteArray size = "@Size(5 6)";
    const QByteArray point = "@Point(7 8)";
    const QByteArray payload = variantStream(QVariant::fromValue(storedConnection())).mid(24);
    const QByteArray bytes = byteArrayEntry(payload);
    const QByteArray unknownType = variantEntry(QByteArray::fromHex("0000007f00000011") + "CConnectionInfoX" + '\0' + payload);
    const QByteArray hash = variantEntry(variantStream(QVariantHash{{QStringLiteral("a"), 1}}));
    return {
        {"geometry", {text, rect, "garbage", "@Invalid()"}},
        {"state", {rect, text, "0, 1, 2"}},
        {"connectionInfo", {"COM7", "42", text, rect, bytes, unknownType, hash, "@Invalid()"}},
        {"petrolTitle", {rect, size, hash}},
        {"petrolTypes", {point, rect, size}},
        {"petrolNames", {size, rect, point}},
        {"petrolValues", {rect, point, size}},
        {"petrolTemperature", {"warm", rect, "1, 2", hash}},
        {"brightnessMode", {"bright", size, "0x80"}},
        {"brightnessLevel", {point, "", "15 lux"}},
        {"effectType", {"", rect, "two"}},
        {"effectPeriod", {"1.5x", size, "@ByteArray(30s)"}},
        {"effectSpeed", {size, "fast, slow", text}},
        {"effectBlinking", {"fast", point, hash}},
        {"panelSerial", {point, rect, hash}},
        {"panelFunction", {"clock", rect, "12"}},
    };
}

// Every point at which a stored connection can end early: inside the variant's own head (which
// makes the whole value unreadable), and inside each of the six fields of its payload.
struct ConnectionCut
{
    const char *name;
    int size;
    // The fields loaded from a cut inside the payload; empty where the value is unreadable.
    QVariantList fields;
};

QList<ConnectionCut> connectionCuts()
{
    // The head of the variant: 4 bytes type id, then the type name as 4 bytes of length and 16
    // bytes of text; then the 39 bytes of the payload. The store's parser hands the variant its
    // closing parenthesis too, so one byte more is always there to be read.
    const QString none = QHostAddress().toString();
    const QString zero = QStringLiteral("0.0.0.0");
    const QString name = QStringLiteral("ttyUSB1");
    return {
        {"inside the type id", 2, {}},
        {"after the type id", 4, {}},
        {"inside the length of the type name", 6, {}},
        {"inside the type name", 16, {}},
        {"after the type name", 24, {0, 0, QString(), 0, zero, 0}},
        {"inside the type", 26, {0, 0, QString(), 0, zero, 0}},
        {"after the type", 28, {2, 0, QString(), 0, zero, 0}},
        {"after the target", 32, {2, 42, QString(), 0, zero, 0}},
        {"inside the serial name", 40, {2, 42, QString(), 0, zero, 0}},
        {"after the serial name", 50, {2, 42, name, 0, zero, 0}},
        // The parenthesis is read as the protocol of the address, which no protocol has.
        {"after the serial rate", 54, {2, 42, name, 19200, none, 0}},
        {"after the address protocol", 55, {2, 42, name, 19200, zero, 0}},
        {"inside the address", 57, {2, 42, name, 19200, zero, 0}},
        {"after the address", 59, {2, 42, name, 19200, QStringLiteral("10.1.2.3"), 0}},
        {"inside the port", 61, {2, 42, name, 19200, QStringLiteral("10.1.2.3"), 0}},
    };
}

QList<QPair<const char *, GeometryRecord>> absurdGeometries()
{
    QList<QPair<const char *, GeometryRecord>> records;
    GeometryRecord record;
    record.normal = record.client = record.frame = absurdRect(0, 0, 0x7ffffffe, 0x7ffffffe);
    records.append({"huge size", record});
    record.maximized = 1;
    records.append({"huge size, maximized", record});
    record.maximized = 0;
    record.fullScreen = 1;
    records.append({"huge size, full screen", record});
    record.fullScreen = 0;
    record.screen = 99;
    records.append({"huge size on screen 99", record});
    record = GeometryRecord();
    record.normal = record.client = record.frame = QRect(-100000, -100000, 400, 300);
    records.append({"far off at negative positions", record});
    record = GeometryRecord();
    record.normal = record.client = record.frame = absurdRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    records.append({"the whole coordinate range", record});
    record = GeometryRecord();
    record.normal = record.client = record.frame = absurdRect(500, 400, 100, 100);
    records.append({"inverted rectangle", record});
    record = GeometryRecord();
    record.normal = record.client = record.frame = QRect(0, 0, 0, 0);
    records.append({"empty rectangle", record});
    record = GeometryRecord();
    record.screen = 99;
    records.append({"screen 99", record});
    record.screen = -1;
    records.append({"screen -1", record});
    record.screen = INT_MIN;
    records.append({"lowest screen number", record});
    record = GeometryRecord();
    record.maximized = 0xff;
    record.fullScreen = 0xff;
    records.append({"every flag byte set", record});
    record = GeometryRecord();
    record.screenWidth = -800;
    records.append({"negative screen width", record});
    record.screenWidth = 0;
    record.frame = QRect(0, 0, INT_MAX, 100);
    records.append({"no screen width and a huge frame", record});
    return records;
}

QByteArray utf16(const QByteArray &utf8)
{
    const QString text = QString::fromUtf8(utf8);
    return QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// A store that would set every property, had it not been re-encoded by an editor.
QByteArray usableStore()
{
    return windowGroup({{"petrolTitle", "Station 3"}, {"petrolTemperature", "-7"}, {"brightnessLevel", "3"},
                        {"panelSerial", "A12345"}, {"effectType", "5"}});
}

// Stores that the toolkit cannot parse as a whole: each holds a stored list whose count is 2^28
// or more, for which the toolkit reserves room before it reads an entry, and throws when it
// cannot. A read parses only the group that it looks in, while writing anything back parses the
// whole file, so a damaged group that the program never reads fails only the write-back.
QList<QPair<const char *, QByteArray>> unparsableStores()
{
    const QByteArray list = variantEntry(QByteArray::fromHex("0000000910000000"));
    const QByteArray stringList = variantEntry(QByteArray::fromHex("0000000b10000000"));
    const QByteArray readable = windowGroup({{"petrolTitle", "Station 3"}, {"brightnessLevel", "3"}});
    return {
        {"list with an impossible count in the window's group", windowGroup("petrolValues", list)},
        {"text list with an impossible count in the window's group", windowGroup("petrolNames", stringList)},
        {"list with an impossible count in a group never read", readable + "[other]\nvalue=" + list + '\n'},
        {"list with an impossible count beside the zoom factor",
         "[General]\nfontZoomFactor=3\nvalue=" + list + '\n' + readable},
    };
}

// The first name that a damaged store goes to.
QString firstCopyOf(const QString &store)
{
    return store + QStringLiteral(".damaged");
}

// Where a damaged store goes when something else may have the first name.
QString damagedCopyOf(const QString &store, InTheWay inTheWay)
{
    return inTheWay == InTheWay::Nothing ? firstCopyOf(store) : firstCopyOf(store) + QStringLiteral(".1");
}

// How many lines of the output name both the store and its damaged copy.
int setAsideWarnings(const QString &output, const QString &store, const QString &copy)
{
    return linesWith(output, {store + QLatin1Char(' '), copy});
}

} // namespace

class TestDamagedStore : public QObject
{
    Q_OBJECT

public:
    explicit TestDamagedStore(TestEnvironment *environment) : m_environment(environment) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void programKeepsRunning_data();
    void programKeepsRunning();
    void windowKeepsItsDefaults_data();
    void windowKeepsItsDefaults();
    void absurdGeometryStaysOnScreen_data();
    void absurdGeometryStaysOnScreen();
    void windowSavesOverUnparsableStore_data();
    void windowSavesOverUnparsableStore();
    void programSavesOverUnparsableStore_data();
    void programSavesOverUnparsableStore();
    void programBesideUnmovableStore_data();
    void programBesideUnmovableStore();

private:
    struct WindowValues
    {
        QVariantMap properties;
        QStringList captions;
        QString connectionLabel;
        QByteArray state;
    };

    // The rows that every test runs: random bytes, wrong types, cut values and unusable shapes.
    static void addCommonRows();
    // Each store that cannot be parsed, and one that replaces an older damaged copy.
    static void addUnparsableRows(bool everyOrder);
    static void addRow(const QString &name, const QByteArray &content, const QVariantMap &applied = {},
                       StoreShape shape = File);
    // Writes the store under `configDir` and reports whether the shape is what the row asked for.
    static bool makeStore(const QString &configDir, StoreShape shape, const QByteArray &content);
    static WindowValues valuesOf(CQuvraWindow *window);

    static void runZoomedAndClosed(XvfbDisplay &display, ProgramRun &run, bool first, bool kept,
                                   const QProcessEnvironment &faults = QProcessEnvironment());
    CQuvraWindow *newWindow();
    void compareWithDefaults(const WindowValues &values, const QVariantMap &applied);

    TestEnvironment *m_environment;
    std::unique_ptr<CQuvraWindow> m_window;
    WindowValues m_defaults;
    QSize m_defaultSize;
};

void TestDamagedStore::addRow(const QString &name, const QByteArray &content, const QVariantMap &applied,
                              StoreShape shape)
{
    QTest::newRow(qPrintable(name)) << int(shape) << content << applied;
}

void TestDamagedStore::addCommonRows()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<QByteArray>("content");
    // The properties that the store does set, with their values; the rest keep their defaults.
    QTest::addColumn<QVariantMap>("applied");

    for (quint32 seed = 1; seed <= 3; ++seed) {
        addRow(QStringLiteral("random bytes, seed %1").arg(seed), randomBytes(seed, 4096));
        addRow(QStringLiteral("random store text, seed %1").arg(seed), randomIniText(seed, 16384));
    }
    addRow(QStringLiteral("8 MiB of random bytes"), randomBytes(4, 8 << 20));
    addRow(QStringLiteral("zero bytes"), QByteArray(65536, '\0'));
    addRow(QStringLiteral("one line of 4 MiB"), "[mainWindow]\npetrolTitle" + QByteArray(4 << 20, 'x'));
    addRow(QStringLiteral("store re-encoded as UTF-16"), utf16(usableStore()));

    const auto types = wrongTypes();
    for (const auto &key : types) {
        for (const QByteArray &value : key.second)
            addRow(QStringLiteral("%1 = %2").arg(QString::fromLatin1(key.first), QString::fromLatin1(value.left(40))),
                   windowGroup(key.first, value));
    }

    const QByteArray connection = variantStream(QVariant::fromValue(storedConnection()));
    for (const ConnectionCut &cut : connectionCuts()) {
        QVariantMap applied;
        if (!cut.fields.isEmpty())
            applied.insert(QStringLiteral("connectionInfo"), cut.fields);
        addRow(QStringLiteral("connection cut %1").arg(QLatin1String(cut.name)),
               windowGroup("connectionInfo", variantEntry(connection.left(cut.size))), applied);
    }
    // The store's text itself ends inside the value: what is left is no variant, only text.
    addRow(QStringLiteral("connection text cut before its parenthesis"),
           windowGroup("connectionInfo", variantEntry(connection).chopped(1)));
    addRow(QStringLiteral("connection text cut inside an escape"),
           windowGroup("connectionInfo", variantEntry(connection).left(200)));
    // A damaged value beside good ones: only the damaged one keeps its default.
    addRow(QStringLiteral("cut connection among usable values"),
           windowGroup({{"connectionInfo", variantEntry(connection.left(20))}, {"petrolTitle", "Station 3"},
                        {"brightnessLevel", "3"}}),
           {{QStringLiteral("petrolTitle"), QStringLiteral("Station 3")}, {QStringLiteral("brightnessLevel"), 3}});

    GeometryRecord head;
    addRow(QStringLiteral("geometry head only"), windowGroup("geometry", byteArrayEntry(head.bytes().left(8))));
    addRow(QStringLiteral("geometry cut inside the normal geometry"),
           windowGroup("geometry", byteArrayEntry(head.bytes().left(30))));
    addRow(QStringLiteral("geometry cut inside the client geometry"),
           windowGroup("geometry", byteArrayEntry(head.bytes().left(60))));
    addRow(QStringLiteral("geometry head with a later major version"),
           windowGroup("geometry", byteArrayEntry(head.bytes().left(4) + QByteArray::fromHex("0004") + head.bytes().mid(6))));
    addRow(QStringLiteral("state of random bytes"), windowGroup("state", byteArrayEntry(randomBytes(5, 64))));
    addRow(QStringLiteral("state head with random bytes"),
           windowGroup("state", byteArrayEntry(QByteArray::fromHex("000000ff00000000") + randomBytes(6, 200))));

    addRow(QStringLiteral("store is a folder"), QByteArray(), {}, Directory);
    addRow(QStringLiteral("store folder is a file"), QByteArray(), {}, FolderIsAFile);
    addRow(QStringLiteral("store is a link to itself"), QByteArray(), {}, SymlinkLoop);
    addRow(QStringLiteral("store cannot be read"), usableStore(), {}, Unreadable);
}

bool TestDamagedStore::makeStore(const QString &configDir, StoreShape shape, const QByteArray &content)
{
    const QString folder = configDir + QStringLiteral("/Omnar");
    const QString path = folder + QStringLiteral("/Quvra.conf");
    QDir(folder).removeRecursively();
    QFile::remove(folder);
    switch (shape) {
    case Directory:
        return QDir().mkpath(path);
    case FolderIsAFile: {
        QFile file(folder);
        return QDir().mkpath(configDir) && file.open(QIODevice::WriteOnly) && file.write("Quvra.conf") > 0;
    }
    case SymlinkLoop:
        return QDir().mkpath(folder) && QFile::link(path, path);
    case File:
    case Unreadable: {
        QFile file(path);
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return false;
        file.close();
        return shape == File || file.setPermissions(QFileDevice::Permissions());
    }
    }
    return false;
}

TestDamagedStore::WindowValues TestDamagedStore::valuesOf(CQuvraWindow *window)
{
    WindowValues values;
    const QuvraWindowProbe probe(window);
    values.properties = probe.storedProperties();
    values.captions = probe.shownCaptions();
    values.connectionLabel = probe.connectionLabel()->text();
    values.state = window->saveState(0);
    return values;
}

CQuvraWindow *TestDamagedStore::newWindow()
{
    m_window = std::make_unique<CQuvraWindow>();
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        return nullptr;
    return m_window.get();
}

void TestDamagedStore::compareWithDefaults(const WindowValues &values, const QVariantMap &applied)
{
    QVariantMap expected = m_defaults.properties;
    for (auto it = applied.cbegin(); it != applied.cend(); ++it)
        expected.insert(it.key(), it.value());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(values.properties.value(it.key()) == it.value(),
                 qPrintable(it.key() + QLatin1Char(' ') + QVariant(values.properties.value(it.key())).toStringList().join(QLatin1Char(' '))));
    if (applied.isEmpty()) {
        QCOMPARE(values.captions, m_defaults.captions);
        QCOMPARE(values.connectionLabel, m_defaults.connectionLabel);
    }
}

void TestDamagedStore::initTestCase()
{
    QVERIFY(makeStore(m_environment->configDir(), File, QByteArray()));
    CQuvraWindow *window = newWindow();
    QVERIFY(window);
    m_defaults = valuesOf(window);
    m_defaultSize = window->size();
    m_window.reset();
}

void TestDamagedStore::init()
{
    delete COmnarApplication::settings();
}

void TestDamagedStore::cleanup()
{
    m_window.reset();
    delete COmnarApplication::settings();
    QFile::setPermissions(m_environment->settingsFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestDamagedStore::programKeepsRunning_data()
{
    addCommonRows();
    for (quint32 seed = 10; seed < 13; ++seed) {
        QList<QPair<QByteArray, QByteArray>> entries;
        const QByteArray value = randomBytes(seed, 64);
        for (const auto &key : wrongTypes())
            entries.append({key.first, value.contains('\n') || value.contains('\r') ? escaped(value) : value});
        addRow(QStringLiteral("random values under every key, seed %1").arg(seed), windowGroup(entries));
    }
    QByteArray list;
    for (int i = 0; i < 200000; ++i)
        list += QByteArray::number(i) + ", ";
    addRow(QStringLiteral("huge values"), windowGroup({{"petrolTitle", QByteArray(4 << 20, 'x')}, {"petrolValues", list},
                                                       {"petrolNames", list}, {"panelSerial", QByteArray(1 << 20, '7')}}));
    for (const auto &record : absurdGeometries())
        addRow(QStringLiteral("geometry: %1").arg(QLatin1String(record.first)), windowGroup("geometry", geometryEntry(record.second)));
    // A stored list whose count is 2^28 or more: the toolkit reserves room for that many entries
    // before it reads one, and throws when it cannot, while it parses the store; the program
    // sets that store aside and starts with a fresh one.
    addRow(QStringLiteral("list with an impossible count"),
           windowGroup("petrolValues", variantEntry(QByteArray::fromHex("0000000910000000"))));
}

// The program on the damaged store: it must show its window and keep running until it is
// stopped. It has no way to be closed from outside on the offscreen platform, so the test ends it
// with SIGTERM once its window is up, which closes the window as the operator's close does: the
// window writes its values over the damage and the program ends with 0. A crash shows as an
// earlier end, an end by a signal, another exit code or, in the sanitized build, a sanitizer's
// report.
void TestDamagedStore::programKeepsRunning()
{
    QFETCH(int, shape);
    QFETCH(QByteArray, content);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    ProgramRun run(root.path());
    QVERIFY(makeStore(run.configDir(), StoreShape(shape), content));
    QVERIFY(run.start());
    QProcess &program = run.process();

    // The server listens before the window is made, but drops a connection only from its event
    // loop, which runs once the window has been restored and shown. Two rounds, so that the
    // window's first paint has passed too.
    const QString server = run.tempDir() + QLatin1Char('/') + userName() + QStringLiteral("-Quvra");
    bool windowUp = true;
    for (int round = 0; round < 2 && windowUp; ++round) {
        QLocalSocket probe;
        // No signal tells when another process starts to listen: try again until it does.
        const bool connected = QTest::qWaitFor([&] {
            if (program.state() != QProcess::Running)
                return true;
            probe.abort();
            probe.connectToServer(server);
            return probe.waitForConnected(100);
        }, processTimeoutMs);
        windowUp = connected && program.state() == QProcess::Running
                && (probe.state() == QLocalSocket::UnconnectedState || probe.waitForDisconnected(processTimeoutMs));
    }
    // The connection also drops when the program dies; only a program still running was fine.
    QVERIFY2(windowUp && program.state() == QProcess::Running, run.errors().constData());

    program.terminate();
    QVERIFY(program.waitForFinished(processTimeoutMs));
    QVERIFY2(!run.hasSanitizerFinding(), run.errors().constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestDamagedStore::windowKeepsItsDefaults_data()
{
    addCommonRows();
}

void TestDamagedStore::windowKeepsItsDefaults()
{
    QFETCH(int, shape);
    QFETCH(QByteArray, content);
    QFETCH(QVariantMap, applied);

    QVERIFY(makeStore(m_environment->configDir(), StoreShape(shape), content));
    if (shape == Unreadable && QFile(m_environment->settingsFile()).open(QIODevice::ReadOnly))
        QSKIP("this user reads a file without read permission");

    CQuvraWindow *window = newWindow();
    QVERIFY(window);
    const WindowValues restored = valuesOf(window);
    compareWithDefaults(restored, applied);
    QCOMPARE(window->size(), m_defaultSize);
    QCOMPARE(restored.state, m_defaults.state);

    // Closing writes the window's values over the damage; whatever it could write reads back the same.
    QVERIFY(window->close());
    m_window.reset();
    delete COmnarApplication::settings();
    window = newWindow();
    QVERIFY(window);
    const WindowValues reread = valuesOf(window);
    QCOMPARE(reread.properties, restored.properties);
    QCOMPARE(reread.state, restored.state);
    QCOMPARE(window->size(), m_defaultSize);
}

void TestDamagedStore::absurdGeometryStaysOnScreen_data()
{
    QTest::addColumn<QByteArray>("geometry");
    for (const auto &record : absurdGeometries())
        QTest::newRow(record.first) << record.second.bytes();
    for (quint32 seed = 20; seed < 26; ++seed)
        QTest::newRow(qPrintable(QStringLiteral("head with random bytes, seed %1").arg(seed)))
                << GeometryRecord().bytes().left(8) + randomBytes(seed, 60);
}

// A record with the right head is the toolkit's to apply; whatever it holds, the window must
// come up on the screen, at a size that shows it.
void TestDamagedStore::absurdGeometryStaysOnScreen()
{
    QFETCH(QByteArray, geometry);
    QVERIFY(makeStore(m_environment->configDir(), File, windowGroup("geometry", byteArrayEntry(geometry))));

    CQuvraWindow *window = newWindow();
    QVERIFY(window);
    const QRect screen = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    QVERIFY2(screen.intersects(frame), qPrintable(QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y())
                                                          .arg(frame.width()).arg(frame.height())));
    QVERIFY(window->width() <= screen.width() && window->height() <= screen.height());
    // Also the size that leaving the maximized or full-screen state goes back to.
    QVERIFY(window->normalGeometry().width() <= screen.width() && window->normalGeometry().height() <= screen.height());
    QVERIFY(window->width() >= window->minimumSizeHint().width());
    QVERIFY(window->height() >= window->minimumSizeHint().height());
    compareWithDefaults(valuesOf(window), {});
}

void TestDamagedStore::addUnparsableRows(bool everyOrder)
{
    QTest::addColumn<QByteArray>("content");
    // What has the first name of a damaged copy already.
    QTest::addColumn<int>("inTheWay");
    QTest::addColumn<int>("order");
    // The error number with which a rename without replacing fails in a program of its own, as on
    // a file system that cannot do it; 0 where it works.
    QTest::addColumn<int>("noReplaceError");

    const auto stores = unparsableStores();
    for (const auto &store : stores) {
        QTest::newRow(store.first) << store.second << int(InTheWay::Nothing) << int(ZoomerFirst) << 0;
        if (everyOrder) {
            QTest::newRow(qPrintable(QStringLiteral("%1, window first").arg(QLatin1String(store.first))))
                    << store.second << int(InTheWay::Nothing) << int(WindowFirst) << 0;
            QTest::newRow(qPrintable(QStringLiteral("%1, zoom before the window").arg(QLatin1String(store.first))))
                    << store.second << int(InTheWay::Nothing) << int(ZoomBeforeWindow) << 0;
        }
    }
    QTest::newRow("beside an older damaged copy") << stores.first().second << int(InTheWay::OlderCopy)
                                                  << int(ZoomerFirst) << 0;
    QTest::newRow("beside a folder of that name") << stores.first().second << int(InTheWay::Folder)
                                                  << int(ZoomerFirst) << 0;
    QTest::newRow("beside a read-only file of that name") << stores.first().second << int(InTheWay::ReadOnlyFile)
                                                          << int(ZoomerFirst) << 0;
}

void TestDamagedStore::windowSavesOverUnparsableStore_data()
{
    addUnparsableRows(true);
}

// What the operator does after a start on a store that cannot be parsed is kept as on any other
// store: the damaged file is set aside once, and the window's close and each zoom change write a
// fresh store.
void TestDamagedStore::windowSavesOverUnparsableStore()
{
    QFETCH(QByteArray, content);
    QFETCH(int, inTheWay);
    QFETCH(int, order);

    const QString store = m_environment->settingsFile();
    const QString copy = damagedCopyOf(store, InTheWay(inTheWay));
    QVERIFY(makeStore(m_environment->configDir(), File, content));
    QVERIFY(putInTheWay(InTheWay(inTheWay), firstCopyOf(store)));
    MessageCapture messages;

    const QFont startFont = QApplication::font();
    QPointer<CFontZoomer> zoomer;
    auto dropZoomer = qScopeGuard([&zoomer] {
        if (zoomer)
            zoomer->zoomReset();
        delete zoomer.data();
    });
    const auto zoomThreeNotches = [](QWidget *target) {
        for (int notch = 0; notch < 3; ++notch) {
            QWheelEvent wheel(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
        }
    };
    QWidget elsewhere;
    CQuvraWindow *window = order == WindowFirst ? newWindow() : nullptr;
    zoomer = COmnarApplication::fontZoomer();
    QVERIFY(zoomer);
    zoomer->setEnabled(true);
    QCOMPARE(zoomer->zoomFactor(), 1.0);
    if (order == ZoomBeforeWindow)
        zoomThreeNotches(&elsewhere);
    if (order != WindowFirst)
        window = newWindow();
    QVERIFY(window);
    compareWithDefaults(valuesOf(window), {});

    const QuvraWindowProbe probe(window);
    probe.activate(QStringLiteral("Функции"));
    probe.titleEdit()->clear();
    QTest::keyClicks(probe.titleEdit(), QStringLiteral("Station 9"));
    probe.activate(QStringLiteral("Табло"));
    QTest::keyClicks(probe.serialEdit(), QStringLiteral("B777"));
    if (order != ZoomBeforeWindow)
        zoomThreeNotches(window);
    QCOMPARE(zoomer->zoomFactor(), 2.0);
    window->resize(window->size() + QSize(60, 40));
    const QByteArray geometry = window->saveWindowGeometry();
    QVERIFY(window->close());
    // The toolkit writes the close's changes from an event of its own, then at the latest when
    // the settings object goes, as at the program's end.
    QCoreApplication::processEvents();
    m_window.reset();
    delete COmnarApplication::settings();

    QCOMPARE(setAsideWarnings(messages.texts().join(QLatin1Char('\n')), store, copy), 1);
    QCOMPARE(readFile(copy), content);
    QVERIFY(isStillInTheWay(InTheWay(inTheWay), firstCopyOf(store)));
    // The zoomed window is larger than the screen here, so that a new one would be fitted to it:
    // the geometry is compared as stored.
    QCOMPARE(QSettings(store, QSettings::IniFormat).value(QStringLiteral("mainWindow/geometry")).toByteArray(),
             geometry);

    // As at a new start: a zoomer and a window of their own read the fresh store.
    delete zoomer.data();
    QApplication::setFont(startFont);
    zoomer = COmnarApplication::fontZoomer();
    QVERIFY(zoomer);
    QCOMPARE(zoomer->zoomFactor(), 2.0);
    window = newWindow();
    QVERIFY(window);
    QCOMPARE(window->property("petrolTitle").toString(), QStringLiteral("Station 9"));
    QCOMPARE(window->property("panelSerial").toString(), QStringLiteral("B777"));
    QCOMPARE(setAsideWarnings(messages.texts().join(QLatin1Char('\n')), store, copy), 1);
    QCOMPARE(readFile(copy), content);
}

void TestDamagedStore::programSavesOverUnparsableStore_data()
{
    addUnparsableRows(false);
    QTest::newRow("rename without replace refused") << unparsableStores().first().second << int(InTheWay::Nothing)
                                                    << int(ZoomerFirst) << EINVAL;
}

// One start of the program under the display: the first start enlarges its window and zooms it by
// three notches, a later one finds that when it was kept; then the window manager's close
// request. The program must end normally, with exit code 0.
void TestDamagedStore::runZoomedAndClosed(XvfbDisplay &display, ProgramRun &run, bool first, bool kept,
                                          const QProcessEnvironment &faults)
{
    // Larger than the zoomed window needs, so that its layout leaves the size alone.
    const QSize enlarged(1600, 1200);
    QProcessEnvironment environment = display.clientEnvironment();
    environment.insert(faults);
    QVERIFY(run.start(environment));
    const XvfbDisplay::Window window = display.waitForWindowOf(run.process(), processTimeoutMs);
    QVERIFY2(window, run.errors().constData());

    if (first) {
        display.resize(window, enlarged);
        for (int notch = 0; notch < 3; ++notch)
            display.turnWheelWithCtrl(window);
    } else if (kept) {
        QCOMPARE(display.size(window), enlarged);
    }
    display.requestClose(window);
    QVERIFY(run.process().waitForFinished(processTimeoutMs));
    QVERIFY2(!run.hasSanitizerFinding(), run.errors().constData());
    QVERIFY2(run.process().exitStatus() == QProcess::NormalExit && run.process().exitCode() == 0,
             run.errors().constData());
}

// The same through the program itself, under a window system of its own: a zoom by Ctrl and the
// wheel, a resize and the window manager's close request, twice.
void TestDamagedStore::programSavesOverUnparsableStore()
{
    QFETCH(QByteArray, content);
    QFETCH(int, inTheWay);
    QFETCH(int, noReplaceError);
    const QProcessEnvironment faults = noReplaceError != 0 ? failedNoReplaceVariables(noReplaceError)
                                                           : QProcessEnvironment();

    XvfbDisplay display;
    QVERIFY2(display.start(), "Xvfb is needed for a window system's close");
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString store = root.filePath(QStringLiteral("config/Omnar/Quvra.conf"));
    const QString copy = damagedCopyOf(store, InTheWay(inTheWay));

    for (int start = 1; start <= 2; ++start) {
        ProgramRun run(root.path());
        if (start == 1) {
            QVERIFY(makeStore(run.configDir(), File, content));
            QVERIFY(putInTheWay(InTheWay(inTheWay), firstCopyOf(store)));
        }
        runZoomedAndClosed(display, run, start == 1, true, faults);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(setAsideWarnings(QString::fromLocal8Bit(run.errors()), store, copy), start == 1 ? 1 : 0);
        QCOMPARE(readFile(copy), content);
        QVERIFY(isStillInTheWay(InTheWay(inTheWay), firstCopyOf(store)));
        const QSettings stored(store, QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("fontZoomFactor")).toDouble(), 2.0);
        QVERIFY(stored.value(QStringLiteral("mainWindow/geometry")).toByteArray().startsWith("\x01\xd9\xd0\xcb"));
    }
}

void TestDamagedStore::programBesideUnmovableStore_data()
{
    // The fresh store beside the damaged one, as it is before the first start; empty for none.
    QTest::addColumn<QByteArray>("fresh");
    // Whether the fresh store cannot be moved either, once the damaged one can.
    QTest::addColumn<bool>("freshFixed");

    QTest::newRow("a fresh store beside it") << QByteArray() << false;
    QTest::newRow("a fresh store beside it that cannot be moved in") << QByteArray() << true;
    QTest::newRow("the store beside it damaged too") << unparsableStores().first().second << false;
}

// A damaged store that cannot be moved at all (as a file that may not be renamed): the program
// never parses it again and never crashes, keeps the operator's values in a fresh store beside
// it, or says that nothing can be saved when that cannot be had either. Each start says it once.
// Once the damaged store can be moved, it goes aside, and the values kept beside it become the
// store's; nothing is deleted.
void TestDamagedStore::programBesideUnmovableStore()
{
    QFETCH(QByteArray, fresh);
    QFETCH(bool, freshFixed);
    const QByteArray content = unparsableStores().last().second;

    XvfbDisplay display;
    QVERIFY2(display.start(), "Xvfb is needed for a window system's close");
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString store = root.filePath(QStringLiteral("config/Omnar/Quvra.conf"));
    const QString freshStore = root.filePath(QStringLiteral("config/Omnar/Quvra.fresh.conf"));
    const QProcessEnvironment unmovable = failedMoveVariables(store, EPERM);
    const QStringList said = fresh.isEmpty()
            ? QStringList{store + QStringLiteral(" cannot be parsed, and moving it aside failed ("),
                          QStringLiteral("; keeping the settings in ") + freshStore}
            : QStringList{store + QStringLiteral(" cannot be parsed"), QStringLiteral("nothing can be saved")};

    for (int start = 1; start <= 2; ++start) {
        ProgramRun run(root.path());
        if (start == 1) {
            QVERIFY(makeStore(run.configDir(), File, content));
            QVERIFY(fresh.isEmpty() || writeFile(freshStore, fresh));
        }
        runZoomedAndClosed(display, run, start == 1, fresh.isEmpty(), unmovable);
        if (QTest::currentTestFailed())
            return;
        const QString errors = QString::fromLocal8Bit(run.errors());
        QVERIFY2(linesWith(errors, said) == 1, qPrintable(errors));
        QVERIFY2(linesWith(errors, {QStringLiteral("cannot be parsed")}) == 1, qPrintable(errors));
        QCOMPARE(readFile(store), content);
        QVERIFY(!QFileInfo::exists(firstCopyOf(store)));
        if (fresh.isEmpty()) {
            const QSettings stored(freshStore, QSettings::IniFormat);
            QCOMPARE(stored.value(QStringLiteral("fontZoomFactor")).toDouble(), 2.0);
            QVERIFY(stored.value(QStringLiteral("mainWindow/geometry")).toByteArray().startsWith("\x01\xd9\xd0\xcb"));
        } else {
            QCOMPARE(readFile(freshStore), fresh);
        }
    }

    const QByteArray kept = readFile(freshStore);
    const bool takenOver = fresh.isEmpty() && !freshFixed;
    ProgramRun run(root.path());
    runZoomedAndClosed(display, run, false, takenOver,
                       freshFixed ? failedMoveVariables(freshStore, EPERM) : QProcessEnvironment());
    if (QTest::currentTestFailed())
        return;
    const QString errors = QString::fromLocal8Bit(run.errors());
    const QString outcome = takenOver ? QStringLiteral("and going on with the settings kept in ") + freshStore
            : freshFixed ? QStringLiteral("the settings kept in %1 could not be moved in (Operation not permitted) "
                                          "and stay there").arg(freshStore)
                         : QStringLiteral("and starting with a fresh store");
    QVERIFY2(linesWith(errors, {store + QStringLiteral(" cannot be parsed; kept it as ") + firstCopyOf(store), outcome}) == 1,
             qPrintable(errors));
    QVERIFY2(linesWith(errors, {QStringLiteral("cannot be parsed")}) == 1, qPrintable(errors));
    QCOMPARE(readFile(firstCopyOf(store)), content);
    QCOMPARE(readFile(freshStore), takenOver ? QByteArray() : kept);
    QCOMPARE(QFileInfo::exists(freshStore), !takenOver);
    const QSettings stored(store, QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("fontZoomFactor"), 1.0).toDouble(), takenOver ? 2.0 : 1.0);
    QVERIFY(stored.value(QStringLiteral("mainWindow/geometry")).toByteArray().startsWith("\x01\xd9\xd0\xcb"));
}

int main(int argc, char **argv)
{
    TestEnvironment environment;
    COmnarApplication application(QStringLiteral("Quvra"), argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TestDamagedStore test(&environment);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_damagedstore.moc"
