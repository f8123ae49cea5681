/*
 * Each test here drives a real CQuvraWindow against a SignController started over tcp, udp or
 * serial, clicks one of its buttons, and then checks four things: the status bar texts seen by a
 * QSignalSpy, the frames the controller received, the commands its simulator recorded, and the
 * window's debug lines caught by MessageCapture. init deletes the settings object and its file,
 * and cleanup destroys the window, so every test starts from default settings and a new window.
 * Data-driven tests take their rows from the matching _data slot. main fixes the time zone before
 * the application exists, so the clock test can tell local time from UTC.
 */
#include "CKx9Manager.h"
#include "COmnarApplication.h"
#include "CQuvraWindow.h"
#include "CSettings.h"
#include "MessageCapture.h"
#include "QuvraActionHelpers.h"
#include "QuvraWindowProbe.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

#include <time.h>

using Properties = QVariantMap;

namespace {

// The frames the values action sends when no property has been set on a fresh window: one 'G'
// frame of tab-separated prices, sixteen 'L' frames, one more 'L' frame for the temperature and
// the closing 'H', nineteen in all.
Frames defaultValuesFrames()
{
    return {
        QByteArrayLiteral("G3192\t3295\t3398\t3007\t\t\t\t"),
        "L001802", "L001903", "L001a04", "L001b05", "L001c00", "L001d00", "L001e00", "L001f00",
        "L002c00", "L002d01", "L002e02", "L002f03", "L003008", "L003108", "L003208", "L003308",
        "L001700", "H",
    };
}

// The debug lines of the values action that sends these frames: all but the closing 'H'.
QStringList valuesLines(const Frames &frames, int temperature)
{
    // The first line shows the 'G' frame without its letter, with each tab written as a backslash
    // and a 't', as the quoted string appears in the debug output.
    QStringList lines = {QStringLiteral("CQuvraWindow::setQuvraValues \"%1\"")
                                 .arg(QString::fromLatin1(frames.first().mid(1)).replace(QLatin1Char('\t'),
                                                                                         QLatin1String("\\t")))};
    // Frames 1 to 16 each pair with a number that counts 0 to 7 twice: (i - 1) % 8 gives 0 for
    // frames 1 and 9 and 7 for frames 8 and 16.
    for (int i = 1; i <= 16; ++i)
        lines << QStringLiteral("CQuvraWindow::setQuvraValues \"%1\" %2")
                         .arg(QString::fromLatin1(frames.at(i).mid(1)))
                         .arg((i - 1) % 8);
    // Frame 17 is logged with the temperature the caller passes; the winter row passes 7 for a
    // petrolTemperature of -7, and its frame is "L001707".
    lines << QStringLiteral("CQuvraWindow::setQuvraValues \"%1\" %2")
                     .arg(QString::fromLatin1(frames.at(17).mid(1)))
                     .arg(temperature);
    // Index 18, the 'H', adds no line, so the list holds 18 entries for 19 frames.
    return lines;
}

} // namespace

// Fixture for the window's actions: it owns the window under test and keeps a pointer to the
// environment that main owns.
class TestQuvraActions : public QObject
{
    Q_OBJECT

public:
    // The environment is not owned; main keeps it alive for the whole run.
    explicit TestQuvraActions(TestEnvironment *environment) : m_environment(environment) {}

private slots:
    // Deletes the settings object and removes its file, so no test sees values a previous one
    // saved.
    void init();
    // Destroys the window, which also ends any action it still has pending.
    void cleanup();

    void actionReachesTheSign_data();
    void actionReachesTheSign();
    void clockIsTheComputersTime();
    void errorStatusMeansNoAnswer_data();
    void errorStatusMeansNoAnswer();
    void deviceThatCannotOpen_data();
    void deviceThatCannotOpen();
    void emptyBlinkingKeepsItsOutcome();
    void secondActionWaitsForTheFirst_data();
    void secondActionWaitsForTheFirst();
    void failedActionDropsTheWaitingOnes();
    void unansweredCommandIsSentOnceMore();
    void addressIsFixedWhenTheRequestIsMade();

private:
    // Shows a new window through showNewWindow, which keeps it in m_window so that cleanup
    // releases it.
    CQuvraWindow *newWindow(const CConnectionInfo &connection);
    void click(const QString &buttonText);
    // Turns the captured messages into the lines a row expects; only messages from CQuvraWindow
    // functions count.
    QStringList windowLines(const MessageCapture &capture, const char *slot) const;
    CKx9Manager *manager() const { return m_window->findChild<CKx9Manager *>(); }
    // Releases what was dropped; then only what is still running or waiting is left.
    bool managerIsIdle() const;

    TestEnvironment *m_environment;
    std::unique_ptr<CQuvraWindow> m_window;
};

void TestQuvraActions::init()
{
    delete COmnarApplication::settings();
    QFile::remove(m_environment->settingsFile());
}

void TestQuvraActions::cleanup()
{
    m_window.reset();
}

CQuvraWindow *TestQuvraActions::newWindow(const CConnectionInfo &connection)
{
    return showNewWindow(m_window, connection);
}

void TestQuvraActions::click(const QString &buttonText)
{
    clickButton(m_window.get(), buttonText);
}

QStringList TestQuvraActions::windowLines(const MessageCapture &capture, const char *slot) const
{
    QStringList lines;
    const QList<MessageCapture::Message> messages = capture.messages();
    for (const MessageCapture::Message &message : messages) {
        // Messages from other classes are ignored, whatever they are.
        if (!message.function.contains(QLatin1String("CQuvraWindow::")))
            continue;
        // A window message of the wrong type, category, source file or slot does not vanish but
        // becomes an "unexpected context" line, so the comparison fails and shows where it came
        // from.
        if (message.type != QtDebugMsg || message.category != QLatin1String("default")
            || !message.file.endsWith(QLatin1String("CQuvraWindow.cpp"))
            || !message.function.contains(QLatin1String(slot))) {
            lines << QStringLiteral("unexpected context: %1 %2 %3").arg(message.category, message.file, message.function);
            continue;
        }
        lines << message.text;
    }
    return lines;
}

// Asks the shared helper about this window's manager; m_window must hold a window.
bool TestQuvraActions::managerIsIdle() const
{
    return ::managerIsIdle(manager());
}

// Columns: the transport, the properties set on the window before the click, the button text, the
// expected frames, the slot named in the debug lines, those lines, and the status texts.
void TestQuvraActions::actionReachesTheSign_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<Properties>("values");
    QTest::addColumn<QString>("button");
    QTest::addColumn<Frames>("frames");
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("texts");

    const QStringList defaultLines = valuesLines(defaultValuesFrames(), 0);
    const QStringList valuesTexts = {QStringLiteral("Установка значений..."), QStringLiteral("Значения установлены")};
    const QStringList modeTexts = {QStringLiteral("Установка режима..."), QStringLiteral("Режим установлен")};
    // Each mode frame's debug line carries its value in decimal, e.g. brightnessMode 0x94 is
    // logged as 148 next to "001094".
    const Properties mode = {{QStringLiteral("brightnessMode"), 0x94}, {QStringLiteral("brightnessLevel"), 15},
                             {QStringLiteral("effectType"), 2}, {QStringLiteral("effectPeriod"), 30},
                             {QStringLiteral("effectSpeed"), 5}};
    const Frames modeFrames = {"L001094", "L000f0f", "L001402", "L001330", "L001505", "H"};
    const QStringList modeLines = {
        QStringLiteral("CQuvraWindow::setQuvraMode \"001094\" 148"), QStringLiteral("CQuvraWindow::setQuvraMode \"000f0f\" 15"),
        QStringLiteral("CQuvraWindow::setQuvraMode \"001402\" 2"), QStringLiteral("CQuvraWindow::setQuvraMode \"001330\" 30"),
        QStringLiteral("CQuvraWindow::setQuvraMode \"001505\" 5"),
    };

    QTest::newRow("values over tcp") << QStringLiteral("tcp") << Properties() << QStringLiteral("Установить значения")
                                     << defaultValuesFrames() << QByteArray("setQuvraValues") << defaultLines << valuesTexts;
    QTest::newRow("values over udp") << QStringLiteral("udp") << Properties() << QStringLiteral("Установить значения")
                                     << defaultValuesFrames() << QByteArray("setQuvraValues") << defaultLines << valuesTexts;
    QTest::newRow("values over serial") << QStringLiteral("serial") << Properties()
                                        << QStringLiteral("Установить значения") << defaultValuesFrames()
                                        << QByteArray("setQuvraValues") << defaultLines << valuesTexts;
    // petrolTypes 6, 0 and 1 show in L001806, L001900 and L001a01, while L001b05 keeps its
    // default; the prices "1,5" and "2.25" go out as "15" and "225", and the names appear in no
    // frame.
    const Frames winterFrames = {
        QByteArrayLiteral("G15\t225\t\t\t\t\t\t"), "L001806", "L001900", "L001a01", "L001b05", "L001c00", "L001d00",
        "L001e00", "L001f00", "L002c00", "L002d01", "L002e02", "L002f03", "L003008", "L003108", "L003208", "L003308",
        "L001707", "H",
    };
    QTest::newRow("winter values over tcp")
            << QStringLiteral("tcp")
            << Properties({{QStringLiteral("petrolTypes"), QVariantList({6, 0, 1})},
                           {QStringLiteral("petrolNames"), QVariantList({QString(), QStringLiteral("Gas")})},
                           {QStringLiteral("petrolValues"), QVariantList({QStringLiteral("1,5"), QStringLiteral("2.25")})},
                           {QStringLiteral("petrolTemperature"), -7}})
            << QStringLiteral("Установить значения") << winterFrames << QByteArray("setQuvraValues")
            << valuesLines(winterFrames, 7) << valuesTexts;
    // Line 5 has neither a fuel type nor a name, so its row is hidden; its price goes out all the same.
    Frames hiddenPriceFrames = defaultValuesFrames();
    // The fifth tab-separated field now holds the price 12.34 as "1234"; every other frame stays
    // at its default.
    hiddenPriceFrames[0] = QByteArrayLiteral("G3192\t3295\t3398\t3007\t1234\t\t\t");
    QTest::newRow("price of a hidden line over tcp")
            << QStringLiteral("tcp")
            << Properties({{QStringLiteral("petrolValues"),
                            QVariantList({QStringLiteral("31.92"), QStringLiteral("32.95"), QStringLiteral("33.98"),
                                          QStringLiteral("30.07"), QStringLiteral("12.34")})}})
            << QStringLiteral("Установить значения") << hiddenPriceFrames << QByteArray("setQuvraValues")
            << valuesLines(hiddenPriceFrames, 0) << valuesTexts;
    QTest::newRow("mode over tcp") << QStringLiteral("tcp") << mode << QStringLiteral("Установить режим") << modeFrames
                                   << QByteArray("setQuvraMode") << modeLines << modeTexts;
    QTest::newRow("mode over serial") << QStringLiteral("serial") << mode << QStringLiteral("Установить режим")
                                      << modeFrames << QByteArray("setQuvraMode") << modeLines << modeTexts;
    // Only the two types equal to 7, at indexes 1 and 4, give frames: M1201 and M1204, each the
    // blinking value 12 followed by the line's index.
    QTest::newRow("blinking over tcp")
            << QStringLiteral("tcp")
            << Properties({{QStringLiteral("petrolTypes"), QVariantList({0, 7, 2, 3, 7, 6})},
                           {QStringLiteral("effectBlinking"), 12}})
            << QStringLiteral("Установить мигание") << Frames({"M1201", "M1204"}) << QByteArray("setQuvraBlinking")
            << QStringList({QStringLiteral("CQuvraWindow::setQuvraBlinking \"1201\" 1"),
                            QStringLiteral("CQuvraWindow::setQuvraBlinking \"1204\" 4")})
            << QStringList({QStringLiteral("Установка мигания..."), QStringLiteral("Мигание установлено")});
    // Serial "A12345" with the default function gives K234508; serial "7" with function 3 gives
    // K000703. The slot writes no debug lines.
    QTest::newRow("panel function over tcp")
            << QStringLiteral("tcp") << Properties({{QStringLiteral("panelSerial"), QStringLiteral("A12345")}})
            << QStringLiteral("Установить") << Frames({"K234508"}) << QByteArray("setQuvraFunction") << QStringList()
            << QStringList({QStringLiteral("Установка функции табло..."), QStringLiteral("Функция табло установлена")});
    QTest::newRow("panel function over udp")
            << QStringLiteral("udp")
            << Properties({{QStringLiteral("panelSerial"), QStringLiteral("7")}, {QStringLiteral("panelFunction"), 3}})
            << QStringLiteral("Установить") << Frames({"K000703"}) << QByteArray("setQuvraFunction") << QStringList()
            << QStringList({QStringLiteral("Установка функции табло..."), QStringLiteral("Функция табло установлена")});
}

void TestQuvraActions::actionReachesTheSign()
{
    // Every row fills all seven columns, so QFETCH finds each of them.
    QFETCH(QString, transport);
    QFETCH(Properties, values);
    QFETCH(QString, button);
    QFETCH(Frames, frames);
    QFETCH(QByteArray, slot);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, texts);

    SignController controller;
    QVERIFY(controller.start(transport));
    CQuvraWindow *window = newWindow(controller.info);
    QVERIFY(window);
    // setProperty returns false for a name that is not a declared property, so a misspelt key
    // fails the row instead of adding a dynamic property.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        QVERIFY(window->setProperty(it.key().toLatin1().constData(), it.value()));
    QSignalSpy status(window->statusBar(), &QStatusBar::messageChanged);

    // The capture starts just before the click, so only this action's messages are kept.
    MessageCapture capture;
    click(button);
    // The first command is on its way, and the answer waits for the event loop.
    QCOMPARE(statusTexts(status), texts.mid(0, 1));
    // The second status text comes only after the controller has answered the last command.
    QTRY_COMPARE(statusTexts(status), texts);

    // Compares frame by frame, so a missing, extra or reordered command fails the row.
    QCOMPARE(controller.received(), frames);
    const QList<QJsonObject> commands = controller.sim.commands();
    // Every recorded command must carry the row's transport, the controller's device address,
    // sub-address 255 and type "!", and must be valid.
    for (const QJsonObject &command : commands) {
        QCOMPARE(command.value(QLatin1String("transport")).toString(), transport);
        QCOMPARE(command.value(QLatin1String("address")).toInt(), SignController::deviceAddress);
        QCOMPARE(command.value(QLatin1String("subAddress")).toInt(), 255);
        QCOMPARE(command.value(QLatin1String("type")).toString(), QStringLiteral("!"));
        QVERIFY(command.value(QLatin1String("valid")).toBool());
    }
    // The slot's own lines in command order; the panel function writes none.
    QCOMPARE(windowLines(capture, slot.constData()), lines);
    // The manager may let go of the finished action after the last status text, so the check
    // retries.
    QTRY_VERIFY(managerIsIdle());
}

void TestQuvraActions::clockIsTheComputersTime()
{
    // main() puts the test in a zone east of UTC, where a clock sent in UTC is hours off.
    if (QDateTime::currentDateTime().offsetFromUtc() == 0)
        QSKIP("The local zone is UTC: the time zone data (tzdata) for Europe/Moscow is missing");
    // The clock goes over tcp only; the transport does not change the frame.
    SignController controller;
    QVERIFY(controller.start(QStringLiteral("tcp")));
    CQuvraWindow *window = newWindow(controller.info);
    QVERIFY(window);
    QSignalSpy status(window->statusBar(), &QStatusBar::messageChanged);

    // Expected frame: 'C', then seconds, minutes and hours, a '0' and the weekday (Monday is 1),
    // then day, month and two-digit year; the C locale keeps the digits ASCII. At 14:05:09 the
    // part after 'C' starts "090514".
    const auto clockData = [](const QDateTime &time) {
        const QLocale c = QLocale::c();
        return (QByteArray("C") + c.toString(time, QStringLiteral("ssmmHH")).toLatin1() + '0'
                + QByteArray::number(time.date().dayOfWeek()) + c.toString(time, QStringLiteral("ddMMyy")).toLatin1());
    };
    MessageCapture capture;
    // Two readings around the click: the second may change between them, so either one may match
    // the frame that was sent.
    const QDateTime before = QDateTime::currentDateTime();
    click(QStringLiteral("Установить дату и время"));
    const QDateTime after = QDateTime::currentDateTime();
    QTRY_COMPARE(statusTexts(status),
                 QStringList({QStringLiteral("Установка часов..."), QStringLiteral("Часы установлены")}));

    const Frames frames = controller.received();
    QCOMPARE(frames.size(), 1);
    QVERIFY2(frames.first() == clockData(before) || frames.first() == clockData(after), frames.first().constData());
    // 1 + 6 + 2 + 6 characters: a size check that still fails when the frame matches neither
    // reading.
    QCOMPARE(frames.first().size(), 15);
    QCOMPARE(windowLines(capture, "setQuvraClock"),
             QStringList(QStringLiteral("CQuvraWindow::setQuvraClock \"%1\"").arg(QString::fromLatin1(frames.first().mid(1)))));
}

// Each row names the button, the status text shown while it sends, and the letter its first frame
// starts with.
void TestQuvraActions::errorStatusMeansNoAnswer_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("sending");
    QTest::addColumn<QByteArray>("command");

    QTest::newRow("values") << QStringLiteral("Установить значения") << QStringLiteral("Установка значений...")
                            << QByteArray("G");
    QTest::newRow("clock") << QStringLiteral("Установить дату и время") << QStringLiteral("Установка часов...")
                           << QByteArray("C");
    QTest::newRow("mode") << QStringLiteral("Установить режим") << QStringLiteral("Установка режима...")
                          << QByteArray("L");
    QTest::newRow("panel function") << QStringLiteral("Установить") << QStringLiteral("Установка функции табло...")
                                    << QByteArray("K");
}

void TestQuvraActions::errorStatusMeansNoAnswer()
{
    QFETCH(QString, button);
    QFETCH(QString, sending);
    QFETCH(QByteArray, command);

    SignController controller;
    // "--status 1" makes the controller answer each command with a status that the window treats
    // as no answer.
    QVERIFY(controller.start(QStringLiteral("tcp"), {QStringLiteral("--status"), QStringLiteral("1")}));
    CQuvraWindow *window = newWindow(controller.info);
    QVERIFY(window);
    QSignalSpy status(window->statusBar(), &QStatusBar::messageChanged);

    click(button);
    QTRY_COMPARE(statusTexts(status), QStringList({sending, QStringLiteral("Нет ответа")}));
    // The queue stops at the refused command.
    const Frames frames = controller.received();
    QCOMPARE(frames.size(), 1);
    // The one frame sent is the action's first command, so nothing behind it went out.
    QVERIFY(frames.first().startsWith(command));
    // The failed action must still be released.
    QTRY_VERIFY(managerIsIdle());
}

void TestQuvraActions::deviceThatCannotOpen_data()
{
    QTest::addColumn<QString>("button");

    QTest::newRow("values") << QStringLiteral("Установить значения");
    QTest::newRow("clock") << QStringLiteral("Установить дату и время");
    QTest::newRow("mode") << QStringLiteral("Установить режим");
    QTest::newRow("blinking, empty queue") << QStringLiteral("Установить мигание");
    QTest::newRow("panel function") << QStringLiteral("Установить");
}

// Every action must fail at once, before any event loop runs, with only "Нет соединения" shown.
void TestQuvraActions::deviceThatCannotOpen()
{
    QFETCH(QString, button);

    // A port that was free a moment ago: connecting to it is refused at once.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    CConnectionInfo closed;
    closed.setType(CConnectionInfo::Tcp);
    closed.setHostAddress(QHostAddress(QHostAddress::LocalHost));
    closed.setHostPort(server.serverPort());
    // Closing frees the port, so the connection is refused instead of waiting for a timeout.
    server.close();

    CQuvraWindow *window = newWindow(closed);
    QVERIFY(window);
    QSignalSpy status(window->statusBar(), &QStatusBar::messageChanged);
    click(button);
    // Checked right after the click with no retry: the failure is reported inside the click.
    QCOMPARE(statusTexts(status), QStringList(QStringLiteral("Нет соединения")));
    // The action was dropped without its completion, which can no longer come.
    QVERIFY(managerIsIdle());
    // Checked again after idle, to show no later status text was added.
    QCOMPARE(statusTexts(status), QStringList(QStringLiteral("Нет соединения")));
}

void TestQuvraActions::emptyBlinkingKeepsItsOutcome()
{
    SignController controller;
    QVERIFY(controller.start(QStringLiteral("tcp")));
    CQuvraWindow *window = newWindow(controller.info);
    QVERIFY(window);
    QSignalSpy status(window->statusBar(), &QStatusBar::messageChanged);

    // No line of the blinking type: the empty queue completes as soon as the device is open.
    click(QStringLiteral("Установить мигание"));
    // Compared without retry: the status is set inside the click, since no command has to be
    // answered.
    QCOMPARE(statusTexts(status), QStringList(QStringLiteral("Мигание установлено")));
    QTRY_VERIFY(managerIsIdle());
    QVERIFY(controller.received().isEmpty());
    // The outcome stays the status bar's current message; nothing later overwrote it.
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Мигание установлено"));
}

void TestQuvraActions::secondActionWaitsForTheFirst_data()
{
    QTest::addColumn<QString>("second");
    QTest::addColumn<Frames>("frames");
    QTest::addColumn<QStringList>("texts");

    // The second values action sends the edited first price: "40.00" becomes "G4000..." while the
    // other frames keep their defaults.
    Frames twice = defaultValuesFrames();
    Frames changed = defaultValuesFrames();
    changed[0] = QByteArrayLiteral("G4000\t3295\t3398\t3007\t\t\t\t");
    twice += changed;
    QTest::newRow("values twice") << QStringLiteral("Установить значения") << twice
                                  << QStringList({QStringLiteral("Установка значений..."),
                                                  QStringLiteral("Значения установлены")});
    // The expected frames are the nineteen values frames first, then the function frame, in the
    // order of the clicks.
    QTest::newRow("values, then the panel function")
            << QStringLiteral("Установить") << defaultValuesFrames() + Frames({"K000008"})
            << QStringList({QStringLiteral("Установка значений..."), QStringLiteral("Установка функции табло..."),
                            QStringLiteral("Значения установлены"), QStringLiteral("Функция табло установлена")});
}

void TestQuvraActions::secondActionWaitsForTheFirst()
{
    QFETCH(QString, second);
    QFETCH(Frames, frames);
    QFETCH(QStringList, texts);

    SignController controller;
    // The delay holds the controller's answers back, so the first action is still running when the
    // second click comes.
    QVERIFY(controller.start(QStringLiteral("tcp"), {QStringLiteral("--delay"), QStringLiteral("5")}));
    CQuvraWindow *window = newWindow(controller.info);
    QVERIFY(window);
    QSignalSpy status(window->statusBar(), &QStatusBar::messageChanged);

    click(QStringLiteral("Установить значения"));
    // The price is edited only after the first click, so the first action's frames must stay the
    // defaults.
    const QuvraWindowProbe probe(window);
    probe.priceEdits().at(0)->setText(QStringLiteral("40.00"));
    click(second);
    // Right after the clicks only the sending texts appear: the first half of the row's list, one
    // text for two, two for four.
    QCOMPARE(statusTexts(status), texts.mid(0, texts.size() / 2));
    // Two actions are queued in the manager at this point, the running one and the waiting one.
    QCOMPARE(manager()->count(), 2);

    QTRY_COMPARE(statusTexts(status), texts);
    QTRY_COMPARE(controller.received(), frames);
    QTRY_VERIFY(managerIsIdle());
}

void TestQuvraActions::failedActionDropsTheWaitingOnes()
{
    SignController controller;
    QVERIFY(controller.start(QStringLiteral("tcp"), {QStringLiteral("--status"), QStringLiteral("1")}));
    CQuvraWindow *window = newWindow(controller.info);
    QVERIFY(window);
    QSignalSpy status(window->statusBar(), &QStatusBar::messageChanged);

    click(QStringLiteral("Установить значения"));
    // The mode action is queued behind the values action, which is going to fail.
    click(QStringLiteral("Установить режим"));
    QTRY_COMPARE(statusTexts(status), QStringList({QStringLiteral("Установка значений..."),
                                                   QStringLiteral("Установка режима..."),
                                                   QStringLiteral("Нет ответа")}));
    QTRY_VERIFY(managerIsIdle());
    // The mode action is dropped with the failed one and sends no frame.
    QCOMPARE(controller.received().size(), 1);
    // Still three texts after the manager is idle: the dropped action adds no outcome text.
    QCOMPARE(statusTexts(status).size(), 3);
}

void TestQuvraActions::unansweredCommandIsSentOnceMore()
{
    // The controller leaves every other frame unanswered: the first one of each command.
    SignController controller;
    // "--fault second" makes the controller leave the first frame of each command unanswered.
    QVERIFY(controller.start(QStringLiteral("tcp"), {QStringLiteral("--fault"), QStringLiteral("second")}));
    CQuvraWindow *window = newWindow(controller.info);
    QVERIFY(window);
    QSignalSpy status(window->statusBar(), &QStatusBar::messageChanged);

    QElapsedTimer timer;
    timer.start();
    click(QStringLiteral("Установить"));
    QTRY_COMPARE_WITH_TIMEOUT(statusTexts(status),
                              QStringList({QStringLiteral("Установка функции табло..."),
                                           QStringLiteral("Функция табло установлена")}),
                              5000);
    // The second copy goes out only after a full read wait, so success takes at least 1000 ms.
    QVERIFY2(timer.elapsed() >= 1000, qPrintable(QString::number(timer.elapsed())));
    // The same frame goes out twice, with no change between the copies.
    QCOMPARE(controller.received(), Frames({"K000008", "K000008"}));
    // The simulator records the first copy as not answered.
    QVERIFY(!controller.sim.commands().first().value(QLatin1String("answered")).toBool());
}

void TestQuvraActions::addressIsFixedWhenTheRequestIsMade()
{
    SignController controller;
    QVERIFY(controller.start(QStringLiteral("tcp"), {QStringLiteral("--delay"), QStringLiteral("5")}));
    CQuvraWindow *window = newWindow(controller.info);
    QVERIFY(window);

    // The mode action is queued with address 42, the address in controller.info.
    click(QStringLiteral("Установить режим"));
    CConnectionInfo other = controller.info;
    other.setTarget(7);
    // The target is changed while the mode action is still waiting for answers.
    window->setConnectionInfo(other);
    click(QStringLiteral("Установить"));
    QTRY_COMPARE(window->statusBar()->currentMessage(), QStringLiteral("Функция табло установлена"));

    QList<int> addresses;
    for (const QJsonObject &command : controller.sim.commands())
        addresses << command.value(QLatin1String("address")).toInt();
    // All six mode commands (five 'L' frames and the 'H') keep 42; only the function requested
    // after the change goes to 7.
    QCOMPARE(addresses, QList<int>({42, 42, 42, 42, 42, 42, 7}));
}

int main(int argc, char **argv)
{
    // Local time is not UTC here, so that the clock action shows which of the two it sends.
    qputenv("TZ", "Europe/Moscow");
    // tzset makes the C library read the new TZ before any local time is computed.
    tzset();
    TestEnvironment environment;
    COmnarApplication application(QStringLiteral("Quvra"), argc, argv);
    // Destroying a window between tests must not make the application quit.
    QApplication::setQuitOnLastWindowClosed(false);
    TestQuvraActions test(&environment);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quvraactions.moc"
