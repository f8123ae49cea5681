/*
 * Tests how CMainWindow stores its geometry, its stored properties and its toolbar state in
 * QSettings, how it reads them back, and how its static fitting adjusts a stored geometry record
 * to a given screen layout. The settingsFlags bits select the parts: 1 for geometry, 2 for
 * properties and 4 for state, written under a group named by the object name. RecordingWindow
 * points the window at a per-test ini file and logs, each time its level property is saved, which
 * other parts are already present, which reveals the write order. init creates a new file for each
 * test and data row, so no test reads another's keys.
 */
#include "CMainWindow.h"
#include "COmnarApplication.h"
#include "CSettings.h"
#include "GeometryRecord.h"
#include "TestEnvironment.h"

#include <QDataStream>
#include <QLabel>
#include <QScreen>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>

#include <memory>

// A window with one stored property whose accessor notes, each time the property is saved,
// which of the other two parts the settings already hold.
class RecordingWindow : public CMainWindow
{
    Q_OBJECT
    Q_PROPERTY(int level READ level WRITE setLevel)

public:
    // Which of the geometry and state keys existed, relative to the settings object's current
    // group, at the moment level was read.
    struct Seen
    {
        bool geometry;
        bool state;
        bool operator==(const Seen &other) const { return geometry == other.geometry && state == other.state; }
    };

    // Mutable because the const getter level appends to it; the tests' own calls to level add
    // entries too.
    mutable QList<Seen> seen;

    explicit RecordingWindow(QSettings *settings = nullptr)
    {
        // A null override falls back to the shared application settings; sharedSettingsByDefault
        // shows the same fallback once an override object has been deleted.
        m_settingsOverride = settings;
        m_toolBar = addToolBar(QStringLiteral("tools"));
        // The toolbar needs an object name for QMainWindow's saved state to find it again.
        m_toolBar->setObjectName(QStringLiteral("tools"));
    }

    int level() const
    {
        QSettings *settings = m_settingsOverride ? m_settingsOverride.data() : COmnarApplication::settings();
        seen.append({settings->contains(QStringLiteral("geometry")), settings->contains(QStringLiteral("state"))});
        return m_level;
    }
    void setLevel(int level) { m_level = level; }
    void setSettingsFlags(int flags) { settingsFlags = flags; }
    int flags() const { return settingsFlags; }
    QToolBar *toolBar() const { return m_toolBar; }

    void readAll()
    {
        readGeometrySettings();
        readPropertySettings();
        readStateSettings();
    }

private:
    int m_level = 1;
    QToolBar *m_toolBar;
};
// Lets the seen list serve as a QTest data column.
Q_DECLARE_METATYPE(QList<RecordingWindow::Seen>)

QByteArray withMajorVersion(QByteArray geometry, quint16 major)
{
    // Writes the major version, big-endian, into bytes 4 and 5 after the four magic bytes; for
    // example a major of 2 becomes the bytes 0x00 and 0x02.
    geometry[4] = char(major >> 8);
    geometry[5] = char(major & 0xff);
    return geometry;
}

// A window not maximized whose frame, normal and client rectangles are all `rect`, stored on the
// screen `screen` of `screenWidth` pixels.
GeometryRecord windowAt(const QRect &rect, qint32 screen, qint32 screenWidth)
{
    GeometryRecord record;
    // All three rectangles are equal, so a fitted record shows exactly which ones were changed.
    record.frame = record.normal = record.client = rect;
    record.screen = screen;
    record.screenWidth = screenWidth;
    return record;
}

class TestMainWindow : public QObject
{
    Q_OBJECT

public:
    explicit TestMainWindow(TestEnvironment *environment) : m_environment(environment) {}

private slots:
    void init();
    void cleanup();

    void construction();
    void toggleSlots_data();
    void toggleSlots();
    void closeWritesSelectedParts_data();
    void closeWritesSelectedParts();
    void everyAcceptedCloseWrites();
    void readRestoresAllParts();
    void readWithoutStoredValuesChangesNothing();
    void readWithoutObjectNameSkipsGeometryAndState();
    void sharedSettingsByDefault();
    void geometryHead_data();
    void geometryHead();
    void fittedGeometry_data();
    void fittedGeometry();
    void restoredGeometry_data();
    void restoredGeometry();
    void minimumSizeWithinTheScreen();

private:
    TestEnvironment *m_environment;
    std::unique_ptr<QSettings> m_settings;
    // Numbers the ini files window1.ini, window2.ini and so on; init runs before every data row as
    // well.
    int m_storeNumber = 0;
};

void TestMainWindow::init()
{
    ++m_storeNumber;
    m_settings = std::make_unique<QSettings>(m_environment->path() + QStringLiteral("/window%1.ini").arg(m_storeNumber),
                                             QSettings::IniFormat);
}

void TestMainWindow::cleanup()
{
    m_settings.reset();
}

void TestMainWindow::construction()
{
    QWidget parent;
    CMainWindow window(&parent);
    // A parent widget does not stop a CMainWindow from being a top-level window.
    QVERIFY(window.isWindow());
    QVERIFY(window.objectName().isEmpty());
    RecordingWindow recording;
    // With no flags, nothing is saved unless a caller selects parts.
    QCOMPARE(recording.flags(), 0);
}

void TestMainWindow::toggleSlots_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<int>("state");

    QTest::newRow("full screen") << QByteArrayLiteral("toggleFullScreen") << int(Qt::WindowFullScreen);
    QTest::newRow("maximized") << QByteArrayLiteral("toggleMaximized") << int(Qt::WindowMaximized);
    QTest::newRow("minimized") << QByteArrayLiteral("toggleMinimized") << int(Qt::WindowMinimized);
}

void TestMainWindow::toggleSlots()
{
    QFETCH(QByteArray, slot);
    QFETCH(int, state);
    CMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QVERIFY(QMetaObject::invokeMethod(&window, slot.constData()));
    // The window manager may add WindowActive, so it is masked out before the comparison.
    QCOMPARE(int(window.windowState() & ~Qt::WindowActive), state);
    // A second call on the same slot toggles the state back off.
    QVERIFY(QMetaObject::invokeMethod(&window, slot.constData()));
    QCOMPARE(int(window.windowState()), int(Qt::WindowNoState));
}

void TestMainWindow::closeWritesSelectedParts_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QList<RecordingWindow::Seen>>("seen");

    const QString name = QStringLiteral("window");
    // Each row lists the keys a close writes and the seen entries logged while the level property
    // was saved.
    QTest::newRow("0") << 0 << name << QStringList() << QList<RecordingWindow::Seen>();
    QTest::newRow("1") << 1 << name << QStringList({QStringLiteral("window/geometry")})
                       << QList<RecordingWindow::Seen>();
    QTest::newRow("2") << 2 << name << QStringList({QStringLiteral("window/level")})
                       << QList<RecordingWindow::Seen>({{false, false}});
    QTest::newRow("5") << 5 << name
                       << QStringList({QStringLiteral("window/geometry"), QStringLiteral("window/state")})
                       << QList<RecordingWindow::Seen>();
    // With all parts selected, seen shows geometry already written and state not yet: geometry
    // comes first, properties next, state last.
    QTest::newRow("7") << 7 << name
                       << QStringList({QStringLiteral("window/geometry"), QStringLiteral("window/level"),
                                       QStringLiteral("window/state")})
                       << QList<RecordingWindow::Seen>({{true, false}});
    // Bit 8 selects no part, so nothing is written.
    QTest::newRow("other bits") << 8 << name << QStringList() << QList<RecordingWindow::Seen>();
    // Without an object name, geometry and state are skipped, and properties are written at the
    // root of the settings.
    QTest::newRow("7 without object name") << 7 << QString() << QStringList({QStringLiteral("level")})
                                           << QList<RecordingWindow::Seen>({{false, false}});
}

void TestMainWindow::closeWritesSelectedParts()
{
    QFETCH(int, flags);
    QFETCH(QString, name);
    QFETCH(QStringList, keys);
    QFETCH(QList<RecordingWindow::Seen>, seen);
    RecordingWindow window(m_settings.get());
    window.setObjectName(name);
    window.setSettingsFlags(flags);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QVERIFY(window.close());

    QStringList written = m_settings->allKeys();
    written.sort();
    QCOMPARE(written, keys);
    QCOMPARE(window.seen, seen);
    // Writing must leave the settings object at its root group.
    QCOMPARE(m_settings->group(), QString());
}

void TestMainWindow::everyAcceptedCloseWrites()
{
    RecordingWindow window(m_settings.get());
    window.setObjectName(QStringLiteral("window"));
    // Flag 2 saves properties only; the second show and close checks that each accepted close
    // writes again, not just the first.
    window.setSettingsFlags(2);
    window.setLevel(4);
    window.show();
    QVERIFY(window.close());
    QCOMPARE(m_settings->value(QStringLiteral("window/level")).toInt(), 4);

    window.setLevel(5);
    window.show();
    QVERIFY(window.close());
    QCOMPARE(m_settings->value(QStringLiteral("window/level")).toInt(), 5);
}

void TestMainWindow::readRestoresAllParts()
{
    const QRect geometry(40, 50, 320, 240);
    {
        RecordingWindow first(m_settings.get());
        first.setObjectName(QStringLiteral("window"));
        first.setSettingsFlags(7);
        first.setLevel(9);
        // Moving the toolbar off its default top area makes a restored state observable.
        first.removeToolBar(first.toolBar());
        first.addToolBar(Qt::LeftToolBarArea, first.toolBar());
        first.toolBar()->show();
        first.setGeometry(geometry);
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        QVERIFY(first.close());
    }

    RecordingWindow second(m_settings.get());
    second.setObjectName(QStringLiteral("window"));
    // A different starting geometry, so that a restore is visible.
    second.setGeometry(10, 10, 100, 100);
    second.readAll();
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));

    QCOMPARE(second.geometry(), geometry);
    // The stored level came back through the property system.
    QCOMPARE(second.level(), 9);
    QCOMPARE(second.toolBarArea(second.toolBar()), Qt::LeftToolBarArea);
}

void TestMainWindow::readWithoutStoredValuesChangesNothing()
{
    RecordingWindow window(m_settings.get());
    window.setObjectName(QStringLiteral("window"));
    const QRect geometry(20, 30, 200, 150);
    window.setGeometry(geometry);
    window.setLevel(6);

    window.readAll();

    QCOMPARE(window.geometry(), geometry);
    QCOMPARE(window.level(), 6);
    QCOMPARE(window.toolBarArea(window.toolBar()), Qt::TopToolBarArea);
    // Reading with nothing stored must not create any keys.
    QVERIFY(m_settings->allKeys().isEmpty());
}

void TestMainWindow::readWithoutObjectNameSkipsGeometryAndState()
{
    RecordingWindow source;
    source.setGeometry(60, 70, 300, 200);
    source.removeToolBar(source.toolBar());
    source.addToolBar(Qt::BottomToolBarArea, source.toolBar());
    // Keys are written at the root, where a window without an object name would look for them.
    m_settings->setValue(QStringLiteral("geometry"), source.saveWindowGeometry());
    m_settings->setValue(QStringLiteral("state"), source.saveState(0));
    m_settings->setValue(QStringLiteral("level"), 8);

    RecordingWindow window(m_settings.get());
    const QRect geometry(20, 30, 200, 150);
    window.setGeometry(geometry);
    window.readAll();

    QCOMPARE(window.geometry(), geometry);
    QCOMPARE(window.toolBarArea(window.toolBar()), Qt::TopToolBarArea);
    // Properties are still read from the root, so level becomes 8 while geometry and toolbar area
    // stay.
    QCOMPARE(window.level(), 8);
}

void TestMainWindow::sharedSettingsByDefault()
{
    {
        RecordingWindow window;
        window.setObjectName(QStringLiteral("sharedWindow"));
        window.setSettingsFlags(7);
        window.setLevel(3);
        window.show();
        QVERIFY(window.close());
    }
    // Flushes the shared settings to disk so that a second QSettings object on the same file sees
    // the keys.
    COmnarApplication::settings()->sync();
    QSettings store(m_environment->settingsFile(), QSettings::IniFormat);
    store.beginGroup(QStringLiteral("sharedWindow"));
    QStringList keys = store.childKeys();
    keys.sort();
    QCOMPARE(keys, QStringList({QStringLiteral("geometry"), QStringLiteral("level"), QStringLiteral("state")}));
    QCOMPARE(store.value(QStringLiteral("level")).toInt(), 3);

    // A settings object that has gone away is no longer used.
    auto gone = std::make_unique<QSettings>(m_environment->path() + QStringLiteral("/gone.ini"), QSettings::IniFormat);
    RecordingWindow window(gone.get());
    window.setObjectName(QStringLiteral("sharedWindow"));
    // Deleting the override after construction makes readAll use the shared settings, where the
    // first window left level 3.
    gone.reset();
    window.readAll();
    QCOMPARE(window.level(), 3);
}

void TestMainWindow::geometryHead_data()
{
    RecordingWindow reference;
    reference.setGeometry(QRect(70, 80, 260, 180));
    // Bytes that QMainWindow::restoreGeometry also accepts, as restoredGeometry checks; the rows
    // below damage or cut them.
    const QByteArray valid = reference.saveWindowGeometry();
    QByteArray wrongMagic = valid;
    // Flips the lowest bit of the last magic byte.
    wrongMagic[3] = char(wrongMagic[3] ^ 0x01);
    // The current major version, read big-endian from bytes 4 and 5.
    const quint16 major = quint16((uchar(valid[4]) << 8) | uchar(valid[5]));

    QTest::addColumn<QByteArray>("geometry");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("1 byte") << valid.left(1) << false;
    QTest::newRow("2 bytes") << valid.left(2) << false;
    QTest::newRow("3 bytes") << valid.left(3) << false;
    QTest::newRow("magic only") << valid.left(4) << false;
    QTest::newRow("magic and half a version") << valid.left(5) << false;
    QTest::newRow("wrong magic") << wrongMagic << false;
    QTest::newRow("major version 2") << withMajorVersion(valid, 2) << false;
    QTest::newRow("later major version") << withMajorVersion(valid, quint16(major + 1)) << false;
    // The first eight bytes alone, without any rectangle, are too short.
    QTest::newRow("head only") << valid.left(8) << false;
    QTest::newRow("one byte short") << valid.chopped(1) << false;
    QTest::newRow("written by this toolkit") << valid << true;
}

void TestMainWindow::geometryHead()
{
    QFETCH(QByteArray, geometry);
    QFETCH(bool, accepted);
    RecordingWindow window;
    const QRect before(10, 20, 150, 120);
    window.setGeometry(before);

    QCOMPARE(window.restoreWindowGeometry(geometry), accepted);
    // A rejected record leaves the window's geometry untouched.
    QCOMPARE(window.geometry(), accepted ? QRect(70, 80, 260, 180) : before);
}

void TestMainWindow::fittedGeometry_data()
{
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QByteArray>("geometry");
    QTest::addColumn<QByteArray>("fitted");

    const QList<QRect> one = {QRect(0, 0, 800, 600)};
    // Side by side; the primary one has a panel along its bottom edge.
    const QList<QRect> two = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1920, 1080)};
    // The helpers store screen widths matching the layouts, 800 for one screen and 1920 for two.
    const auto onOne = [](const QRect &rect, qint32 screen = 0) { return windowAt(rect, screen, 800).bytes(); };
    const auto onTwo = [](const QRect &rect, qint32 screen = 0) { return windowAt(rect, screen, 1920).bytes(); };
    const auto unchanged = [](const char *name, const QList<QRect> &screens, const QByteArray &geometry) {
        QTest::newRow(name) << screens << geometry << geometry;
    };
    // Spans the whole int range, so its width and height do not fit in an int.
    const QRect everything(QPoint(INT_MIN, INT_MIN), QPoint(INT_MAX, INT_MAX));
    // Its right and bottom edges, x plus width minus one, are 0x7ffffffd, just inside the int
    // range.
    const QRect huge(0, 0, 0x7ffffffe, 0x7ffffffe);

    unchanged("one screen: on it", one, onOne(QRect(100, 50, 500, 400)));
    unchanged("one screen: larger than it", one, onOne(QRect(100, 50, 1000, 500)));
    // Exactly four times the screen, 3200 by 2400, still counts as fitting; one pixel more does
    // not, as the rows below show.
    unchanged("one screen: four times its size", one, onOne(QRect(-1000, -900, 3200, 2400)));
    // One pixel on the screen is enough: its top row on the screen's last row, and so on.
    unchanged("one screen: reaching in from below", one, onOne(QRect(100, 599, 400, 300)));
    unchanged("one screen: reaching in from above", one, onOne(QRect(100, -299, 400, 300)));
    unchanged("one screen: reaching in from the right", one, onOne(QRect(799, 100, 400, 300)));
    unchanged("one screen: reaching in from the left", one, onOne(QRect(-399, 100, 400, 300)));
    unchanged("one screen: inverted rectangle", one, onOne(QRect(QPoint(500, 400), QPoint(100, 100))));
    unchanged("one screen: empty rectangle", one, onOne(QRect(0, 0, 0, 0)));
    unchanged("one screen: screen number beyond the desktop", one, onOne(QRect(100, 50, 500, 400), 3));
    // Beyond four times the width, the width is cut to the screen's 800 and the rectangle is moved
    // to x 0; the height is kept.
    QTest::newRow("one screen: wider than four times its width")
            << one << onOne(QRect(-50000, 30, 90000, 500)) << onOne(QRect(0, 30, 800, 500));
    // Height 2401 exceeds 4 × 600, so the height becomes 600 at y 0 and the horizontal position
    // stays.
    QTest::newRow("one screen: taller than four times its height")
            << one << onOne(QRect(100, 50, 500, 2401)) << onOne(QRect(100, 0, 500, 600));
    QTest::newRow("one screen: far off")
            << one << onOne(QRect(-100000, -100000, 400, 300)) << onOne(QRect(0, 0, 400, 300));
    // No pixel is on the screen, so the window moves up just enough to fit, y 600 becoming 600 −
    // 300 = 300, while x stays.
    QTest::newRow("one screen: just below it")
            << one << onOne(QRect(100, 600, 400, 300)) << onOne(QRect(100, 300, 400, 300));
    QTest::newRow("one screen: huge") << one << onOne(huge) << onOne(QRect(0, 0, 800, 600));
    QTest::newRow("one screen: the whole coordinate range") << one << onOne(everything) << onOne(QRect(0, 0, 800, 600));
    GeometryRecord maximized = windowAt(QRect(0, 0, 800, 600), 0, 800);
    maximized.maximized = 1;
    maximized.normal = QRect(0, 0, -1, -1);
    GeometryRecord withClientAsNormal = maximized;
    withClientAsNormal.normal = maximized.client;
    // The invalid normal rectangle of a maximized window is replaced by the client rectangle.
    QTest::newRow("one screen: maximized without a normal geometry")
            << one << maximized.bytes() << withClientAsNormal.bytes();
    // Screen 7 does not exist, so the existing screen is used: x 5000 becomes 800 − 400 = 400, and
    // the screen number is kept.
    QTest::newRow("one screen: off it on a screen it does not have")
            << one << onOne(QRect(5000, 0, 400, 300), 7) << onOne(QRect(400, 0, 400, 300), 7);

    unchanged("two screens: across both", two, onTwo(QRect(100, 50, 3600, 900)));
    unchanged("two screens: across both, taller than the first", two, onTwo(QRect(1000, 0, 1500, 1080)));
    unchanged("two screens: on the second", two, onTwo(QRect(2000, 100, 800, 600), 1));
    unchanged("two screens: reaching in from the right of the second", two, onTwo(QRect(3839, 100, 800, 600), 1));
    unchanged("two screens: larger than the desktop", two, onTwo(QRect(-200, -100, 5000, 1400)));
    // Moved to the left edge of the stored second screen, x 1920.
    QTest::newRow("two screens: left of the desktop")
            << two << onTwo(QRect(-3000, 100, 800, 600), 1) << onTwo(QRect(1920, 100, 800, 600), 1);
    // Moved left to the right edge of the second screen: 3840 − 800 = 3040.
    QTest::newRow("two screens: right of the desktop")
            << two << onTwo(QRect(9000, 100, 800, 600), 1) << onTwo(QRect(3040, 100, 800, 600), 1);
    // 20000 exceeds four times the 3840-pixel desktop, so the width becomes that of the second
    // screen, at its x of 1920.
    QTest::newRow("two screens: wider than four times the desktop")
            << two << onTwo(QRect(0, 0, 20000, 900), 1) << onTwo(QRect(1920, 0, 1920, 900), 1);
    // With screen 0 stored, the huge rectangle becomes the first screen's 1920 by 1040.
    QTest::newRow("two screens: huge") << two << onTwo(huge) << onTwo(QRect(0, 0, 1920, 1040));

    GeometryRecord mixed = windowAt(QRect(100, 50, 500, 400), 0, 800);
    mixed.frame = huge;
    GeometryRecord fitted = mixed;
    fitted.frame = QRect(0, 0, 800, 600);
    // Only the frame rectangle is changed; normal and client, already on the screen, stay.
    QTest::newRow("only the rectangle that needs it") << one << mixed.bytes() << fitted.bytes();
    const QByteArray later = QByteArrayLiteral("\x00\x01\x02");
    // Bytes after the known fields are kept as they are.
    QTest::newRow("fields of a later minor version")
            << one << onOne(huge) + later << onOne(QRect(0, 0, 800, 600)) + later;
    // A record cut short inside its rectangles yields an empty result.
    QTest::newRow("cut inside the client rectangle") << one << onOne(huge).chopped(1) << QByteArray();
    // With no screens at all, the record is returned unchanged.
    unchanged("no screen", {}, onOne(huge));
}

// The decision on layouts that this machine does not have.
void TestMainWindow::fittedGeometry()
{
    QFETCH(QList<QRect>, screens);
    QFETCH(QByteArray, geometry);
    QFETCH(QByteArray, fitted);

    // fittedGeometry is static and works on bytes and rectangles alone, so no window is needed.
    QCOMPARE(CMainWindow::fittedGeometry(geometry, screens), fitted);
}

void TestMainWindow::restoredGeometry_data()
{
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<bool>("fitted");

    QTest::newRow("larger than the screen") << QRect(100, 50, 1000, 500) << false;
    QTest::newRow("reaching beyond the screen's corner") << QRect(500, 300, 600, 400) << false;
    QTest::newRow("far larger than the screen") << QRect(-50000, 30, 90000, 70000) << true;
}

// A record that the toolkit can restore comes back as the toolkit itself restores it; one far
// larger than the whole desktop fits the screen.
void TestMainWindow::restoredGeometry()
{
    QFETCH(QRect, stored);
    QFETCH(bool, fitted);
    RecordingWindow reference;
    reference.setGeometry(stored);
    const QByteArray geometry = reference.saveWindowGeometry();

    RecordingWindow window;
    QVERIFY(window.restoreWindowGeometry(geometry));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The far larger record was fitted, so only its placement and size on the screen it landed on
    // are checked.
    if (fitted) {
        const QRect available = window.screen()->availableGeometry();
        QVERIFY(available.intersects(window.geometry()));
        QCOMPARE(window.size(), available.size());
        return;
    }
    // A plain QMainWindow restoring the same bytes gives the reference placement.
    QMainWindow plain;
    QVERIFY(plain.restoreGeometry(geometry));
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    QCOMPARE(window.geometry(), plain.geometry());
    QCOMPARE(window.geometry(), stored);
}

// A text in the window's content raises its minimum beyond the screen: the window grows only as
// far as the screen's available area, and returns to its own size once the text is short again.
void TestMainWindow::minimumSizeWithinTheScreen()
{
    CMainWindow window;
    auto *label = new QLabel(QStringLiteral("short"), &window);
    window.setCentralWidget(label);
    const QSize own(300, 200);
    window.resize(own);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect available = window.screen()->availableGeometry();

    // A label this long needs a minimum width far beyond any screen.
    label->setText(QString(32767, QLatin1Char('W')));
    // The resize follows asynchronously, so the check is retried until the frame matches the
    // available width.
    QTRY_COMPARE(window.frameGeometry().width(), available.width());
    QCOMPARE(window.height(), own.height());
    QVERIFY(available.contains(window.frameGeometry()));
    QCOMPARE(window.grab().size(), window.size());

    label->setText(QStringLiteral("short"));
    // Once the minimum shrinks again, the window returns to the size it was given, not to the
    // widened one.
    QTRY_COMPARE(window.size(), own);
}

int main(int argc, char **argv)
{
    TestEnvironment environment;
    // A COmnarApplication provides the shared settings used when a window has no override.
    COmnarApplication application(QStringLiteral("Quvra"), argc, argv);
    // Closing a test window must not quit the application.
    QApplication::setQuitOnLastWindowClosed(false);
    TestMainWindow test(&environment);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
