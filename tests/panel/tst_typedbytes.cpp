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

    void whatAnEditTakes();
    void pricesGoOutAsTyped_data();
    void pricesGoOutAsTyped();
    void serialGoesOutAsTyped_data();
    void serialGoesOutAsTyped();
    void everyCodePointGoesOut_data();
    void everyCodePointGoesOut();
    void simulatorReadsTheFrame_data();
    void simulatorReadsTheFrame();

private:
    // Clicks the button and waits for the action's success text; the controller's bytes then
    // hold the action's whole output.
    bool runAction(const QString &button, const QString &doneText);
    // The program's output is what the frames say; the frame of `command` reads back as the
    // body it was built from, or, where `intact` is false, ends early at an ETX of its data.
    void compareOutput(const QList<QByteArray> &frames, char command, const QByteArray &data, bool intact);
    void useCodec(const QByteArray &name);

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

void TestTypedBytes::compareOutput(const QList<QByteArray> &frames, char command, const QByteArray &data, bool intact)
{
    QByteArray expected;
    for (const QByteArray &frame : frames)
        expected += frame;
    QCOMPARE(m_controller->received().toHex(' '), expected.toHex(' '));

    // The frame of the command comes first in the output of its action.
    const FrameReading reading = readFrame(m_controller->received().left(frames.first().size()));
    const QByteArray body = bodyOf(command, data);
    if (intact) {
        QVERIFY(reading.wellFormed);
        QCOMPARE(reading.body, body);
    } else {
        QVERIFY(!reading.wellFormed);
        QCOMPARE(reading.body, body.left(body.indexOf('\x03')));
    }
}

// Typing takes every printable character and refuses the control characters; pasting takes
// whatever the clipboard holds, control characters and unpaired surrogates included.
void TestTypedBytes::whatAnEditTakes()
{
    QLineEdit *edit = QuvraWindowProbe(m_window.get()).priceEdits().first();
    QString everything;
    std::set<int> refused;
    for (int codePoint = 0; codePoint <= 0xff; ++codePoint) {
        const QString character = QChar(char16_t(codePoint));
        everything += character;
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

    everything += beyond.join(QString()) + QChar(0xd800) + QChar(0xdc00) + QChar(0xffff);
    enter(edit, everything, true);
    QCOMPARE(edit->text(), everything);
}

void TestTypedBytes::pricesGoOutAsTyped_data()
{
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("text");
    // The bytes of line 1 in the 'G' data.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("intact");

    QTest::newRow("digits with separators") << QByteArray("UTF-8") << false << QStringLiteral("1.234,5")
                                            << QByteArray("12345") << true;
    QTest::newRow("only separators") << QByteArray("UTF-8") << false << QStringLiteral("..,,") << QByteArray() << true;
    QTest::newRow("letters and a space") << QByteArray("UTF-8") << false << QStringLiteral("AI 95")
                                         << QByteArray("AI 95") << true;
    QTest::newRow("ASCII symbols") << QByteArray("UTF-8") << false << QStringLiteral("!\"#$%&'()*+-/:;<=>?@[\\]^_`{|}~")
                                   << QByteArray("!\"#$%&'()*+-/:;<=>?@[\\]^_`{|}~") << true;
    QTest::newRow("Cyrillic, windows-1251") << QByteArray("windows-1251") << false << QStringLiteral("Цена 1.5")
                                            << QByteArray("\xd6\xe5\xed\xe0 15") << true;
    QTest::newRow("Cyrillic, UTF-8") << QByteArray("UTF-8") << false << QStringLiteral("Цена")
                                     << QByteArray("\xd0\xa6\xd0\xb5\xd0\xbd\xd0\xb0") << true;
    QTest::newRow("Cyrillic, US-ASCII") << QByteArray("US-ASCII") << false << QStringLiteral("Цена")
                                        << QByteArray("????") << true;
    QTest::newRow("euro, numero and ya, windows-1251") << QByteArray("windows-1251") << false << QStringLiteral("€№я")
                                                       << QByteArray("\x88\xb9\xff") << true;
    QTest::newRow("accented Latin, windows-1251") << QByteArray("windows-1251") << false << QStringLiteral("é")
                                                  << QByteArray("?") << true;
    QTest::newRow("emoji, windows-1251") << QByteArray("windows-1251") << false << QStringLiteral("1\U0001F6002")
                                         << QByteArray("1?2") << true;
    QTest::newRow("emoji, UTF-8") << QByteArray("UTF-8") << false << QStringLiteral("\U0001F600")
                                  << QByteArray("\xf0\x9f\x98\x80") << true;
    QTest::newRow("zero-width no-break space vanishes, windows-1251")
            << QByteArray("windows-1251") << false << QStringLiteral("1\uFEFF2") << QByteArray("12") << true;
    QTest::newRow("full-width separators are kept") << QByteArray("UTF-8") << false << QStringLiteral("1\uFF0E2\uFF0C3")
                                                    << QByteArray("1\xef\xbc\x8e" "2\xef\xbc\x8c" "3") << true;
    QTest::newRow("TAB shifts the prices") << QByteArray("UTF-8") << true << QStringLiteral("31\t92")
                                           << QByteArray("31\t92") << true;
    QTest::newRow("ETX ends the body") << QByteArray("UTF-8") << true << QStringLiteral("31\u000392")
                                       << QByteArray("31\x03" "92") << false;
    QTest::newRow("STX") << QByteArray("UTF-8") << true << QStringLiteral("31\u000292") << QByteArray("31\x02" "92") << true;
    QTest::newRow("CR and LF") << QByteArray("UTF-8") << true << QStringLiteral("31\r\n92") << QByteArray("31\r\n92") << true;
    QTest::newRow("NUL") << QByteArray("UTF-8") << true << QString::fromUtf16(u"31\u0000" "92", 5)
                         << QByteArray("31\0" "92", 5) << true;
    QTest::newRow("DEL and a C1 control") << QByteArray("UTF-8") << true << QStringLiteral("\u007f\u0085")
                                          << QByteArray("\x7f\xc2\x85") << true;
    QTest::newRow("unpaired surrogate") << QByteArray("windows-1251") << true << QString(QChar(0xdc00)) + QLatin1Char('9')
                                        << QByteArray("?9") << true;
    QTest::newRow("unpaired high surrogate, UTF-8") << QByteArray("UTF-8") << true
                                                    << QLatin1Char('3') + QString(QChar(0xd83d)) << QByteArray("3?") << true;
    QTest::newRow("as long as an edit takes") << QByteArray("UTF-8") << true << QString(40000, QLatin1Char('7'))
                                              << QByteArray(32767, '7') << true;
}

void TestTypedBytes::pricesGoOutAsTyped()
{
    QFETCH(QByteArray, codec);
    QFETCH(bool, paste);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, intact);
    useCodec(codec);

    enter(QuvraWindowProbe(m_window.get()).priceEdits().first(), text, paste);
    const QByteArray data = bytes + otherPrices;
    m_controller->expect(valuesFrames(data));
    QVERIFY(runAction(valuesButton, valuesDone));
    compareOutput(valuesFrames(data), 'G', data, intact);
}

void TestTypedBytes::serialGoesOutAsTyped_data()
{
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("text");
    // The bytes before the function digits in the 'K' data.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("intact");

    QTest::newRow("last four of six") << QByteArray("UTF-8") << false << QStringLiteral("A12345") << QByteArray("2345") << true;
    QTest::newRow("one digit") << QByteArray("UTF-8") << false << QStringLiteral("7") << QByteArray("0007") << true;
    QTest::newRow("empty") << QByteArray("UTF-8") << false << QString() << QByteArray("0000") << true;
    QTest::newRow("separators are kept") << QByteArray("UTF-8") << false << QStringLiteral("1.2,") << QByteArray("1.2,") << true;
    QTest::newRow("Cyrillic, windows-1251") << QByteArray("windows-1251") << false << QStringLiteral("ЖЖЖЖЖ")
                                            << QByteArray("\xc6\xc6\xc6\xc6") << true;
    // Eight bytes where the sign expects four.
    QTest::newRow("Cyrillic, UTF-8") << QByteArray("UTF-8") << false << QStringLiteral("ЖЖЖЖЖ")
                                     << QByteArray("\xd0\x96\xd0\x96\xd0\x96\xd0\x96") << true;
    // Four UTF-16 code units, three bytes: the function digits move up by one.
    QTest::newRow("emoji among the last four, windows-1251") << QByteArray("windows-1251") << false
                                                             << QStringLiteral("1\U0001F60023") << QByteArray("?23") << true;
    // The last four code units begin with the second half of the pair.
    QTest::newRow("emoji cut in half, UTF-8") << QByteArray("UTF-8") << false << QStringLiteral("\U0001F600123")
                                              << QByteArray("?123") << true;
    // A high surrogate that ends the text has no byte at all: the function digits move up by one.
    QTest::newRow("unpaired surrogate at the end, UTF-8") << QByteArray("UTF-8") << true
                                                          << QStringLiteral("123") + QChar(0xd83d) << QByteArray("123") << true;
    QTest::newRow("TABs") << QByteArray("UTF-8") << true << QStringLiteral("\t\t\t\t") << QByteArray("\t\t\t\t") << true;
    QTest::newRow("ETX ends the body") << QByteArray("UTF-8") << true << QStringLiteral("12\u00034")
                                       << QByteArray("12\x03" "4") << false;
    QTest::newRow("STX, CR and NUL") << QByteArray("UTF-8") << true << QString::fromUtf16(u"\u0002\r\u00009", 4)
                                     << QByteArray("\x02\r\0" "9", 4) << true;
}

void TestTypedBytes::serialGoesOutAsTyped()
{
    QFETCH(QByteArray, codec);
    QFETCH(bool, paste);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, intact);
    useCodec(codec);

    enter(QuvraWindowProbe(m_window.get()).serialEdit(), text, paste);
    const QByteArray data = bytes + functionDigits;
    m_controller->expect({requestFrame('K', data)});
    QVERIFY(runAction(functionButton, functionDone));
    compareOutput({requestFrame('K', data)}, 'K', data, intact);
}

void TestTypedBytes::everyCodePointGoesOut_data()
{
    QTest::addColumn<QByteArray>("codec");
    QTest::newRow("windows-1251") << QByteArray("windows-1251");
    QTest::newRow("UTF-8") << QByteArray("UTF-8");
}

// Each code point from 0 to 0xff and a few beyond, pasted between two digits into a price and
// into the serial number: the program writes the frame that the rules make of it, and the one
// byte that takes a frame apart is ETX.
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
        const QString text = betweenDigits(codePoint);

        enter(probe.priceEdits().first(), text, true);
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

        enter(probe.serialEdit(), text, true);
        QVERIFY2(probe.serialEdit()->text() == text, qPrintable(codePointName(codePoint)));
        const QByteArray serial = local->fromUnicode(text.right(4).rightJustified(4, QLatin1Char('0'))) + functionDigits;
        m_controller->expect({requestFrame('K', serial)});
        QVERIFY2(runAction(functionButton, functionDone), qPrintable(codePointName(codePoint)));
        QVERIFY2(m_controller->received() == requestFrame('K', serial), qPrintable(codePointName(codePoint)));
        const FrameReading function = readFrame(m_controller->received());
        if (!function.wellFormed || function.body != bodyOf('K', serial))
            brokenSerials.insert(codePoint);
    }
    QVERIFY(brokenPrices == std::set<int>({0x03}));
    QVERIFY(brokenSerials == std::set<int>({0x03}));
}

void TestTypedBytes::simulatorReadsTheFrame_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("valid");

    QTest::newRow("Cyrillic") << QStringLiteral("Жя12") << true;
    QTest::newRow("TABs") << QStringLiteral("\t1\t2") << true;
    QTest::newRow("CR") << QStringLiteral("12\r3") << true;
    QTest::newRow("NUL") << QString::fromUtf16(u"12\u00003", 4) << true;
    // It starts a frame at every STX, as a reader that finds its way back into a stream does.
    QTest::newRow("STX") << QStringLiteral("12\u00023") << false;
    QTest::newRow("ETX") << QStringLiteral("12\u00033") << false;
}

// The simulator as the controller, with the sign's own 8-bit encoding: what it makes of a frame
// whose data holds a control byte.
void TestTypedBytes::simulatorReadsTheFrame()
{
    QFETCH(QString, serial);
    QFETCH(bool, valid);
    useCodec("windows-1251");

    Kx9SimProcess simulator;
    QVERIFY(simulator.start());
    m_window->setConnectionInfo(tcpConnection(simulator.tcpPort()));
    enter(QuvraWindowProbe(m_window.get()).serialEdit(), serial, true);
    QVERIFY(runAction(functionButton, valid ? functionDone : QStringLiteral("Нет ответа")));

    const QList<QJsonObject> frames = simulator.commands();
    QVERIFY(!frames.isEmpty());
    const QByteArray data = QTextCodec::codecForName("windows-1251")->fromUnicode(serial) + functionDigits;
    const QJsonObject first = frames.first();
    QCOMPARE(first.value(QLatin1String("valid")).toBool(), valid);
    if (valid) {
        QCOMPARE(frames.size(), 1);
        QCOMPARE(first.value(QLatin1String("raw")).toString().toLatin1(), requestFrame('K', data).mid(3).toHex());
        QCOMPARE(first.value(QLatin1String("hex")).toString().toLatin1(), data.toHex());
    }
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
