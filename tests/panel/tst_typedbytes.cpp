#include "COmnarApplication.h"
#include "CQuvraWindow.h"
#include "CSettings.h"
#include "Kx9SimProcess.h"
#include "QuvraWindowProbe.h"
#include "TestEnvironment.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextCodec>

#include <memory>
#include <set>

namespace {

const int deviceAddress = 42;
const int waitMs = 10000;
const QString valuesButton = QStringLiteral("Установить значения");
const QString valuesDone = QStringLiteral("Значения установлены");
const QString functionButton = QStringLiteral("Установить");
const QString functionDone = QStringLiteral("Функция табло установлена");

// The price texts of lines 2 to 8 as the window starts, with '.' removed, each led by its TAB.
const QByteArray otherPrices = "\t3295\t3398\t3007\t\t\t\t";
// The panel function that the window starts with, "Дата/Время/Температура".
const QByteArray functionDigits = "08";

QByteArray hex2(int value)
{
    return QByteArray::number(value & 0xff, 16).rightJustified(2, '0');
}

quint8 sumOf(const QByteArray &bytes)
{
    quint8 sum = 0;
    for (char byte : bytes)
        sum = quint8(sum + quint8(byte));
    return sum;
}

QByteArray bodyOf(char command, const QByteArray &data)
{
    return hex2(deviceAddress) + "ff" + command + '!' + data;
}

// The frame as the program must write it: nothing in the data is escaped.
QByteArray requestFrame(char command, const QByteArray &data)
{
    const QByteArray body = bodyOf(command, data);
    return QByteArray("\xff\xff\xff\x02", 4) + body + '\x03' + hex2(sumOf(body)) + '\r';
}

QByteArray answerFrame(char command)
{
    const QByteArray body = hex2(deviceAddress) + "ff" + command + '0';
    return '\x02' + body + '\x03' + hex2(sumOf(body)) + '\r';
}

// The frames of the values action after its 'G', for the window's first line set-up.
QList<QByteArray> valuesFrames(const QByteArray &prices)
{
    QList<QByteArray> frames = {requestFrame('G', prices)};
    const QByteArrayList registers = {
        "001802", "001903", "001a04", "001b05", "001c00", "001d00", "001e00", "001f00",
        "002c00", "002d01", "002e02", "002f03", "003008", "003108", "003208", "003308", "001700",
    };
    for (const QByteArray &data : registers)
        frames << requestFrame('L', data);
    frames << requestFrame('H', QByteArray());
    return frames;
}

// One frame read by its layout alone: three 0xFF and STX, the body up to the first ETX, then the
// two lower-case hexadecimal digits of the body's sum and CR, with nothing after them.
struct FrameReading
{
    bool wellFormed = false;
    QByteArray body;
};

FrameReading readFrame(const QByteArray &frame)
{
    FrameReading reading;
    const QByteArray head("\xff\xff\xff\x02", 4);
    const int etx = frame.indexOf('\x03', head.size());
    if (!frame.startsWith(head) || etx < 0)
        return reading;
    reading.body = frame.mid(head.size(), etx - head.size());
    reading.wellFormed = frame.mid(etx + 1) == hex2(sumOf(reading.body)) + '\r';
    return reading;
}

// A controller that keeps every byte it receives and answers each frame it was told to expect
// once all of that frame's bytes are there, whatever they hold: so the program's whole output
// for an action is seen exactly, even where a byte of the data would confuse a frame reader.
class RawController : public QObject
{
public:
    RawController()
    {
        m_server.listen(QHostAddress(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, &RawController::accept);
    }

    quint16 port() const { return m_server.serverPort(); }

    void expect(const QList<QByteArray> &frames)
    {
        m_expected = frames;
        m_received.clear();
        m_answered = 0;
        m_answeredBytes = 0;
    }

    QByteArray received() const { return m_received; }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void read(QTcpSocket *socket)
    {
        m_received += socket->readAll();
        while (m_answered < m_expected.size()
               && m_received.size() >= m_answeredBytes + m_expected.at(m_answered).size()) {
            const QByteArray &frame = m_expected.at(m_answered);
            socket->write(answerFrame(frame.at(8)));
            m_answeredBytes += frame.size();
            ++m_answered;
        }
    }

    QTcpServer m_server;
    QList<QByteArray> m_expected;
    QByteArray m_received;
    int m_answered = 0;
    int m_answeredBytes = 0;
};

CConnectionInfo tcpConnection(quint16 port)
{
    CConnectionInfo info;
    info.setType(CConnectionInfo::Tcp);
    info.setTarget(deviceAddress);
    info.setHostAddress(QHostAddress(QHostAddress::LocalHost));
    info.setHostPort(port);
    return info;
}

// The code points of a text, a surrogate pair taken as one.
QStringList characters(const QString &text)
{
    QStringList list;
    for (int i = 0; i < text.size(); ++i) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        list << text.mid(i, pair ? 2 : 1);
        if (pair)
            ++i;
    }
    return list;
}

// Typed as a keyboard delivers it: a key with its text. QTest::keyClicks covers ASCII only.
void type(QLineEdit *edit, const QString &text)
{
    for (const QString &character : characters(text)) {
        if (character.size() == 1 && character.at(0).unicode() < 0x80)
            QTest::keyClicks(edit, character);
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, character, Qt::NoModifier);
    }
}

// Replaces the edit's text as an operator does: select all, then type or paste over it.
void enter(QLineEdit *edit, const QString &text, bool paste)
{
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    if (paste) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    } else {
        type(edit, text);
    }
}

QString codePointName(int codePoint)
{
    return QStringLiteral("U+%1").arg(QString::number(codePoint, 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

// The code point between two digits; a surrogate code point stands alone, unpaired.
QString betweenDigits(int codePoint)
{
    const uint ucs4 = uint(codePoint);
    const QString character = QChar::isSurrogate(ucs4) ? QString(QChar(char16_t(codePoint))) : QString::fromUcs4(&ucs4, 1);
    return QLatin1Char('1') + character + QLatin1Char('2');
}

} // namespace

class TestTypedBytes : public QObject
{
    Q_OBJECT

public:
    explicit TestTypedBytes(TestEnvironment *environment) : m_environment(environment) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void whatAnEditTakes_data();
    void whatAnEditTakes();
    void pasteKeepsTheCursor();
    void pricesGoOutAsTyped_data();
    void pricesGoOutAsTyped();
    void serialGoesOutAsTyped_data();
    void serialGoesOutAsTyped();
    void everyCodePointGoesOut_data();
    void everyCodePointGoesOut();
    void simulatorReadsTheFrame_data();
    void simulatorReadsTheFrame();
    void controlCharactersNeverReachTheSign_data();
    void controlCharactersNeverReachTheSign();

private:
    // Clicks the button and waits for the action's success text; the controller's bytes then
    // hold the action's whole output.
    bool runAction(const QString &button, const QString &doneText);
    // The program's output is what the frames say; the frame of `command` reads back as the
    // body it was built from.
    void compareOutput(const QList<QByteArray> &frames, char command, const QByteArray &data);
    void useCodec(const QByteArray &name);
    // A new window on a store that holds the text as the price of the line, or as the serial
    // number for line -1: as an older program or a hand-edited store leaves it.
    void reopenWithStored(int line, const QString &text);
    QLineEdit *fieldOf(int line) const;

    TestEnvironment *m_environment;
    QTextCodec *m_systemCodec = nullptr;
    std::unique_ptr<RawController> m_controller;
    std::unique_ptr<CQuvraWindow> m_window;
};

void TestTypedBytes::initTestCase()
{
    m_systemCodec = QTextCodec::codecForLocale();
}

void TestTypedBytes::init()
{
    delete COmnarApplication::settings();
    QFile::remove(m_environment->settingsFile());
    m_controller = std::make_unique<RawController>();
    QVERIFY(m_controller->port() != 0);
    m_window = std::make_unique<CQuvraWindow>();
    m_window->setConnectionInfo(tcpConnection(m_controller->port()));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestTypedBytes::cleanup()
{
    m_window.reset();
    m_controller.reset();
    QTextCodec::setCodecForLocale(m_systemCodec);
}

void TestTypedBytes::useCodec(const QByteArray &name)
{
    QTextCodec *codec = QTextCodec::codecForName(name);
    QVERIFY2(codec, name.constData());
    QTextCodec::setCodecForLocale(codec);
}

void TestTypedBytes::reopenWithStored(int line, const QString &text)
{
    m_window.reset();
    delete COmnarApplication::settings();
    {
        QSettings store(m_environment->settingsFile(), QSettings::IniFormat);
        if (line < 0) {
            store.setValue(QStringLiteral("mainWindow/panelSerial"), text);
        } else {
            QVariantList prices = {QStringLiteral("31.92"), QStringLiteral("32.95"), QStringLiteral("33.98"),
                                   QStringLiteral("30.07"), QString(), QString(), QString(), QString()};
            prices[line] = text;
            store.setValue(QStringLiteral("mainWindow/petrolValues"), prices);
        }
        store.sync();
        QCOMPARE(store.status(), QSettings::NoError);
    }
    m_window = std::make_unique<CQuvraWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

QLineEdit *TestTypedBytes::fieldOf(int line) const
{
    const QuvraWindowProbe probe(m_window.get());
    return line < 0 ? probe.serialEdit() : probe.priceEdits().value(line);
}

bool TestTypedBytes::runAction(const QString &button, const QString &doneText)
{
    const QuvraWindowProbe probe(m_window.get());
    QPushButton *target = probe.button(button);
    if (!target)
        return false;
    probe.activate(probe.pageOf(target));
    QSignalSpy messages(m_window->statusBar(), &QStatusBar::messageChanged);
    QTest::mouseClick(target, Qt::LeftButton);
    while (probe.statusText() != doneText) {
        if (!messages.wait(waitMs))
            return false;
    }
    return true;
}

void TestTypedBytes::compareOutput(const QList<QByteArray> &frames, char command, const QByteArray &data)
{
    QByteArray expected;
    for (const QByteArray &frame : frames)
        expected += frame;
    QCOMPARE(m_controller->received().toHex(' '), expected.toHex(' '));

    // The frame of the command comes first in the output of its action.
    const FrameReading reading = readFrame(m_controller->received().left(frames.first().size()));
    QVERIFY(reading.wellFormed);
    QCOMPARE(reading.body, bodyOf(command, data));
}

void TestTypedBytes::whatAnEditTakes_data()
{
    QTest::addColumn<int>("line");
    QTest::newRow("price of line 1") << 0;
    QTest::newRow("price of line 8") << 7;
    QTest::newRow("serial number") << -1;
}

// Typing takes every printable character and refuses the control characters; pasting takes
// whatever the clipboard holds but the characters below 0x20 and DEL, so the C1 controls and
// unpaired surrogates come in.
void TestTypedBytes::whatAnEditTakes()
{
    QFETCH(int, line);
    QLineEdit *edit = fieldOf(line);
    QVERIFY(edit);
    QString everything;
    QString taken;
    std::set<int> refused;
    for (int codePoint = 0; codePoint <= 0xff; ++codePoint) {
        const QString character = QChar(char16_t(codePoint));
        everything += character;
        if (codePoint >= 0x20 && codePoint != 0x7f)
            taken += character;
        edit->clear();
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, character, Qt::NoModifier);
        if (edit->text() != character)
            refused.insert(codePoint);
    }
    std::set<int> controls;
    for (int codePoint = 0; codePoint <= 0xff; ++codePoint) {
        if (codePoint < 0x20 || (codePoint >= 0x7f && codePoint < 0xa0))
            controls.insert(codePoint);
    }
    QVERIFY(refused == controls);

    const QStringList beyond = {QStringLiteral("Ж"), QStringLiteral("€"), QStringLiteral("\U0001F600"),
                                QStringLiteral("\uFEFF"), QStringLiteral("\uFFFD")};
    for (const QString &character : beyond) {
        edit->clear();
        type(edit, character);
        QCOMPARE(edit->text(), character);
    }

    const QString rest = beyond.join(QString()) + QChar(0xd800) + QChar(0xdc00) + QChar(0xffff);
    enter(edit, everything + rest, true);
    QCOMPARE(edit->text(), taken + rest);
}

// What is pasted between two characters lands there without its control characters, and the
// cursor stays behind it.
void TestTypedBytes::pasteKeepsTheCursor()
{
    QLineEdit *edit = QuvraWindowProbe(m_window.get()).priceEdits().first();
    enter(edit, QStringLiteral("31.92"), false);
    edit->setCursorPosition(3);
    QGuiApplication::clipboard()->setText(QStringLiteral("\t5\n"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->text(), QStringLiteral("31.592"));
    QCOMPARE(edit->cursorPosition(), 4);
    QTest::keyClicks(edit, QStringLiteral("7"));
    QCOMPARE(edit->text(), QStringLiteral("31.5792"));
}

void TestTypedBytes::pricesGoOutAsTyped_data()
{
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("text");
    // The bytes of line 1 in the 'G' data.
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("digits with separators") << QByteArray("UTF-8") << false << QStringLiteral("1.234,5")
                                            << QByteArray("12345");
    QTest::newRow("only separators") << QByteArray("UTF-8") << false << QStringLiteral("..,,") << QByteArray();
    QTest::newRow("letters and a space") << QByteArray("UTF-8") << false << QStringLiteral("AI 95")
                                         << QByteArray("AI 95");
    QTest::newRow("ASCII symbols") << QByteArray("UTF-8") << false << QStringLiteral("!\"#$%&'()*+-/:;<=>?@[\\]^_`{|}~")
                                   << QByteArray("!\"#$%&'()*+-/:;<=>?@[\\]^_`{|}~");
    QTest::newRow("Cyrillic, windows-1251") << QByteArray("windows-1251") << false << QStringLiteral("Цена 1.5")
                                            << QByteArray("\xd6\xe5\xed\xe0 15");
    QTest::newRow("Cyrillic, UTF-8") << QByteArray("UTF-8") << false << QStringLiteral("Цена")
                                     << QByteArray("\xd0\xa6\xd0\xb5\xd0\xbd\xd0\xb0");
    QTest::newRow("Cyrillic, US-ASCII") << QByteArray("US-ASCII") << false << QStringLiteral("Цена")
                                        << QByteArray("????");
    QTest::newRow("euro, numero and ya, windows-1251") << QByteArray("windows-1251") << false << QStringLiteral("€№я")
                                                       << QByteArray("\x88\xb9\xff");
    QTest::newRow("accented Latin, windows-1251") << QByteArray("windows-1251") << false << QStringLiteral("é")
                                                  << QByteArray("?");
    QTest::newRow("emoji, windows-1251") << QByteArray("windows-1251") << false << QStringLiteral("1\U0001F6002")
                                         << QByteArray("1?2");
    QTest::newRow("emoji, UTF-8") << QByteArray("UTF-8") << false << QStringLiteral("\U0001F600")
                                  << QByteArray("\xf0\x9f\x98\x80");
    QTest::newRow("zero-width no-break space vanishes, windows-1251")
            << QByteArray("windows-1251") << false << QStringLiteral("1\uFEFF2") << QByteArray("12");
    QTest::newRow("full-width separators are kept") << QByteArray("UTF-8") << false << QStringLiteral("1\uFF0E2\uFF0C3")
                                                    << QByteArray("1\xef\xbc\x8e" "2\xef\xbc\x8c" "3");
    // A TAB would move the prices after it onto other lines; STX, ETX and CR delimit a frame.
    QTest::newRow("TAB is dropped") << QByteArray("UTF-8") << true << QStringLiteral("31\t92") << QByteArray("3192");
    QTest::newRow("ETX is dropped") << QByteArray("UTF-8") << true << QStringLiteral("31\u000392") << QByteArray("3192");
    QTest::newRow("STX is dropped") << QByteArray("UTF-8") << true << QStringLiteral("31\u000292") << QByteArray("3192");
    QTest::newRow("CR and LF are dropped") << QByteArray("UTF-8") << true << QStringLiteral("31\r\n92")
                                           << QByteArray("3192");
    QTest::newRow("NUL is dropped") << QByteArray("UTF-8") << true << QString::fromUtf16(u"31\u0000" "92", 5)
                                    << QByteArray("3192");
    QTest::newRow("DEL is dropped, a C1 control kept") << QByteArray("UTF-8") << true << QStringLiteral("\u007f\u0085")
                                                       << QByteArray("\xc2\x85");
    QTest::newRow("unpaired surrogate") << QByteArray("windows-1251") << true << QString(QChar(0xdc00)) + QLatin1Char('9')
                                        << QByteArray("?9");
    QTest::newRow("unpaired high surrogate, UTF-8") << QByteArray("UTF-8") << true
                                                    << QLatin1Char('3') + QString(QChar(0xd83d)) << QByteArray("3?");
    QTest::newRow("as long as an edit takes") << QByteArray("UTF-8") << true << QString(40000, QLatin1Char('7'))
                                              << QByteArray(32767, '7');
}

void TestTypedBytes::pricesGoOutAsTyped()
{
    QFETCH(QByteArray, codec);
    QFETCH(bool, paste);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    useCodec(codec);

    const QList<QLineEdit *> edits = QuvraWindowProbe(m_window.get()).priceEdits();
    enter(edits.first(), text, paste);
    const QByteArray data = bytes + otherPrices;
    // What the edits show is what goes out.
    QStringList shown;
    for (const QLineEdit *edit : edits)
        shown << edit->text();
    QCOMPARE(shown.join(QLatin1Char('\t')).remove(QLatin1Char('.')).remove(QLatin1Char(',')).toLocal8Bit(), data);
    m_controller->expect(valuesFrames(data));
    QVERIFY(runAction(valuesButton, valuesDone));
    compareOutput(valuesFrames(data), 'G', data);
}

void TestTypedBytes::serialGoesOutAsTyped_data()
{
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("text");
    // The bytes before the function digits in the 'K' data.
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("last four of six") << QByteArray("UTF-8") << false << QStringLiteral("A12345") << QByteArray("2345");
    QTest::newRow("one digit") << QByteArray("UTF-8") << false << QStringLiteral("7") << QByteArray("0007");
    QTest::newRow("empty") << QByteArray("UTF-8") << false << QString() << QByteArray("0000");
    QTest::newRow("separators are kept") << QByteArray("UTF-8") << false << QStringLiteral("1.2,") << QByteArray("1.2,");
    QTest::newRow("Cyrillic, windows-1251") << QByteArray("windows-1251") << false << QStringLiteral("ЖЖЖЖЖ")
                                            << QByteArray("\xc6\xc6\xc6\xc6");
    // Eight bytes where the sign expects four.
    QTest::newRow("Cyrillic, UTF-8") << QByteArray("UTF-8") << false << QStringLiteral("ЖЖЖЖЖ")
                                     << QByteArray("\xd0\x96\xd0\x96\xd0\x96\xd0\x96");
    // Four UTF-16 code units, three bytes: the function digits move up by one.
    QTest::newRow("emoji among the last four, windows-1251") << QByteArray("windows-1251") << false
                                                             << QStringLiteral("1\U0001F60023") << QByteArray("?23");
    // The last four code units begin with the second half of the pair.
    QTest::newRow("emoji cut in half, UTF-8") << QByteArray("UTF-8") << false << QStringLiteral("\U0001F600123")
                                              << QByteArray("?123");
    // A high surrogate that ends the text has no byte at all: the function digits move up by one.
    QTest::newRow("unpaired surrogate at the end, UTF-8") << QByteArray("UTF-8") << true
                                                          << QStringLiteral("123") + QChar(0xd83d) << QByteArray("123");
    QTest::newRow("TABs are dropped") << QByteArray("UTF-8") << true << QStringLiteral("\t\t\t\t") << QByteArray("0000");
    // The last four are counted without the control characters.
    QTest::newRow("ETX is dropped") << QByteArray("UTF-8") << true << QStringLiteral("A12\u00034") << QByteArray("A124");
    QTest::newRow("STX, CR and NUL are dropped") << QByteArray("UTF-8") << true
                                                 << QString::fromUtf16(u"\u0002\r\u00009", 4) << QByteArray("0009");
}

void TestTypedBytes::serialGoesOutAsTyped()
{
    QFETCH(QByteArray, codec);
    QFETCH(bool, paste);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    useCodec(codec);

    QLineEdit *edit = QuvraWindowProbe(m_window.get()).serialEdit();
    enter(edit, text, paste);
    QCOMPARE(edit->text().right(4).rightJustified(4, QLatin1Char('0')).toLocal8Bit(), bytes);
    const QByteArray data = bytes + functionDigits;
    m_controller->expect({requestFrame('K', data)});
    QVERIFY(runAction(functionButton, functionDone));
    compareOutput({requestFrame('K', data)}, 'K', data);
}

void TestTypedBytes::everyCodePointGoesOut_data()
{
    QTest::addColumn<QByteArray>("codec");
    QTest::newRow("windows-1251") << QByteArray("windows-1251");
    QTest::newRow("UTF-8") << QByteArray("UTF-8");
}

// Each code point from 0 to 0xff and a few beyond, pasted between two digits into a price and
// into the serial number: the edit drops the control characters, the program writes the frame
// that the rules make of what the edit shows, and no frame comes apart.
void TestTypedBytes::everyCodePointGoesOut()
{
    QFETCH(QByteArray, codec);
    useCodec(codec);
    // The operator's texts are defined to go out in the local 8-bit encoding (toLocal8Bit).
    QTextCodec *local = QTextCodec::codecForLocale();
    const QuvraWindowProbe probe(m_window.get());

    QList<int> codePoints;
    for (int codePoint = 0; codePoint <= 0xff; ++codePoint)
        codePoints << codePoint;
    codePoints << 0x401 << 0x44f << 0x2116 << 0x20ac << 0xd800 << 0xdc00 << 0xfeff << 0xfffd << 0xffff << 0x1f600;

    std::set<int> brokenPrices;
    std::set<int> brokenSerials;
    for (int codePoint : codePoints) {
        const bool control = codePoint < 0x20 || codePoint == 0x7f;
        const QString pasted = betweenDigits(codePoint);
        const QString text = control ? QStringLiteral("12") : pasted;

        enter(probe.priceEdits().first(), pasted, true);
        QVERIFY2(probe.priceEdits().first()->text() == text, qPrintable(codePointName(codePoint)));
        const QByteArray prices = local->fromUnicode(QString(text).remove(QLatin1Char('.')).remove(QLatin1Char(',')))
                + otherPrices;
        m_controller->expect(valuesFrames(prices));
        QVERIFY2(runAction(valuesButton, valuesDone), qPrintable(codePointName(codePoint)));
        QByteArray sent;
        for (const QByteArray &frame : valuesFrames(prices))
            sent += frame;
        QVERIFY2(m_controller->received() == sent, qPrintable(codePointName(codePoint)));
        const FrameReading price = readFrame(m_controller->received().left(requestFrame('G', prices).size()));
        if (!price.wellFormed || price.body != bodyOf('G', prices))
            brokenPrices.insert(codePoint);

        enter(probe.serialEdit(), pasted, true);
        QVERIFY2(probe.serialEdit()->text() == text, qPrintable(codePointName(codePoint)));
        const QByteArray serial = local->fromUnicode(text.right(4).rightJustified(4, QLatin1Char('0'))) + functionDigits;
        m_controller->expect({requestFrame('K', serial)});
        QVERIFY2(runAction(functionButton, functionDone), qPrintable(codePointName(codePoint)));
        QVERIFY2(m_controller->received() == requestFrame('K', serial), qPrintable(codePointName(codePoint)));
        const FrameReading function = readFrame(m_controller->received());
        if (!function.wellFormed || function.body != bodyOf('K', serial))
            brokenSerials.insert(codePoint);
    }
    QVERIFY(brokenPrices.empty());
    QVERIFY(brokenSerials.empty());
}

void TestTypedBytes::simulatorReadsTheFrame_data()
{
    QTest::addColumn<QString>("serial");
    // The four characters of the 'K' data.
    QTest::addColumn<QString>("sent");

    QTest::newRow("Cyrillic") << QStringLiteral("Жя12") << QStringLiteral("Жя12");
    QTest::newRow("TABs") << QStringLiteral("\t1\t2") << QStringLiteral("0012");
    QTest::newRow("CR") << QStringLiteral("12\r3") << QStringLiteral("0123");
    QTest::newRow("NUL") << QString::fromUtf16(u"12\u00003", 4) << QStringLiteral("0123");
    // The simulator starts a frame at every STX, as a reader that finds its way back into a
    // stream does.
    QTest::newRow("STX") << QStringLiteral("12\u00023") << QStringLiteral("0123");
    QTest::newRow("ETX") << QStringLiteral("12\u00033") << QStringLiteral("0123");
}

// The simulator as the controller, with the sign's own 8-bit encoding: a serial number pasted with
// control characters still makes one frame that it reads.
void TestTypedBytes::simulatorReadsTheFrame()
{
    QFETCH(QString, serial);
    QFETCH(QString, sent);
    useCodec("windows-1251");

    Kx9SimProcess simulator;
    QVERIFY(simulator.start());
    m_window->setConnectionInfo(tcpConnection(simulator.tcpPort()));
    enter(QuvraWindowProbe(m_window.get()).serialEdit(), serial, true);
    QVERIFY(runAction(functionButton, functionDone));

    const QList<QJsonObject> frames = simulator.commands();
    QCOMPARE(frames.size(), 1);
    const QByteArray data = QTextCodec::codecForName("windows-1251")->fromUnicode(sent) + functionDigits;
    const QJsonObject first = frames.first();
    QVERIFY(first.value(QLatin1String("valid")).toBool());
    QCOMPARE(first.value(QLatin1String("raw")).toString().toLatin1(), requestFrame('K', data).mid(3).toHex());
    QCOMPARE(first.value(QLatin1String("hex")).toString().toLatin1(), data.toHex());
}

void TestTypedBytes::controlCharactersNeverReachTheSign_data()
{
    // The price line 0..7, or -1 for the serial number.
    QTest::addColumn<int>("line");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("two spreadsheet cells pasted into price 1") << 0 << false << QStringLiteral("31.92\t32.95\n")
                                                               << QStringLiteral("31.9232.95");
    QTest::newRow("ETX pasted into price 1") << 0 << false << QStringLiteral("31.\u000392") << QStringLiteral("31.92");
    QTest::newRow("one spreadsheet cell pasted into price 8") << 7 << false << QStringLiteral("29,99\r\n")
                                                              << QStringLiteral("29,99");
    QTest::newRow("ETX pasted into the serial number") << -1 << false << QStringLiteral("A12\u00034")
                                                       << QStringLiteral("A124");
    QTest::newRow("spreadsheet cell pasted into the serial number") << -1 << false << QStringLiteral("12345\n")
                                                                    << QStringLiteral("12345");
    QTest::newRow("stored price 3 with TAB and ETX") << 2 << true << QStringLiteral("33.98\t\u000330.07")
                                                     << QStringLiteral("33.9830.07");
    QTest::newRow("stored serial number with TAB, CR and DEL") << -1 << true << QStringLiteral("\t12\r3\u007f4")
                                                               << QStringLiteral("1234");
}

// Against the simulator: the field shows what goes out, the 'G' data holds the eight prices in
// their places, and every frame reads as one.
void TestTypedBytes::controlCharactersNeverReachTheSign()
{
    QFETCH(int, line);
    QFETCH(bool, stored);
    QFETCH(QString, text);
    QFETCH(QString, shown);

    if (stored)
        reopenWithStored(line, text);
    else
        enter(fieldOf(line), text, true);
    QCOMPARE(fieldOf(line)->text(), shown);

    Kx9SimProcess simulator;
    QVERIFY(simulator.start());
    m_window->setConnectionInfo(tcpConnection(simulator.tcpPort()));
    const bool serial = line < 0;
    QVERIFY(runAction(serial ? functionButton : valuesButton, serial ? functionDone : valuesDone));

    const QList<QJsonObject> frames = simulator.commands();
    QCOMPARE(frames.size(), serial ? 1 : 19);
    for (const QJsonObject &frame : frames)
        QVERIFY2(frame.value(QLatin1String("valid")).toBool(), qPrintable(frame.value(QLatin1String("raw")).toString()));
    const QByteArray data = QByteArray::fromHex(frames.first().value(QLatin1String("hex")).toString().toLatin1());
    if (serial) {
        QCOMPARE(frames.first().value(QLatin1String("command")).toString(), QStringLiteral("K"));
        QCOMPARE(data, shown.right(4).toLatin1() + functionDigits);
        return;
    }
    QByteArrayList prices = {"3192", "3295", "3398", "3007", "", "", "", ""};
    prices[line] = QString(shown).remove(QLatin1Char('.')).remove(QLatin1Char(',')).toLatin1();
    QCOMPARE(frames.first().value(QLatin1String("command")).toString(), QStringLiteral("G"));
    QCOMPARE(data.split('\t'), prices);
}

int main(int argc, char **argv)
{
    TestEnvironment environment;
    COmnarApplication application(QStringLiteral("Quvra"), argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TestTypedBytes test(&environment);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_typedbytes.moc"
