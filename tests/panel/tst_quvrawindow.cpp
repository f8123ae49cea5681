/*
 * Tests CQuvraWindow, a four-page window whose stored properties mirror the fields on its pages,
 * through its properties, its slots and a QuvraWindowProbe that finds the page widgets by title
 * and caption. Each test builds a fresh window with newWindow. init deletes the shared settings
 * object and the store file, so that the window starts from first-start defaults. cleanup deletes
 * the window and resets the application-wide zoom. Storage tests either write the INI store
 * through writeStore, or close a window and call reopenStore, so that the next window or a
 * separate QSettings reads what reached the file. Data-driven tests pair each _data slot with its
 * test through QFETCH.
 */
#include "COmnarApplication.h"
#include "CQuvraWindow.h"
#include "CSettings.h"
#include "GeometryRecord.h"
#include "PageCloser.h"
#include "QuvraWindowProbe.h"
#include "TestEnvironment.h"

#include "CConnectionGui.h"
#include "CFontZoomer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <memory>

namespace {

// Captions the values page shows at first start: the four used lines carry their fuel names, and
// the four lines of type 0 without a name stay empty. fieldCaptions_data uses the first four to
// find each price field by its caption.
const QStringList defaultCaptions = {QStringLiteral("Бензин АИ-92"), QStringLiteral("Бензин АИ-95"),
                                     QStringLiteral("Бензин АИ-98"), QStringLiteral("Дизельное Топливо"),
                                     QString(), QString(), QString(), QString()};

// Turns a property's QVariantList into a QStringList through variantListToStringList, so that
// values read from the window compare with text expectations.
QStringList texts(const QVariantList &values)
{
    return variantListToStringList(values);
}

// Builds a QVariantList of int entries, the form that per-line properties such as petrolTypes are
// compared in.
QVariantList ints(const QList<int> &values)
{
    QVariantList list;
    for (int value : values)
        list << value;
    return list;
}

// An empty QString stays an entry, so eight texts give eight entries even when most are empty.
QVariantList strings(const QStringList &values)
{
    QVariantList list;
    for (const QString &value : values)
        list << value;
    return list;
}

CConnectionInfo tcpConnection(int port, int target)
{
    CConnectionInfo info;
    info.setType(CConnectionInfo::Tcp);
    info.setHostAddress(QHostAddress(QHostAddress::LocalHost));
    info.setHostPort(port);
    info.setTarget(target);
    return info;
}

// As long as an edit takes by default.
const int longTextLength = 32767;
// Sixteen quick notches reach the highest or the lowest zoom factor from anywhere.
const int notchesAcrossTheZoom = 16;

// Notches of the wheel with Control held: away from the user for a positive count.
void turnZoomWheel(QWidget *target, int notches)
{
    // Each event is one notch: an angle delta of 120 eighths of a degree, up or down by the sign
    // of notches. sendEvent delivers it at once, so the window has handled every notch when the
    // loop ends. A count of zero sends nothing.
    for (int notch = 0; notch < qAbs(notches); ++notch) {
        QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, notches > 0 ? 120 : -120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &event);
    }
}

// The stored properties that a first start shows, apart from the connection and the prices.
void compareWithDefaults(const CQuvraWindow *window)
{
    // First-start defaults: the title, fuel types 2 to 5 on the four used lines, no own names, and
    // mode 0x80, the item shown as - Фиксированный -, with level 15.
    QCOMPARE(window->petrolTitle(), QStringLiteral("Кувра"));
    QCOMPARE(window->petrolTypes(), ints({2, 3, 4, 5, 0, 0, 0, 0}));
    // QVector<QString>(8).toList() gives eight null strings, one per line.
    QCOMPARE(texts(window->petrolNames()), QStringList(QVector<QString>(8).toList()));
    QCOMPARE(window->petrolTemperature(), 0);
    QCOMPARE(window->brightnessMode(), 0x80);
    QCOMPARE(window->brightnessLevel(), 15);
    QCOMPARE(window->effectType(), 0);
    QCOMPARE(window->effectPeriod(), 0);
    QCOMPARE(window->effectSpeed(), 0);
    QCOMPARE(window->effectBlinking(), 0);
    QCOMPARE(window->panelSerial(), QString());
    // 8 is the data of the first panel function item, Дата/Время/Температура, not a line; lines
    // are 0 to 7.
    QCOMPARE(window->panelFunction(), QVariant(8));
}

} // namespace

// Private slots are the test functions and run in declaration order; each slot ending in _data
// supplies the rows for the slot of the same name.
class TestQuvraWindow : public QObject
{
    Q_OBJECT

public:
    // The environment belongs to main and outlives this object; the fixture only takes the
    // settings file path from it.
    explicit TestQuvraWindow(TestEnvironment *environment) : m_environment(environment) {}

private slots:
    // QTest calls init before, and cleanup after, each test function and each of its data rows.
    void init();
    void cleanup();

    void firstStart();
    void panelFunctionItems();
    void metaObject();
    void brightnessMode_data();
    void brightnessMode();
    void perLineLists();
    void valuesOutsideTheOptions_data();
    void valuesOutsideTheOptions();
    void fieldCaptions_data();
    void fieldCaptions();
    void updatePetrolLabes_data();
    void updatePetrolLabes();
    void updateFunctionLabels_data();
    void updateFunctionLabels();
    void pageActivation();
    void connectionInfoIsACopy();
    void connectionDialog_data();
    void connectionDialog();
    void storedValuesSurviveARestart();
    void storedListsHoldEightLines();
    void damagedStoreKeepsDefaults_data();
    void damagedStoreKeepsDefaults();
    void pagesRefuseToClose_data();
    void pagesRefuseToClose();
    void zoomKeepsTheWindowOnTheScreen_data();
    void zoomKeepsTheWindowOnTheScreen();
    void storedZoomAndTitleKeepTheWindowOnTheScreen();
    void shortenedNameFitsAtOnce_data();
    void shortenedNameFitsAtOnce();
    void leavingRestoredMaximizedStaysOnTheScreen();

private:
    // Drops the shared settings object, so that the next one reads the store from its file.
    void reopenStore();
    // Replaces the store file with content byte for byte. Returns false if making the directory,
    // opening the file or writing all of it fails.
    bool writeStore(const QByteArray &content);
    // Makes a window owned by m_window and returns it. Any previous window is deleted only after
    // the new one is built, so tests that need the old window gone first reset m_window
    // themselves.
    CQuvraWindow *newWindow();

    TestEnvironment *m_environment;
    // Kept here rather than on the stack, so that a failing QVERIFY, which returns from the test,
    // still leaves the window for cleanup to delete.
    std::unique_ptr<CQuvraWindow> m_window;
};

void TestQuvraWindow::reopenStore()
{
    delete COmnarApplication::settings();
}

bool TestQuvraWindow::writeStore(const QByteArray &content)
{
    // Runs before the write, so no settings object holds the old content and the next window reads
    // this one.
    reopenStore();
    QFile file(m_environment->settingsFile());
    // mkpath succeeds when the directory already exists. Truncate drops what an earlier test left.
    // The byte count check catches a short write.
    return QDir().mkpath(QFileInfo(file).path()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(content) == content.size();
}

CQuvraWindow *TestQuvraWindow::newWindow()
{
    m_window = std::make_unique<CQuvraWindow>();
    return m_window.get();
}

void TestQuvraWindow::init()
{
    // The settings object goes first, so the next one finds no file and the next window starts
    // from defaults.
    reopenStore();
    QFile::remove(m_environment->settingsFile());
}

void TestQuvraWindow::cleanup()
{
    // The window goes before the zoom reset. The zoom factor is application-wide, so without the
    // reset a test that zooms would pass its factor on to the next one.
    m_window.reset();
    COmnarApplication::fontZoomer()->zoomReset();
}

void TestQuvraWindow::firstStart()
{
    CQuvraWindow *window = newWindow();
    const QuvraWindowProbe probe(window);

    // Four pages in this order, with Значения active after construction.
    QCOMPARE(probe.pageTitles(), QStringList({QStringLiteral("Значения"), QStringLiteral("Режим"),
                                              QStringLiteral("Табло"), QStringLiteral("Функции")}));
    QCOMPARE(probe.activePageTitle(), QStringLiteral("Значения"));
    QVERIFY(window->windowTitle().isEmpty());
    QVERIFY(window->statusBar()->currentMessage().isEmpty());

    // The group title follows petrolTitle; the captions follow the line types, since no own names
    // are set.
    QCOMPARE(probe.valuesGroup()->title(), QStringLiteral("Кувра"));
    QCOMPARE(probe.shownCaptions(), defaultCaptions);
    QCOMPARE(texts(window->petrolValues()),
             QStringList({QStringLiteral("31.92"), QStringLiteral("32.95"), QStringLiteral("33.98"),
                          QStringLiteral("30.07"), QString(), QString(), QString(), QString()}));
    // Each price edit shows the same text that petrolValues returns for its line.
    for (int line = 0; line < 4; ++line)
        QCOMPARE(probe.priceEdits().at(line)->text(), texts(window->petrolValues()).at(line));
    // No line has type 6 or 7, so the temperature row stays hidden, although its label already has
    // text.
    QVERIFY(!probe.temperatureShown());
    QCOMPARE(probe.temperatureLabel()->text(), QStringLiteral("Температура топлива"));

    // Mode 0x80 shows - Фиксированный - with both boxes clear, as compareWithDefaults expects of
    // the property.
    QCOMPARE(probe.modeCombo()->currentText(), QStringLiteral("- Фиксированный -"));
    QVERIFY(!probe.dateCheck()->isChecked());
    QVERIFY(!probe.timeCheck()->isChecked());
    QCOMPARE(probe.levelSpin()->value(), 15);
    QCOMPARE(probe.effectCombo()->currentText(), QStringLiteral("- Нет -"));
    QCOMPARE(probe.periodSpin()->value(), 0);
    QCOMPARE(probe.speedSpin()->value(), 0);
    QCOMPARE(probe.blinkSpin()->value(), 0);

    // The default type is Serial, so the label names the port and rate. The host, port and target
    // fields hold their own defaults as well, checked below.
    QCOMPARE(probe.connectionLabel()->text(), QStringLiteral("Последовательный порт COM4 9600"));
    QVERIFY(probe.serialEdit()->text().isEmpty());
    QCOMPARE(probe.functionCombo()->currentText(), QStringLiteral("Дата/Время/Температура"));
    QCOMPARE(probe.titleEdit()->text(), QStringLiteral("Кувра"));

    const CConnectionInfo info = window->connectionInfo();
    QCOMPARE(info.type(), int(CConnectionInfo::Serial));
    QCOMPARE(info.serialName(), QStringLiteral("COM4"));
    QCOMPARE(info.serialRate(), 9600);
    QCOMPARE(info.hostAddress(), QHostAddress(QStringLiteral("192.168.0.222")));
    QCOMPARE(info.hostPort(), 500);
    QCOMPARE(info.target(), 255);
    compareWithDefaults(window);
    // A failing QCOMPARE in compareWithDefaults returns only from that helper; this check ends the
    // test as well.
    if (QTest::currentTestFailed())
        return;
}

void TestQuvraWindow::panelFunctionItems()
{
    CQuvraWindow *window = newWindow();
    const QuvraWindowProbe probe(window);

    // Data 8 for the fixed item, then line indices 0 to 7. panelFunction is this data, not the
    // combo index: fieldCaptions selects data 3 at index 4 and reads back 3.
    QCOMPARE(probe.itemData(probe.functionCombo()), ints({8, 0, 1, 2, 3, 4, 5, 6, 7}));
    // The start-up activation of "Функции" has already put the line names in.
    QCOMPARE(probe.itemTexts(probe.functionCombo()),
             QStringList({QStringLiteral("Дата/Время/Температура"), QStringLiteral("Бензин АИ-92"),
                          QStringLiteral("Бензин АИ-95"), QStringLiteral("Бензин АИ-98"),
                          QStringLiteral("Дизельное Топливо"), QStringLiteral("Функция 5"),
                          QStringLiteral("Функция 6"), QStringLiteral("Функция 7"), QStringLiteral("Функция 8")}));

    // Mode items are 0x80, then 0x00 to 0x03 and 0x20 to 0x23. brightnessMode_data relies on a
    // value outside this list keeping the current item.
    QCOMPARE(probe.itemData(probe.modeCombo()), ints({0x80, 0x00, 0x01, 0x02, 0x03, 0x20, 0x21, 0x22, 0x23}));
    QCOMPARE(probe.itemData(probe.effectCombo()), ints({0, 1, 2, 3, 4, 5, 6, 7}));
    QCOMPARE(probe.itemTexts(probe.effectCombo()).at(4), QStringLiteral("Трёхкратное мигание"));
    // One icon combo per line, each offering fuel types 0 to 7, from - Нет - to Дизельное Зим.
    // Мигает.
    QCOMPARE(probe.iconCombos().size(), 8);
    for (const CComboBox *combo : probe.iconCombos()) {
        QCOMPARE(probe.itemData(combo), ints({0, 1, 2, 3, 4, 5, 6, 7}));
        QCOMPARE(probe.itemTexts(combo).first(), QStringLiteral("- Нет -"));
        QCOMPARE(probe.itemTexts(combo).last(), QStringLiteral("Дизельное Зим. Мигает"));
    }
}

void TestQuvraWindow::metaObject()
{
    // Checks the interface that is reached by name through setProperty and the meta-object: the
    // properties and methods that CQuvraWindow itself declares, over CMdiWindow.
    const QMetaObject &meta = CQuvraWindow::staticMetaObject;
    QCOMPARE(meta.className(), "CQuvraWindow");
    QCOMPARE(meta.superClass()->className(), "CMdiWindow");

    QStringList properties;
    // Starting at propertyOffset skips the inherited properties. The list must match in
    // declaration order.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        properties << QString::fromLatin1(property.typeName()) + QLatin1Char(' ') + QLatin1String(property.name());
        QVERIFY(property.isReadable() && property.isWritable());
        QVERIFY(property.isStored() && property.isDesignable() && property.isScriptable());
        // Plain read-write properties: none has a notify signal or a reset.
        QVERIFY(!property.hasNotifySignal() && !property.isResettable());
    }
    QCOMPARE(properties, QStringList({
        QStringLiteral("CConnectionInfo connectionInfo"), QStringLiteral("QString petrolTitle"),
        QStringLiteral("QVariantList petrolTypes"), QStringLiteral("QVariantList petrolNames"),
        QStringLiteral("QVariantList petrolValues"), QStringLiteral("int petrolTemperature"),
        QStringLiteral("int brightnessMode"), QStringLiteral("int brightnessLevel"),
        QStringLiteral("int effectType"), QStringLiteral("int effectPeriod"), QStringLiteral("int effectSpeed"),
        QStringLiteral("int effectBlinking"), QStringLiteral("QString panelSerial"),
        QStringLiteral("QVariant panelFunction"),
    }));

    QStringList slotSignatures;
    // Every method the class adds must be a public slot, so a signal or an invokable method fails
    // the type check here.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(method.access(), QMetaMethod::Public);
        slotSignatures << QString::fromLatin1(method.methodSignature());
    }
    // Each setQuvra slot without arguments is listed together with a matching Done slot that takes
    // an int.
    QCOMPARE(slotSignatures, QStringList({
        QStringLiteral("setConnectionInfo(CConnectionInfo)"), QStringLiteral("setBrightnessLevel(int)"),
        QStringLiteral("setEffectType(int)"), QStringLiteral("setEffectPeriod(int)"),
        QStringLiteral("setEffectSpeed(int)"), QStringLiteral("setEffectBlinking(int)"),
        QStringLiteral("setPanelSerial(QString)"), QStringLiteral("setPanelFunction(QVariant)"),
        QStringLiteral("execConnDialog()"), QStringLiteral("updatePetrolLabes()"),
        QStringLiteral("updateFunctionLabels()"), QStringLiteral("setQuvraClock()"),
        QStringLiteral("setQuvraClockDone(int)"), QStringLiteral("setQuvraMode()"),
        QStringLiteral("setQuvraModeDone(int)"), QStringLiteral("setQuvraBlinking()"),
        QStringLiteral("setQuvraBlinkingDone(int)"), QStringLiteral("setQuvraValues()"),
        QStringLiteral("setQuvraValuesDone(int)"), QStringLiteral("setQuvraFunction()"),
        QStringLiteral("setQuvraFunctionDone(int)"),
    }));
    // An equal count and offset mean the class adds no class info and no enumerators.
    QCOMPARE(meta.classInfoCount(), meta.classInfoOffset());
    QCOMPARE(meta.enumeratorCount(), meta.enumeratorOffset());
}

void TestQuvraWindow::brightnessMode_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("written");
    QTest::addColumn<QString>("modeText");
    QTest::addColumn<bool>("date");
    QTest::addColumn<bool>("time");
    QTest::addColumn<int>("readBack");

    // Each row writes before, then written. Bit 0x04 ticks the date box and 0x10 the time box, as
    // fieldCaptions_data shows. The combo takes the item whose data equals the rest, with 0x40 and
    // 0x08 set aside as well: 0x94 less 0x14 is 0x80, the fixed item.
    QTest::newRow("fixed with date and time") << 0x02 << 0x94 << QStringLiteral("- Фиксированный -")
                                              << true << true << 0x94;
    QTest::newRow("half from 9 to 18") << 0x94 << 0x21 << QStringLiteral("Половинная с 9 до 18")
                                       << false << false << 0x21;
    // Each box follows its own bit: from the other box alone to this one alone.
    QTest::newRow("fixed with the date only") << 0x90 << 0x84 << QStringLiteral("- Фиксированный -")
                                              << true << false << 0x84;
    QTest::newRow("fixed with the time only") << 0x84 << 0x90 << QStringLiteral("- Фиксированный -")
                                              << false << true << 0x90;
    QTest::newRow("half from 8 to 20 with the date only") << 0x12 << 0x26 << QStringLiteral("Половинная с 8 до 20")
                                                          << true << false << 0x26;
    QTest::newRow("always maximal with the time only") << 0x04 << 0x10 << QStringLiteral("Всегда максимальная")
                                                       << false << true << 0x10;
    // 0x97 less the box bits is 0x83, which is no item, so item 0x02 from before stays. Reading
    // back gives 0x02 | 0x04 | 0x10 = 0x16.
    QTest::newRow("no item: item kept, boxes set") << 0x02 << 0x97 << QStringLiteral("Максимальная с 8 до 20")
                                                   << true << true << 0x16;
    // 0x83 has neither box bit, so both boxes clear. It matches no item, so 0x80 from 0x94 stays,
    // and the read-back is 0x80.
    QTest::newRow("no item: item kept, boxes cleared") << 0x94 << 0x83 << QStringLiteral("- Фиксированный -")
                                                       << false << false << 0x80;
    // 0x4b has no box bit. Without 0x40 and 0x08 it leaves 0x03, an item, so both the combo and
    // the read-back give 0x03.
    QTest::newRow("other bits ignored") << 0x80 << 0x4b << QStringLiteral("Максимальная с 7 до 22")
                                        << false << false << 0x03;
}

void TestQuvraWindow::brightnessMode()
{
    QFETCH(int, before);
    QFETCH(int, written);
    QFETCH(QString, modeText);
    QFETCH(bool, date);
    QFETCH(bool, time);
    QFETCH(int, readBack);

    CQuvraWindow *window = newWindow();
    const QuvraWindowProbe probe(window);
    // Writing before first gives each row a known item and box state, which the rows whose value
    // matches no item depend on.
    QVERIFY(window->setProperty("brightnessMode", before));
    QVERIFY(window->setProperty("brightnessMode", written));

    QCOMPARE(probe.modeCombo()->currentText(), modeText);
    QCOMPARE(probe.dateCheck()->isChecked(), date);
    QCOMPARE(probe.timeCheck()->isChecked(), time);
    // The read-back holds only what the combo and the boxes show, so written bits with no widget
    // behind them are lost.
    QCOMPARE(window->property("brightnessMode"), QVariant(readBack));
}

void TestQuvraWindow::perLineLists()
{
    CQuvraWindow *window = newWindow();
    const QuvraWindowProbe probe(window);

    // A list shorter than eight sets only its leading lines. For types the rest keep their values:
    // {1, 6} gives {1, 6, 4, 5, 0, 0, 0, 0}.
    window->setProperty("petrolTypes", ints({1, 6}));
    QCOMPARE(window->petrolTypes(), ints({1, 6, 4, 5, 0, 0, 0, 0}));
    QCOMPARE(probe.iconCombos().at(1)->currentText(), QStringLiteral("Дизельное Зимнее"));

    // Filling all eight names first shows that a short names list empties the lines beyond it,
    // unlike types.
    window->setProperty("petrolNames", strings({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                                QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f"),
                                                QStringLiteral("g"), QStringLiteral("h")}));
    window->setProperty("petrolNames", strings({QStringLiteral("Газ"), QStringLiteral("ДТ")}));
    QCOMPARE(texts(window->petrolNames()), QStringList({QStringLiteral("Газ"), QStringLiteral("ДТ"), QString(),
                                                        QString(), QString(), QString(), QString(), QString()}));
    QCOMPARE(probe.nameEdits().at(1)->text(), QStringLiteral("ДТ"));

    // Entries beyond the eighth are ignored; an entry converts to the widget's type.
    window->setProperty("petrolValues", QVariantList({1, 2.5, QStringLiteral("3,1"), 4, 5, 6, 7, 8, 9, 10}));
    // Prices are kept as text: 2.5 becomes 2.5, and 3,1 keeps its comma.
    QCOMPARE(texts(window->petrolValues()),
             QStringList({QStringLiteral("1"), QStringLiteral("2.5"), QStringLiteral("3,1"), QStringLiteral("4"),
                          QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")}));
    window->setProperty("petrolTypes", QVariantList({QStringLiteral("7"), 9, QVariant()}));
    QCOMPARE(window->petrolTypes(), ints({7, 6, 4, 5, 0, 0, 0, 0}));
}

void TestQuvraWindow::valuesOutsideTheOptions_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QVariant>("readBack");

    // A combo value with no matching item reads back as the default item, 0 or 8. Text 3 converts
    // to 3.
    QTest::newRow("effect 9") << QByteArray("effectType") << QVariant(9) << QVariant(0);
    QTest::newRow("panel function 12") << QByteArray("panelFunction") << QVariant(12) << QVariant(8);
    QTest::newRow("panel function invalid") << QByteArray("panelFunction") << QVariant() << QVariant(8);
    QTest::newRow("panel function as text") << QByteArray("panelFunction") << QVariant(QStringLiteral("3"))
                                            << QVariant(3);
    // Spin values are clamped to their ranges: temperature -99 to 0, level 0 to 15, period and
    // blinking up to 99, and the effect's duration not below 0. So -150 gives -99 and 250 gives
    // 99.
    QTest::newRow("temperature above 0") << QByteArray("petrolTemperature") << QVariant(5) << QVariant(0);
    QTest::newRow("temperature below -99") << QByteArray("petrolTemperature") << QVariant(-150) << QVariant(-99);
    QTest::newRow("level above 15") << QByteArray("brightnessLevel") << QVariant(16) << QVariant(15);
    QTest::newRow("level below 0") << QByteArray("brightnessLevel") << QVariant(-1) << QVariant(0);
    QTest::newRow("period above 99") << QByteArray("effectPeriod") << QVariant(100) << QVariant(99);
    QTest::newRow("duration below 0") << QByteArray("effectSpeed") << QVariant(-5) << QVariant(0);
    QTest::newRow("blinking above 99") << QByteArray("effectBlinking") << QVariant(250) << QVariant(99);
}

void TestQuvraWindow::valuesOutsideTheOptions()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, written);
    QFETCH(QVariant, readBack);

    CQuvraWindow *window = newWindow();
    window->setProperty(property.constData(), written);
    QCOMPARE(window->property(property.constData()), readBack);
}

void TestQuvraWindow::fieldCaptions_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<int>("line");
    QTest::addColumn<QVariant>("entered");
    QTest::addColumn<QVariant>("expected");

    // The mode byte starts at 0x80, with neither box ticked.
    const QString mode = QStringLiteral("Режим работы кувры");
    QTest::newRow("date box") << mode << QStringLiteral("Показывать дату на табло с часами") << QString()
                              << QByteArray("brightnessMode") << -1 << QVariant(true) << QVariant(0x84);
    QTest::newRow("time box") << mode << QStringLiteral("Показывать время на табло с часами") << QString()
                              << QByteArray("brightnessMode") << -1 << QVariant(true) << QVariant(0x90);
    QTest::newRow("brightness mode") << mode << QStringLiteral("Режим управления яркостью") << QString()
                                     << QByteArray("brightnessMode") << -1 << QVariant(0x21) << QVariant(0x21);
    QTest::newRow("level") << mode << QStringLiteral("Фиксированный уровень яркости") << QString()
                           << QByteArray("brightnessLevel") << -1 << QVariant(9) << QVariant(9);
    QTest::newRow("effect") << mode << QStringLiteral("Эффект анимации") << QString() << QByteArray("effectType")
                            << -1 << QVariant(5) << QVariant(5);
    QTest::newRow("period") << mode << QStringLiteral("Период возникновения эффекта, сек") << QString()
                            << QByteArray("effectPeriod") << -1 << QVariant(37) << QVariant(37);
    QTest::newRow("duration") << mode << QStringLiteral("Время исполнения эффекта") << QString()
                              << QByteArray("effectSpeed") << -1 << QVariant(38) << QVariant(38);
    QTest::newRow("blink period") << QStringLiteral("Мигание") << QStringLiteral("Период мигания снежинки") << QString()
                                  << QByteArray("effectBlinking") << -1 << QVariant(39) << QVariant(39);
    QTest::newRow("serial number") << QStringLiteral("Настройка табло") << QStringLiteral("Серийный номер") << QString()
                                   << QByteArray("panelSerial") << -1 << QVariant(QStringLiteral("A12345"))
                                   << QVariant(QStringLiteral("A12345"));
    QTest::newRow("panel function") << QStringLiteral("Настройка табло") << QStringLiteral("Функция табло") << QString()
                                    << QByteArray("panelFunction") << -1 << QVariant(3) << QVariant(3);
    QTest::newRow("title") << QStringLiteral("Настройка функций") << QStringLiteral("Заголовок") << QString()
                           << QByteArray("petrolTitle") << -1 << QVariant(QStringLiteral("АЗС 7"))
                           << QVariant(QStringLiteral("АЗС 7"));
    // No line starts with fuel type 1.
    for (int line = 0; line < 8; ++line) {
        // Each line's row in Настройка функций has the caption Функция N, with N counted from 1,
        // and its fields sit under the column headers Значок and Название.
        const QString caption = QStringLiteral("Функция %1").arg(line + 1);
        QTest::addRow("%s, fuel type", caption.toUtf8().constData())
                << QStringLiteral("Настройка функций") << caption << QStringLiteral("Значок")
                << QByteArray("petrolTypes") << line << QVariant(1) << QVariant(1);
        QTest::addRow("%s, name", caption.toUtf8().constData())
                << QStringLiteral("Настройка функций") << caption << QStringLiteral("Название")
                << QByteArray("petrolNames") << line << QVariant(QStringLiteral("Газ")) << QVariant(QStringLiteral("Газ"));
    }
    for (int line = 0; line < 4; ++line) {
        QTest::addRow("price of %s", defaultCaptions.at(line).toUtf8().constData())
                << QStringLiteral("Кувра") << defaultCaptions.at(line) << QString() << QByteArray("petrolValues")
                << line << QVariant(QStringLiteral("40.10")) << QVariant(QStringLiteral("40.10"));
    }
    // The temperature field is found by its caption, although it is hidden at first start.
    QTest::newRow("temperature") << QStringLiteral("Кувра") << QStringLiteral("Температура топлива") << QString()
                                 << QByteArray("petrolTemperature") << -1 << QVariant(-7) << QVariant(-7);
}

// What the operator puts into the field beside a caption reaches the value that the caption names.
void TestQuvraWindow::fieldCaptions()
{
    QFETCH(QString, group);
    QFETCH(QString, caption);
    QFETCH(QString, header);
    QFETCH(QByteArray, property);
    QFETCH(int, line);
    QFETCH(QVariant, entered);
    QFETCH(QVariant, expected);

    CQuvraWindow *window = newWindow();
    // Finds the field by group title, row caption and, for the function lines, column header. A
    // null result fails with the caption as the message.
    QWidget *field = QuvraWindowProbe(window).fieldByCaption(group, caption, header);
    QVERIFY2(field, qPrintable(caption));
    // The field is changed through its own widget API, as an operator's input would change it, and
    // the property is read back afterwards.
    if (auto *check = qobject_cast<QCheckBox *>(field)) {
        check->setChecked(entered.toBool());
    } else if (auto *spin = qobject_cast<QSpinBox *>(field)) {
        spin->setValue(entered.toInt());
    } else if (auto *edit = qobject_cast<QLineEdit *>(field)) {
        edit->setText(entered.toString());
    } else if (auto *combo = qobject_cast<QComboBox *>(field)) {
        // findData must find the value; otherwise setCurrentIndex(-1) would clear the combo, and
        // the check would compare an empty selection.
        QVERIFY(combo->findData(entered) >= 0);
        combo->setCurrentIndex(combo->findData(entered));
    } else {
        // A field of any other widget class fails with its class name.
        QFAIL(field->metaObject()->className());
    }

    const QVariant value = window->property(property.constData());
    // value(line) gives an invalid QVariant past the end of the list, so a short list fails the
    // comparison instead of reading out of range.
    QCOMPARE(line < 0 ? value : value.toList().value(line), expected);
}

void TestQuvraWindow::updatePetrolLabes_data()
{
    QTest::addColumn<QVariantList>("types");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<bool>("temperature");

    // Eight null names: no line has an own name.
    const QStringList none(QVector<QString>(8).toList());
    // Caption rules across the rows: an own name wins over the fuel name; type 0 without a name
    // shows nothing; type 1 shows Бензин АИ-80. The temperature row shows only in rows that have a
    // line of type 6 or 7.
    QTest::newRow("no line in use") << ints({0, 0, 0, 0, 0, 0, 0, 0}) << none << QStringLiteral("Кувра")
                                    << none << false;
    QStringList named = none;
    named[4] = QStringLiteral("Газ");
    QStringList namedCaptions = defaultCaptions;
    namedCaptions[4] = QStringLiteral("Газ");
    QTest::newRow("own name of a type 0 line") << ints({2, 3, 4, 5, 0, 0, 0, 0}) << named << QStringLiteral("АЗС")
                                               << namedCaptions << false;
    QTest::newRow("winter diesel without a name")
            << ints({0, 6, 0, 0, 0, 0, 0, 0}) << none << QStringLiteral("Кувра")
            << QStringList({QString(), QStringLiteral("Дизельное Зимнее"), QString(), QString(), QString(),
                            QString(), QString(), QString()})
            << true;
    QStringList ownDiesel = none;
    ownDiesel[7] = QStringLiteral("ДТ зимнее");
    // The title is shown as given, even when it is empty.
    QTest::newRow("blinking diesel with own name")
            << ints({0, 0, 0, 0, 0, 0, 0, 7}) << ownDiesel << QString()
            << QStringList({QString(), QString(), QString(), QString(), QString(), QString(), QString(),
                            QStringLiteral("ДТ зимнее")})
            << true;
    QStringList namedWinter = none;
    namedWinter[2] = QStringLiteral("ДТ-З");
    QTest::newRow("winter diesel with own name")
            << ints({0, 0, 6, 0, 0, 0, 0, 0}) << namedWinter << QStringLiteral("Кувра")
            << QStringList({QString(), QString(), QStringLiteral("ДТ-З"), QString(), QString(), QString(), QString(),
                            QString()})
            << true;
    // Odd lines without a name fall back to the type 1 fuel name; named lines show their names.
    QTest::newRow("own names over fuel names")
            << ints({1, 1, 1, 1, 1, 1, 1, 1})
            << QStringList({QStringLiteral("1"), QString(), QStringLiteral("3"), QString(), QStringLiteral("5"),
                            QString(), QStringLiteral("7"), QString()})
            << QStringLiteral("Т")
            << QStringList({QStringLiteral("1"), QStringLiteral("Бензин АИ-80"), QStringLiteral("3"),
                            QStringLiteral("Бензин АИ-80"), QStringLiteral("5"), QStringLiteral("Бензин АИ-80"),
                            QStringLiteral("7"), QStringLiteral("Бензин АИ-80")})
            << false;
}

void TestQuvraWindow::updatePetrolLabes()
{
    QFETCH(QVariantList, types);
    QFETCH(QStringList, names);
    QFETCH(QString, title);
    QFETCH(QStringList, captions);
    QFETCH(bool, temperature);

    CQuvraWindow *window = newWindow();
    const QuvraWindowProbe probe(window);
    // updatePetrolLabes is called directly, so the labels follow the new values without a page
    // switch.
    window->setPetrolTypes(types);
    window->setPetrolNames(strings(names));
    window->setPetrolTitle(title);
    window->updatePetrolLabes();

    QCOMPARE(probe.valuesGroup()->title(), title);
    QCOMPARE(probe.shownCaptions(), captions);
    QCOMPARE(probe.temperatureShown(), temperature);
}

void TestQuvraWindow::updateFunctionLabels_data()
{
    QTest::addColumn<QVariantList>("types");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("itemTexts");

    const QStringList none(QVector<QString>(8).toList());
    // Items after the fixed first one: the own name; failing that, the fuel name of a non-zero
    // type; failing that, Функция N with N the line plus one.
    QTest::newRow("no line in use") << ints({0, 0, 0, 0, 0, 0, 0, 0}) << none
                                    << QStringList({QStringLiteral("Функция 1"), QStringLiteral("Функция 2"),
                                                    QStringLiteral("Функция 3"), QStringLiteral("Функция 4"),
                                                    QStringLiteral("Функция 5"), QStringLiteral("Функция 6"),
                                                    QStringLiteral("Функция 7"), QStringLiteral("Функция 8")});
    QTest::newRow("own name, fuel name, number")
            << ints({0, 7, 7, 0, 0, 0, 0, 1})
            << QStringList({QStringLiteral("Газ"), QString(), QStringLiteral("ДТ"), QString(), QString(), QString(),
                            QString(), QString()})
            << QStringList({QStringLiteral("Газ"), QStringLiteral("Дизельное Зим. Мигает"), QStringLiteral("ДТ"),
                            QStringLiteral("Функция 4"), QStringLiteral("Функция 5"), QStringLiteral("Функция 6"),
                            QStringLiteral("Функция 7"), QStringLiteral("Бензин АИ-80")});
}

void TestQuvraWindow::updateFunctionLabels()
{
    QFETCH(QVariantList, types);
    QFETCH(QStringList, names);
    QFETCH(QStringList, itemTexts);

    CQuvraWindow *window = newWindow();
    const QuvraWindowProbe probe(window);
    window->setPetrolTypes(types);
    window->setPetrolNames(strings(names));
    window->updateFunctionLabels();

    // Only the texts change. The data stays 8, then 0 to 7, so a chosen panel function keeps its
    // meaning.
    QCOMPARE(probe.itemTexts(probe.functionCombo()), QStringList(QStringLiteral("Дата/Время/Температура")) + itemTexts);
    QCOMPARE(probe.itemData(probe.functionCombo()), ints({8, 0, 1, 2, 3, 4, 5, 6, 7}));
}

void TestQuvraWindow::pageActivation()
{
    CQuvraWindow *window = newWindow();
    const QuvraWindowProbe probe(window);
    // Shown, so that page activation runs as it does for an operator and the visibility checks
    // mean something.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    probe.activate(QStringLiteral("Функции"));
    // keyClicks types key by key, so the edit changes through key events.
    QTest::keyClicks(probe.nameEdits().at(0), QStringLiteral("Ai-92 Ecto"));
    // Index 6 of an icon combo has data 6, Дизельное Зимнее.
    probe.iconCombos().at(5)->setCurrentIndex(6);
    probe.titleEdit()->setText(QStringLiteral("АЗС 7"));

    // Activating Режим updates neither the captions nor the function combo; both still show the
    // defaults.
    probe.activate(QStringLiteral("Режим"));
    QCOMPARE(probe.shownCaptions(), defaultCaptions);
    QCOMPARE(probe.functionCombo()->itemText(1), QStringLiteral("Бензин АИ-92"));

    probe.activate(QStringLiteral("Табло"));
    QCOMPARE(probe.functionCombo()->itemText(1), QStringLiteral("Ai-92 Ecto"));
    QCOMPARE(probe.functionCombo()->itemText(6), QStringLiteral("Дизельное Зимнее"));
    QCOMPARE(probe.valuesGroup()->title(), QStringLiteral("Кувра"));

    probe.activate(QStringLiteral("Значения"));
    QCOMPARE(probe.valuesGroup()->title(), QStringLiteral("АЗС 7"));
    QCOMPARE(probe.shownCaptions().at(0), QStringLiteral("Ai-92 Ecto"));
    QCOMPARE(probe.shownCaptions().at(5), QStringLiteral("Дизельное Зимнее"));
    QVERIFY(probe.temperatureShown());
    QVERIFY(probe.temperatureSpin()->isVisible());
}

void TestQuvraWindow::connectionInfoIsACopy()
{
    CQuvraWindow *window = newWindow();
    const QuvraWindowProbe probe(window);

    // The getter returns a copy: changing it reaches neither the stored port 500 nor the label.
    CConnectionInfo copy = window->connectionInfo();
    copy.setHostPort(1);
    copy.setType(CConnectionInfo::Udp);
    QCOMPARE(window->connectionInfo().hostPort(), 500);
    QCOMPARE(probe.connectionLabel()->text(), QStringLiteral("Последовательный порт COM4 9600"));

    // setConnectionInfo rewrites the label with the type, host and port.
    window->setConnectionInfo(tcpConnection(5000, 3));
    QCOMPARE(probe.connectionLabel()->text(), QStringLiteral("Сетевое подключение TCP 127.0.0.1:5000"));
    QCOMPARE(window->connectionInfo().target(), 3);
}

void TestQuvraWindow::connectionDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("change");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("type");

    // change makes the dialog take a UDP connection to port 5000 with target 17; otherwise it
    // keeps what the window offered. accept chooses between accepting and rejecting the dialog.
    QTest::newRow("accepted new connection") << true << true << QStringLiteral("Сетевое подключение UDP 127.0.0.1:5000")
                                             << int(CConnectionInfo::Udp);
    QTest::newRow("accepted unchanged") << true << false << QStringLiteral("Сетевое подключение TCP 127.0.0.1:6000")
                                        << int(CConnectionInfo::Tcp);
    // A rejected dialog leaves the label untouched, so it still shows the marker text.
    QTest::newRow("cancelled") << false << true << QStringLiteral("left alone") << int(CConnectionInfo::Tcp);
}

void TestQuvraWindow::connectionDialog()
{
    QFETCH(bool, accept);
    QFETCH(bool, change);
    QFETCH(QString, label);
    QFETCH(int, type);

    CQuvraWindow *window = newWindow();
    const QuvraWindowProbe probe(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    probe.activate(QStringLiteral("Табло"));
    window->setConnectionInfo(tcpConnection(6000, 9));
    // Only a fresh write of the label shows that the dialog's result was applied.
    probe.connectionLabel()->setText(QStringLiteral("left alone"));

    CConnectionInfo offered;
    bool dialogSeen = false;
    // A zero-time timer fires once the button's slot has opened the modal dialog and runs its
    // event loop, so the lambda acts on the dialog while mouseClick has not yet returned.
    QTimer::singleShot(0, this, [&]() {
        auto *dialog = qobject_cast<CConnectionDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The dialog must have the window as its parent.
        dialogSeen = dialog->parentWidget() == window;
        // Read before any change, so offered holds what the window passed in.
        offered = dialog->connectionInfo();
        if (change) {
            CConnectionInfo udp = tcpConnection(5000, 17);
            udp.setType(CConnectionInfo::Udp);
            dialog->gui()->setConnectionInfo(udp);
        }
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    QTest::mouseClick(probe.button(QStringLiteral("Изменить")), Qt::LeftButton);

    // dialogSeen stays false if no CConnectionDialog was the active modal widget when the timer
    // fired.
    QVERIFY(dialogSeen);
    QCOMPARE(offered.type(), int(CConnectionInfo::Tcp));
    QCOMPARE(offered.target(), 9);
    QCOMPARE(offered.hostPort(), 6000);
    QCOMPARE(probe.connectionLabel()->text(), label);
    QCOMPARE(window->connectionInfo().type(), type);
    QCOMPARE(window->connectionInfo().target(), accept && change ? 17 : 9);
    // No dialog is left as a child of the window once it has closed.
    QVERIFY(window->findChildren<CConnectionDialog *>().isEmpty());
}

void TestQuvraWindow::storedValuesSurviveARestart()
{
    // The serial name and rate are set as well, although the type is TCP, so the restore must
    // bring back the whole connection, not only its active side.
    CConnectionInfo connection = tcpConnection(5000, 42);
    connection.setSerialName(QStringLiteral("ttyUSB1"));
    connection.setSerialRate(19200);
    const QVariantList types = ints({7, 6, 1, 0, 5, 4, 3, 2});
    const QVariantList names = strings({QStringLiteral("Аи-92 Экто"), QString(), QString(), QStringLiteral("Газ, пропан"),
                                        QString(), QString(), QString(), QStringLiteral("ДТ")});
    // Texts with a comma, a space and quotes, plus an empty entry, test that the INI round trip
    // keeps each one as it was.
    const QVariantList values = strings({QStringLiteral("51,20"), QString(), QStringLiteral("x y"),
                                         QStringLiteral("49.90"), QStringLiteral("1"), QStringLiteral("2"),
                                         QStringLiteral("\"3\""), QStringLiteral("4")});
    {
        CQuvraWindow *window = newWindow();
        // Shown before it closes, so that the window writes its geometry and state keys along with
        // the others.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->setConnectionInfo(connection);
        window->setPetrolTitle(QStringLiteral("АЗС №3"));
        window->setPetrolTypes(types);
        window->setPetrolNames(names);
        window->setPetrolValues(values);
        window->setPetrolTemperature(-17);
        window->setBrightnessMode(0x36);
        window->setBrightnessLevel(3);
        window->setEffectType(5);
        window->setEffectPeriod(30);
        window->setEffectSpeed(12);
        window->setEffectBlinking(7);
        window->setPanelSerial(QStringLiteral("A12345"));
        window->setPanelFunction(3);
        // close must succeed; the values themselves are checked after the reopen.
        QVERIFY(window->close());
        m_window.reset();
    }
    // Drops the settings object, so the file holds what the window stored before it is read
    // directly.
    reopenStore();

    // A separate QSettings reads the file itself, apart from the application's object.
    QSettings store(m_environment->settingsFile(), QSettings::IniFormat);
    store.beginGroup(QStringLiteral("mainWindow"));
    QStringList keys = store.childKeys();
    // Sorted, so the comparison does not depend on the order childKeys returns.
    keys.sort();
    QCOMPARE(keys, QStringList({QStringLiteral("brightnessLevel"), QStringLiteral("brightnessMode"),
                                QStringLiteral("connectionInfo"), QStringLiteral("effectBlinking"),
                                QStringLiteral("effectPeriod"), QStringLiteral("effectSpeed"),
                                QStringLiteral("effectType"), QStringLiteral("geometry"),
                                QStringLiteral("panelFunction"), QStringLiteral("panelSerial"),
                                QStringLiteral("petrolNames"), QStringLiteral("petrolTemperature"),
                                QStringLiteral("petrolTitle"), QStringLiteral("petrolTypes"),
                                QStringLiteral("petrolValues"), QStringLiteral("state")}));

    CQuvraWindow *window = newWindow();
    const QuvraWindowProbe probe(window);
    // A new window reads the same file through the application's settings.
    const CConnectionInfo restored = window->connectionInfo();
    QCOMPARE(restored.type(), int(CConnectionInfo::Tcp));
    QCOMPARE(restored.target(), 42);
    QCOMPARE(restored.serialName(), QStringLiteral("ttyUSB1"));
    QCOMPARE(restored.serialRate(), 19200);
    QCOMPARE(restored.hostAddress(), QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(restored.hostPort(), 5000);
    QCOMPARE(probe.connectionLabel()->text(), QStringLiteral("Сетевое подключение TCP 127.0.0.1:5000"));
    QCOMPARE(window->petrolTitle(), QStringLiteral("АЗС №3"));
    QCOMPARE(window->petrolTypes(), types);
    QCOMPARE(texts(window->petrolNames()), texts(names));
    QCOMPARE(texts(window->petrolValues()), texts(values));
    QCOMPARE(window->petrolTemperature(), -17);
    QCOMPARE(window->brightnessMode(), 0x36);
    QCOMPARE(window->brightnessLevel(), 3);
    QCOMPARE(window->effectType(), 5);
    QCOMPARE(window->effectPeriod(), 30);
    QCOMPARE(window->effectSpeed(), 12);
    QCOMPARE(window->effectBlinking(), 7);
    QCOMPARE(window->panelSerial(), QStringLiteral("A12345"));
    QCOMPARE(window->panelFunction(), QVariant(3));

    // The label updates ran on the restored values.
    QCOMPARE(probe.activePageTitle(), QStringLiteral("Значения"));
    QCOMPARE(probe.valuesGroup()->title(), QStringLiteral("АЗС №3"));
    QCOMPARE(probe.shownCaptions(),
             QStringList({QStringLiteral("Аи-92 Экто"), QStringLiteral("Дизельное Зимнее"),
                          QStringLiteral("Бензин АИ-80"), QStringLiteral("Газ, пропан"),
                          QStringLiteral("Дизельное Топливо"), QStringLiteral("Бензин АИ-98"),
                          QStringLiteral("Бензин АИ-95"), QStringLiteral("ДТ")}));
    QVERIFY(probe.temperatureShown());
    QCOMPARE(probe.functionCombo()->currentText(), QStringLiteral("Газ, пропан"));
}

void TestQuvraWindow::storedListsHoldEightLines()
{
    // QSettings reads a comma-separated INI value as a list of strings: ten values, two types and
    // three names.
    QVERIFY(writeStore("[mainWindow]\n"
               "petrolValues=1, 2, 3, 4, 5, 6, 7, 8, 9, 10\n"
               "petrolTypes=1, 7\n"
               "petrolNames=a, b, c\n"));
    CQuvraWindow *window = newWindow();

    QCOMPARE(texts(window->petrolValues()),
             QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                          QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")}));
    // Text 7 converts to type 7. The lines beyond the two given keep their defaults, 4 and 5, then
    // 0.
    QCOMPARE(window->petrolTypes(), ints({1, 7, 4, 5, 0, 0, 0, 0}));
    // Names past the third are empty.
    QCOMPARE(texts(window->petrolNames()), QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                                        QString(), QString(), QString(), QString(), QString()}));
}

void TestQuvraWindow::damagedStoreKeepsDefaults_data()
{
    QTest::addColumn<QByteArray>("store");

    // Values of the wrong kind: plain words where numbers are expected, and QSettings forms such
    // as @Rect, @Point and @Size where another type is expected.
    QTest::newRow("wrong types") << QByteArray(
            "[mainWindow]\n"
            "geometry=geometry\n"
            "state=@Rect(1 2 3 4)\n"
            "connectionInfo=COM7\n"
            "petrolTitle=@Rect(1 2 3 4)\n"
            "petrolTypes=@Point(1 2)\n"
            "petrolNames=@Size(1 2)\n"
            "petrolValues=@Rect(5 6 7 8)\n"
            "petrolTemperature=warm\n"
            "brightnessMode=bright\n"
            "brightnessLevel=@Point(3 4)\n"
            "effectType=\n"
            "effectPeriod=1.5x\n"
            "effectSpeed=@Size(9 9)\n"
            "effectBlinking=fast\n"
            "panelSerial=@Point(1 2)\n"
            "panelFunction=clock\n");
    // Values cut short or broken in QSettings' serialized forms; none of them may change a
    // default.
    QTest::newRow("cut values") << QByteArray(
            "[mainWindow]\n"
            "geometry=@ByteArray(\\x1\\xd9\\xd0)\n"
            "state=@ByteArray(\\0\\0\\0\\xff)\n"
            "connectionInfo=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\0\\x10\\x43\\x43)\n"
            "petrolTitle=@Variant(\\0\\0)\n"
            "petrolTypes=@Variant(\\0\\0\\0)\n"
            "petrolNames=@Variant(\\0)\n"
            "petrolValues=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\0\\x5\\x51)\n"
            "petrolTemperature=@Variant(\\0\\0)\n"
            "brightnessMode=@Variant(\\0\\0\\0)\n"
            "brightnessLevel=@Variant(\\0)\n"
            "effectType=@Invalid()\n"
            "effectPeriod=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\0\\x10\\x43\\x43)\n"
            "effectSpeed=@Variant(\n"
            "effectBlinking=@Variant(\\0\\0\\0\\x2)\n"
            "panelSerial=@Variant(\\0\\0\\0\\x7f)\n"
            "panelFunction=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\0\\x10\\x43\\x43)\n");
}

void TestQuvraWindow::damagedStoreKeepsDefaults()
{
    QFETCH(QByteArray, store);
    QVERIFY(writeStore(store));

    CQuvraWindow *window = newWindow();
    const QuvraWindowProbe probe(window);
    // Confirms the file was read, so the defaults below come from rejected values and not from a
    // missing store.
    QVERIFY(COmnarApplication::settings()->contains(QStringLiteral("mainWindow/petrolTemperature")));
    QCOMPARE(window->connectionInfo().type(), int(CConnectionInfo::Serial));
    QCOMPARE(window->connectionInfo().target(), 255);
    QCOMPARE(probe.connectionLabel()->text(), QStringLiteral("Последовательный порт COM4 9600"));
    compareWithDefaults(window);
    // Stops here if compareWithDefaults failed, since its QCOMPARE left only the helper.
    if (QTest::currentTestFailed())
        return;
    // The default prices are still on the four used lines.
    QCOMPARE(texts(window->petrolValues()).mid(0, 4),
             QStringList({QStringLiteral("31.92"), QStringLiteral("32.95"), QStringLiteral("33.98"),
                          QStringLiteral("30.07")}));
    QCOMPARE(probe.shownCaptions(), defaultCaptions);
}

void TestQuvraWindow::pagesRefuseToClose_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("way");

    // One row per page and per way of closing that PageCloser offers.
    for (const QString &title : {QStringLiteral("Значения"), QStringLiteral("Режим"), QStringLiteral("Табло"),
                                 QStringLiteral("Функции")}) {
        for (PageCloser::Way way : PageCloser::ways())
            QTest::addRow("%s, %s", title.toUtf8().constData(), PageCloser::name(way)) << title << int(way);
    }
}

// The properties read the fields of every page, so a page that closed would take with it what was
// typed since the start, and the window's close would read deleted fields.
void TestQuvraWindow::pagesRefuseToClose()
{
    QFETCH(QString, title);
    QFETCH(int, way);

    CQuvraWindow *window = newWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window));
    const QuvraWindowProbe probe(window);
    const QStringList titles = probe.pageTitles();
    // Values set before the attempt touch every page: connection, prices, mode, period, serial
    // number, title and names.
    window->setConnectionInfo(tcpConnection(5000, 7));
    window->setPetrolValues(strings({QStringLiteral("41.10"), QStringLiteral("42.20")}));
    window->setBrightnessMode(0x15);
    window->setEffectPeriod(12);
    window->setPanelSerial(QStringLiteral("B777"));
    window->setPetrolTitle(QStringLiteral("АЗС 12"));
    window->setPetrolNames(strings({QStringLiteral("Газ")}));
    // Snapshot of every stored property, compared after the close attempt and again after a
    // restart.
    const QVariantMap typed = probe.storedProperties();

    const QPointer<QMdiSubWindow> page = probe.page(title);
    QVERIFY(PageCloser(page).ask(PageCloser::Way(way)));
    // Runs any pending deleteLater now, so a page scheduled for deletion is gone before the checks
    // and the QPointer reads null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(page);
    QCOMPARE(probe.pageTitles(), titles);
    QCOMPARE(probe.activePageTitle(), title);
    QVERIFY(page->isVisible());
    QVERIFY(page->widget()->isVisible());
    // The fields still hold what was set before the attempt.
    QCOMPARE(probe.storedProperties(), typed);

    QVERIFY(window->close());
    m_window.reset();
    // Drops the settings object after the close, so the restarted window reads the file and must
    // give back the same snapshot.
    reopenStore();
    CQuvraWindow *restarted = newWindow();
    QCOMPARE(QuvraWindowProbe(restarted).storedProperties(), typed);
}

void TestQuvraWindow::zoomKeepsTheWindowOnTheScreen_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");

    QTest::newRow("default texts") << QStringLiteral("Кувра") << QString();
    QTest::newRow("title of 32,767 characters") << QString(longTextLength, QLatin1Char('W')) << QString();
    QTest::newRow("fuel name of 32,767 characters") << QStringLiteral("Кувра") << QString(longTextLength, QChar(0x416));
}

// At the highest zoom every page needs more room than the screen has: the window fills the
// screen's available area and no more, and it paints. Back at the lowest zoom it has its size again.
void TestQuvraWindow::zoomKeepsTheWindowOnTheScreen()
{
    QFETCH(QString, title);
    QFETCH(QString, name);
    CQuvraWindow *window = newWindow();
    window->setPetrolTitle(title);
    window->setPetrolNames({name});
    // The labels are updated directly, so the long text is laid out before the window shows.
    window->updatePetrolLabes();
    window->updateFunctionLabels();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QRect available = window->screen()->availableGeometry();
    // Precondition: at factor 1 the frame starts within the available area.
    QVERIFY(available.contains(window->frameGeometry()));
    const QSize before = window->size();

    turnZoomWheel(window, notchesAcrossTheZoom);
    // Sixteen notches up reach the top factor, 32.
    QCOMPARE(COmnarApplication::fontZoomer()->zoomFactor(), 32.0);
    // QTRY_COMPARE keeps the event loop running, since the resize may follow the zoom only later.
    QTRY_COMPARE(window->frameGeometry().size(), available.size());
    QVERIFY(available.contains(window->frameGeometry()));
    window->repaint();
    QCOMPARE(window->grab().size(), window->size());

    turnZoomWheel(window, -notchesAcrossTheZoom);
    QCOMPARE(COmnarApplication::fontZoomer()->zoomFactor(), 1.0);
    // Back at factor 1, the window returns to the size it had before the zoom.
    QTRY_COMPARE(window->size(), before);
}

// The zoom factor and the title are stored: the next start must not bring the window back off
// the screen.
void TestQuvraWindow::storedZoomAndTitleKeepTheWindowOnTheScreen()
{
    // The store holds only the long title. The zoom factor is set before the window exists, so
    // construction and restore both happen at factor 32.
    QVERIFY(writeStore("[mainWindow]\npetrolTitle=" + QByteArray(longTextLength, 'W') + '\n'));
    COmnarApplication::fontZoomer()->setZoomFactor(32.0);

    CQuvraWindow *window = newWindow();
    QCOMPARE(window->petrolTitle().size(), longTextLength);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QRect available = window->screen()->availableGeometry();
    // The restore must not place the frame outside the available area.
    QVERIFY(available.contains(window->frameGeometry()));
    window->repaint();
    QCOMPARE(window->grab().size(), window->size());
}

void TestQuvraWindow::shortenedNameFitsAtOnce_data()
{
    QTest::addColumn<bool>("asWideAsTheScreen");

    QTest::newRow("window of its first size") << false;
    // Made so by the operator: the window keeps its size throughout.
    QTest::newRow("window as wide as the screen") << true;
}

// A long own name typed on the page "Функции" widens the page "Значения", whose row it captions, as
// far as the screen allows as soon as that page shows; shortened again, the page is as wide as the
// window at once, its button within it, not only after a further page switch.
void TestQuvraWindow::shortenedNameFitsAtOnce()
{
    QFETCH(bool, asWideAsTheScreen);
    CQuvraWindow *window = newWindow();
    const QuvraWindowProbe probe(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QRect available = window->screen()->availableGeometry();
    if (asWideAsTheScreen) {
        // The width minus the frame margins, so that the frame, not the client area, spans the
        // available width.
        window->resize(available.width() - (window->frameGeometry().width() - window->width()), window->height());
        QTRY_COMPARE(window->frameGeometry().width(), available.width());
    }
    const QSize before = window->size();
    QMdiSubWindow *values = probe.page(QStringLiteral("Значения"));
    const QPushButton *button = probe.button(QStringLiteral("Установить значения"));
    // The Значения sub-window exactly fills its parent.
    const auto pageFillsTheArea = [values] { return values->geometry() == values->parentWidget()->rect(); };
    // The button's rectangle, in window coordinates, must lie inside the window's rect.
    const auto buttonWithinTheWindow = [window, button] {
        return window->rect().contains(QRect(button->mapTo(window, QPoint(0, 0)), button->size()));
    };
    QLineEdit *name = probe.nameEdits().first();

    probe.activate(QStringLiteral("Функции"));
    // Three hundred characters make the caption wider than the screen.
    QTest::keyClicks(name, QString(300, QLatin1Char('W')));
    probe.activate(QStringLiteral("Значения"));
    // Once Значения shows, the window grows to the available width and no further.
    QTRY_COMPARE(window->frameGeometry().width(), available.width());
    QVERIFY(pageFillsTheArea());
    QVERIFY(buttonWithinTheWindow());

    probe.activate(QStringLiteral("Функции"));
    // selectAll followed by typing replaces the whole name.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("A-92"));
    probe.activate(QStringLiteral("Значения"));
    QCOMPARE(probe.shownCaptions().first(), QStringLiteral("A-92"));
    // The window returns to the size it had before: its first size, or the full width in the
    // screen-wide row.
    QTRY_COMPARE(window->size(), before);
    // Polled as well, since the page must fill the area after this same switch, not after another
    // one.
    QTRY_VERIFY(pageFillsTheArea());
    QVERIFY(buttonWithinTheWindow());
}

// A window maximized before it was ever shown normal stores no normal geometry. Restored at a
// higher zoom, the normal geometry that it leaves the maximized state for must still fit the
// screen, not be the size that its content asks for.
void TestQuvraWindow::leavingRestoredMaximizedStaysOnTheScreen()
{
    CQuvraWindow *window = newWindow();
    // One zoom step before maximizing, so the state is stored at a factor other than the one it is
    // restored at.
    COmnarApplication::fontZoomer()->zoomIn();
    window->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Precondition: the window was never shown normal, so it has no normal geometry to store.
    QVERIFY2(!window->normalGeometry().isValid(), "the window has a normal geometry to store");
    QVERIFY(window->close());
    m_window.reset();

    // Restored at the top factor, where the content asks for more room than the screen has.
    COmnarApplication::fontZoomer()->setZoomFactor(32.0);
    window = newWindow();
    // Already maximized after construction, before any show, so the state comes from the store.
    QVERIFY(window->isMaximized());
    const QRect available = window->screen()->availableGeometry();
    const QSize normal = window->normalGeometry().size();
    // expandedTo takes the larger of each dimension, so equality with the available size means the
    // normal size fits. Available 1920x1040 with normal 2000x900 gives 2000x1040 and fails.
    QVERIFY2(normal.isValid() && available.size().expandedTo(normal) == available.size(),
             qPrintable(QStringLiteral("%1x%2").arg(normal.width()).arg(normal.height())));
}

int main(int argc, char **argv)
{
    // The environment outlives both the application and the test object, which keeps a pointer to
    // it.
    TestEnvironment environment;
    COmnarApplication application(QStringLiteral("Quvra"), argc, argv);
    // Otherwise closing a test window could make the application quit while later tests still need
    // it.
    QApplication::setQuitOnLastWindowClosed(false);
    TestQuvraWindow test(&environment);
    // qExec runs each test between init and cleanup and returns non-zero when a test fails, which
    // becomes the exit code.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quvrawindow.moc"
