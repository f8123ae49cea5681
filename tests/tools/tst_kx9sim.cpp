/*
 * Tests the kx9sim frame simulator in two layers. The first layer checks in process the frame
 * reader, the datagram decoder, the answer encoder, the readable sign-state lines and the answer
 * pacer. The second layer runs the simulator process end to end over TCP, UDP and a socat pty
 * pair. Each end-to-end test starts a Kx9SimProcess, opens a Link to one of its endpoints, writes
 * frames built by request() and compares the bytes that come back with WorkedAnswer or answerTo().
 * Only after the wire check does it poll the JSON command log through commands() and the printed
 * lines through frameLines(), since the log can lag the answer. runToExit covers command lines
 * that make the program end on its own.
 */
#include "AnswerPacer.h"
#include "Kx9FrameCodec.h"
#include "Kx9FrameReader.h"
#include "Kx9SimProcess.h"
#include "SignState.h"
#include "SocatPair.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <memory>
#include <signal.h>

namespace {

// Upper bound in milliseconds for Link's connect, write and read waits and for the log poll in
// randomFaults; receive returns whatever it has once this runs out.
const int ReadTimeoutMs = 2000;

// The worked frame and its answer, byte for byte.
const QByteArray WorkedRequest = QByteArrayLiteral("\xff\xff\xff\x02\x30\x31\x66\x66\x48\x21\x03\x39\x36\x0d");
// The body "01ffH!" sums through hexSum to 406, and 406 % 256 = 150 = 0x96, the "96" before CR in
// WorkedRequest. The answer body "01ffH0" sums to 421, and 421 % 256 = 165, giving the "a5" here.
// The answer carries no preamble.
const QByteArray WorkedAnswer = QByteArrayLiteral("\x02\x30\x31\x66\x66\x48\x30\x03\x61\x35\x0d");

// Checksum field of a frame: the unsigned byte values of the body added up, taken modulo 256 and
// written as two hex digits. The padding keeps 0x10 as "10" and turns 0x05 into "05".
// QByteArray::number in base 16 writes lower case, which the reader demands.
QByteArray hexSum(const QByteArray &body)
{
    int sum = 0;
    for (char c : body)
        sum += quint8(c);
    return QByteArray::number(sum % 256, 16).rightJustified(2, '0');
}

// A request frame for a body such as "01ffL!001802".
QByteArray request(const QByteArray &body)
{
    // Joins the three-byte preamble, STX, body, ETX, checksum and CR, so the wire size is the body
    // length plus 8. The 6-byte worked body gives 14 bytes, and "01ffL!001802" gives 20.
    return QByteArrayLiteral("\xff\xff\xff\x02") + body + '\x03' + hexSum(body) + '\r';
}

// The answer a request body gets: its address, sub-address and command with a status byte.
QByteArray answerTo(const QByteArray &body, char status = '0')
{
    // The first five bytes are the two address digits, the two sub-address digits and the command
    // byte. The request's type byte and data are dropped, so every answer is 11 bytes long
    // whatever the request carried.
    const QByteArray answerBody = body.left(5) + status;
    return '\x02' + answerBody + '\x03' + hexSum(answerBody) + '\r';
}

// Renders a decoded frame as one comparable string: decimal address and sub-address, then the
// command and type bytes side by side, then the data as Latin-1. The worked frame reads "1 255 H!
// ", with a trailing space for its empty data. An invalid frame shows only its error.
QString describe(const Kx9Frame &frame)
{
    if (!frame.valid)
        return QStringLiteral("bad: ") + frame.error;
    return QStringLiteral("%1 %2 %3%4 %5")
        .arg(frame.address)
        .arg(frame.subAddress)
        .arg(QChar(frame.command))
        .arg(QChar(frame.type))
        .arg(QString::fromLatin1(frame.data));
}

// The test's side of a link to the simulator: a TCP connection, a connected UDP socket or the
// program's end of a pty pair.
class Link
{
public:
    // Returns false when the port cannot be opened or the socket does not connect within
    // ReadTimeoutMs. port is ignored for serial, and serialPath is ignored for the sockets. Any
    // previous device is released by reset.
    bool open(const QString &transport, quint16 port, const QString &serialPath = QString())
    {
        m_udp = transport == QLatin1String("udp");
        if (transport == QLatin1String("serial")) {
            auto *serial = new QSerialPort(serialPath);
            m_device.reset(serial);
            return serial->open(QIODevice::ReadWrite);
        }
        // Connecting the UDP socket fixes its peer, so a plain write() sends a datagram to the
        // simulator and reads take datagrams from that peer.
        auto *socket = m_udp ? static_cast<QAbstractSocket *>(new QUdpSocket) : new QTcpSocket;
        m_device.reset(socket);
        socket->connectToHost(QHostAddress::LocalHost, port);
        if (!socket->waitForConnected(ReadTimeoutMs))
            return false;
        // Turns off Nagle batching, so a small request write leaves without waiting for earlier
        // data to be acknowledged.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    }

    void send(const QByteArray &bytes)
    {
        // A failing QCOMPARE here records the failure and returns from send only; the calling test
        // goes on.
        QCOMPARE(m_device->write(bytes), qint64(bytes.size()));
        // Qt buffers stream writes until the event loop or this wait flushes them. A UDP socket
        // sends its datagram from write itself.
        if (!m_udp)
            m_device->waitForBytesWritten(ReadTimeoutMs);
    }

    // The chunks (reads or datagrams) in which at least `size` bytes arrived.
    QByteArrayList receive(int size, int timeoutMs = ReadTimeoutMs)
    {
        // Loops until the joined chunks hold size bytes or timeoutMs has passed, so it can return
        // more than size bytes, or fewer on timeout. Callers compare the join or, in faultModes,
        // count the chunks to see how the simulator split its writes.
        QByteArrayList chunks;
        int received = 0;
        QElapsedTimer clock;
        clock.start();
        while (received < size && clock.elapsed() < timeoutMs) {
            // Takes buffered data first, because waitForReadyRead returns only on new data and
            // would stall on bytes that have already arrived. When nothing was buffered and the
            // wait times out, the loop condition ends the loop on the clock.
            if (!readPending(chunks) && !m_device->waitForReadyRead(qMax(0, int(timeoutMs - clock.elapsed()))))
                continue;
            // Reads again after a successful wait, since the first call ran before the new data
            // arrived.
            readPending(chunks);
            received = chunks.join().size();
        }
        return chunks;
    }

    // What has arrived by now, without waiting.
    QByteArray pending()
    {
        // A zero wait lets the device take in what the system has already received, without
        // blocking, before readPending drains it.
        m_device->waitForReadyRead(0);
        QByteArrayList chunks;
        readPending(chunks);
        return chunks.join();
    }

    QIODevice *device() const { return m_device.get(); }

private:
    // Appends one chunk per datagram on UDP, keeping datagram borders, and one chunk with
    // everything buffered on a stream. Returns whether anything was appended.
    bool readPending(QByteArrayList &chunks)
    {
        const int before = chunks.size();
        if (m_udp) {
            auto *socket = static_cast<QUdpSocket *>(m_device.get());
            while (socket->hasPendingDatagrams())
                chunks << socket->receiveDatagram().data();
        } else if (m_device->bytesAvailable() > 0) {
            chunks << m_device->readAll();
        }
        return chunks.size() > before;
    }

    // Owns the socket or serial port and is replaced on each open, so a Link holds at most one
    // device.
    std::unique_ptr<QIODevice> m_device;
    bool m_udp = false;
};

// The lines the simulator printed for the frames it received, without its own "kx9sim:" lines.
QStringList frameLines(const Kx9SimProcess &sim)
{
    // Splits the captured standard output into lines and drops empty ones. It then removes the
    // simulator's own status lines, such as its listening and close notices, leaving one line per
    // received frame.
    QStringList lines = sim.output().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString &line) { return line.startsWith(QLatin1String("kx9sim: ")); }),
                lines.end());
    return lines;
}

// Runs the simulator with args until it ends, filling exitCode and errorOutput, plus standard
// output when asked. Returns false if the run takes over five seconds, after killing and reaping
// the process. Also returns false if the process did not exit normally, for example on a crash.
bool runToExit(const QStringList &args, int &exitCode, QByteArray &errorOutput, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(Kx9SimProcess::program(), args);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    exitCode = process.exitCode();
    errorOutput = process.readAllStandardError();
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit;
}

}

// QtTest runs the slots in declaration order, and each _data slot fills the rows of the slot after
// it. The tests up to pacer drive the codec and state classes in process. From answersRequests on,
// each test starts its own simulator.
class tst_Kx9Sim : public QObject
{
    Q_OBJECT

private slots:
    void readerFrames_data();
    void readerFrames();
    void datagramFrames_data();
    void datagramFrames();
    void answerFrame_data();
    void answerFrame();
    void signLines_data();
    void signLines();
    void signState();
    void pacer_data();
    void pacer();

    void answersRequests_data();
    void answersRequests();
    void streamInput_data();
    void streamInput();
    void faultModes_data();
    void faultModes();
    void flood_data();
    void flood();
    void silent();
    void randomFaults();
    void closeAfter();
    void udpCloseAfter();
    void singleClient();
    void help_data();
    void help();
    void badCommandLine_data();
    void badCommandLine();
    void portInUse_data();
    void portInUse();
    void stopsOnSignal_data();
    void stopsOnSignal();
    void jsonLog();
    void unparsableFrames_data();
    void unparsableFrames();
    void readableLines();
    void serialLine_data();
    void serialLine();
    void serialCloseAfter();
    void serialLineVanishes();

private:
    TestEnvironment m_environment;
};

// Each row feeds its chunks to one reader in turn and lists, in order, the described frames and
// their wire sizes. A wire size counts every byte the reader consumed for that frame, including
// garbage and preamble before its STX.
void tst_Kx9Sim::readerFrames_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QList<int>>("wireSizes");

    // The worked frame's description: address 1, sub-address 255, command H, type '!' and no data.
    const QString worked = QStringLiteral("1 255 H! ");
    QByteArrayList bytes;
    // One chunk per byte of WorkedRequest, to show that the reader keeps partial frames across
    // appends.
    for (char c : WorkedRequest)
        bytes << QByteArray(1, c);
    QByteArray withoutCr = WorkedRequest;
    withoutCr.chop(1);
    QByteArray upperSum = request("01ffL!00100a");
    // Upper-cases the two checksum digits, the bytes before CR. This body sums to 748, and 748 %
    // 256 = 236, which is "ec", so upper-casing really changes the digits to "EC".
    upperSum.replace(upperSum.size() - 3, 2, upperSum.mid(upperSum.size() - 3, 2).toUpper());

    const QString cutShort = QStringLiteral("bad: no ETX before the next STX");

    // The worked frame whole: its 14 bytes are 3 preamble, STX, 6 body, ETX, 2 checksum and CR.
    QTest::newRow("worked frame") << QByteArrayList { WorkedRequest } << QStringList { worked } << QList<int> { 14 };
    QTest::newRow("one byte per read") << bytes << QStringList { worked } << QList<int> { 14 };
    QTest::newRow("two frames in one read")
        << QByteArrayList { WorkedRequest + request("01ffL!001802") }
        << QStringList { worked, QStringLiteral("1 255 L! 001802") } << QList<int> { 14, 20 };
    // The cut falls 9 bytes into the second frame, after the preamble, STX and "07ffG". That
    // frame's 17 bytes are its 9-byte body plus 8.
    QTest::newRow("split between two frames")
        << QByteArrayList { WorkedRequest + request("07ffG#1\t2").left(9), request("07ffG#1\t2").mid(9) }
        << QStringList { worked, QStringLiteral("7 255 G# 1\t2") } << QList<int> { 14, 17 };
    // The six garbage bytes, even the ETX and CR among them, are skipped and counted to the
    // following frame: 6 + 14 = 20.
    QTest::newRow("garbage before STX") << QByteArrayList { QByteArrayLiteral("junk\x03\r") + WorkedRequest }
                                        << QStringList { worked } << QList<int> { 20 };
    // The cut-short frame runs up to the next STX, so the worked frame's preamble counts to it: 6
    // + 3 = 9. The worked frame itself then takes 11.
    QTest::newRow("frame cut short before a whole one")
        << QByteArrayList { QByteArrayLiteral("\xff\xff\xff\x02\x30\x31"), WorkedRequest }
        << QStringList { cutShort, worked } << QList<int> { 9, 11 };
    // Each new STX ends the open frame. Sizes 3 and 8 are STX "01", then STX "01ff" plus the
    // worked frame's preamble.
    QTest::newRow("two frames cut short in one read")
        << QByteArrayList { QByteArrayLiteral("\x02" "01\x02" "01ff") + WorkedRequest }
        << QStringList { cutShort, cutShort, worked } << QList<int> { 3, 8, 11 };
    // A frame with ETX and checksum but no CR is ended by the next STX: its 13 bytes plus the
    // 3-byte preamble make 16.
    QTest::newRow("no CR before the next frame")
        << QByteArrayList { withoutCr + WorkedRequest }
        << QStringList { QStringLiteral("bad: no CR before the next STX"), worked } << QList<int> { 16, 11 };
    // An unfinished frame with no STX after it yields nothing yet; the reader keeps waiting for
    // its CR.
    QTest::newRow("incomplete frame") << QByteArrayList { withoutCr } << QStringList() << QList<int>();
    // The correct checksum of "01ffH!" is "96" (406 % 256 = 150), so "97" is off by one. This
    // frame has no preamble, hence 11 bytes.
    QTest::newRow("wrong checksum") << QByteArrayList { QByteArrayLiteral("\x02" "01ffH!\x03" "97\r") }
                                    << QStringList { QStringLiteral("bad: wrong checksum") } << QList<int> { 11 };
    QTest::newRow("upper-case checksum")
        << QByteArrayList { upperSum }
        << QStringList { QStringLiteral("bad: checksum field is not two lower-case hex digits") } << QList<int> { 20 };
    // The address "01" is fine; the upper-case "FF" is the sub-address, which the error names.
    QTest::newRow("upper-case address") << QByteArrayList { request("01FFH!") }
                                        << QStringList { QStringLiteral("bad: sub-address is not two lower-case hex digits") }
                                        << QList<int> { 14 };
    // Five body bytes lack the type byte, and 5 + 8 = 13.
    QTest::newRow("short body") << QByteArrayList { request("01ffH") }
                                << QStringList { QStringLiteral("bad: body shorter than 6 bytes") } << QList<int> { 13 };
    QTest::newRow("unknown type byte") << QByteArrayList { request("01ffH?") }
                                       << QStringList { QStringLiteral("bad: type byte is neither '!' nor '#'") }
                                       << QList<int> { 14 };
    // An STX followed by MaxFrameSize bytes with no ETX is given up as one bad frame of 1025 bytes
    // rather than buffered without end.
    QTest::newRow("no ETX for too long")
        << QByteArrayList { QByteArray(1, '\x02') + QByteArray(Kx9FrameReader::MaxFrameSize, 'x') }
        << QStringList { QStringLiteral("bad: no complete frame within 1024 bytes") } << QList<int> { 1025 };
}

void tst_Kx9Sim::readerFrames()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QStringList, frames);
    QFETCH(QList<int>, wireSizes);

    Kx9FrameReader reader;
    QStringList found;
    QList<int> sizes;
    // Drains every frame the reader can complete after each append. This catches both frames that
    // span chunks and several frames in one chunk.
    for (const QByteArray &chunk : qAsConst(chunks)) {
        reader.append(chunk);
        Kx9Frame frame;
        while (reader.next(frame)) {
            found << describe(frame);
            sizes << frame.wireSize;
        }
    }
    QCOMPARE(found, frames);
    QCOMPARE(sizes, wireSizes);
}

void tst_Kx9Sim::datagramFrames_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("frame");

    // A datagram is decoded whole rather than streamed. The preamble is optional, anything after
    // CR is an error, and so is a missing STX or CR.
    QTest::newRow("worked frame") << WorkedRequest << QStringLiteral("1 255 H! ");
    QTest::newRow("without preamble") << WorkedRequest.mid(3) << QStringLiteral("1 255 H! ");
    // Two frames in one datagram are a single error, not two frames.
    QTest::newRow("bytes after CR") << WorkedRequest + WorkedRequest << QStringLiteral("bad: bytes after CR");
    QTest::newRow("no STX") << QByteArrayLiteral("\xff\xff\xff") << QStringLiteral("bad: no STX");
    // Twelve bytes stop after the checksum digits, before CR.
    QTest::newRow("no CR") << WorkedRequest.left(12) << QStringLiteral("bad: no CR");
}

void tst_Kx9Sim::datagramFrames()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, frame);

    QCOMPARE(describe(Kx9FrameCodec::decodeDatagram(datagram)), frame);
}

void tst_Kx9Sim::answerFrame_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("worked answer") << 1 << int('H') << int('0') << WorkedAnswer;
    // Address 255 gives the body "ffffH0": 4 × 102 + 72 + 48 = 528, and 528 % 256 = 16, so the
    // checksum is "10". Status '1' raises the worked sum from 421 to 422, which gives 166 = "a6".
    QTest::newRow("address 255") << 255 << int('H') << int('0') << QByteArrayLiteral("\x02" "ffffH0\x03" "10\r");
    QTest::newRow("status 1") << 1 << int('H') << int('1') << QByteArrayLiteral("\x02" "01ffH1\x03" "a6\r");
    // Checks the encoder against the test's own answerTo for another address and command.
    QTest::newRow("command L") << 7 << int('L') << int('0') << answerTo("07ffL");
}

void tst_Kx9Sim::answerFrame()
{
    QFETCH(int, address);
    QFETCH(int, command);
    QFETCH(int, status);
    QFETCH(QByteArray, frame);

    // The sub-address is fixed at 255 in every row.
    QCOMPARE(Kx9FrameCodec::answer(address, 255, command, status), frame);
}

void tst_Kx9Sim::signLines_data()
{
    // Each row applies one command to a fresh SignState and compares the line that apply returns.
    // An 'L' row carries four hex digits of register number and two of value.
    QTest::addColumn<char>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("line");

    QTest::newRow("prices") << 'G' << QByteArrayLiteral("3192\t3295\t3398\t3007\t\t\t\t")
                            << QStringLiteral("G prices 3192|3295|3398|3007||||");
    QTest::newRow("too few prices") << 'G' << QByteArrayLiteral("15\t225")
                                    << QStringLiteral("G prices 15|225 (2 texts, not 8)");
    QTest::newRow("fuel type") << 'L' << QByteArrayLiteral("001802")
                               << QStringLiteral("L 0018 fuel type of line 1 = 2 (Бензин АИ-92)");
    QTest::newRow("fuel type of line 8") << 'L' << QByteArrayLiteral("001f07")
                                         << QStringLiteral("L 001f fuel type of line 8 = 7 (Дизельное Зим. Мигает)");
    QTest::newRow("no fuel") << 'L' << QByteArrayLiteral("001a00")
                             << QStringLiteral("L 001a fuel type of line 3 = 0 (no grade)");
    QTest::newRow("fuel type outside the table") << 'L' << QByteArrayLiteral("001b08")
                                                 << QStringLiteral("L 001b fuel type of line 4 = 8 (no such grade)");
    QTest::newRow("line index") << 'L' << QByteArrayLiteral("002d01") << QStringLiteral("L 002d index of line 2 = 1");
    QTest::newRow("hidden line") << 'L' << QByteArrayLiteral("003008")
                                 << QStringLiteral("L 0030 index of line 5 = 8 (hidden)");
    // The values of 0017, 0013 and 0015 are read as BCD. "99" prints as 99 and "30" as 30 s, while
    // "1a" has a digit above 9 and is shown raw.
    QTest::newRow("temperature") << 'L' << QByteArrayLiteral("001799") << QStringLiteral("L 0017 temperature = 99");
    // In the mode rows, 0x04 marks the date shown and 0x10 the time shown, and the brightness
    // field is what is left. 0x94 gives 0x80 with both flags, 0x05 gives 0x01 with the date, and
    // 0x33 gives 0x23 with the time.
    QTest::newRow("mode fixed, date and time")
        << 'L' << QByteArrayLiteral("001094")
        << QStringLiteral("L 0010 mode = 0x94 (brightness 0x80 fixed level, date shown, time shown)");
    QTest::newRow("mode always maximum") << 'L' << QByteArrayLiteral("001000")
                                         << QStringLiteral("L 0010 mode = 0x00 (brightness 0x00 always maximum, date "
                                                           "not shown, time not shown)");
    QTest::newRow("mode maximum by day, date")
        << 'L' << QByteArrayLiteral("001005")
        << QStringLiteral("L 0010 mode = 0x05 (brightness 0x01 maximum from 9 to 18, date shown, time not shown)");
    QTest::newRow("mode half by day, time")
        << 'L' << QByteArrayLiteral("001033")
        << QStringLiteral("L 0010 mode = 0x33 (brightness 0x23 half from 7 to 22, date not shown, time shown)");
    QTest::newRow("mode always half") << 'L' << QByteArrayLiteral("001020")
                                      << QStringLiteral("L 0010 mode = 0x20 (brightness 0x20 always half, date not "
                                                        "shown, time not shown)");
    QTest::newRow("mode of no item") << 'L' << QByteArrayLiteral("001041")
                                     << QStringLiteral("L 0010 mode = 0x41 (brightness 0x41 unknown, date not shown, "
                                                       "time not shown)");
    // The brightness level is plain hex: 0f is 15, and 255 means not fixed.
    QTest::newRow("level") << 'L' << QByteArrayLiteral("000f0f") << QStringLiteral("L 000f brightness level = 15");
    QTest::newRow("level not fixed") << 'L' << QByteArrayLiteral("000fff")
                                     << QStringLiteral("L 000f brightness level = 255 (not fixed)");
    QTest::newRow("effect") << 'L' << QByteArrayLiteral("001402") << QStringLiteral("L 0014 effect = 2");
    QTest::newRow("effect period") << 'L' << QByteArrayLiteral("001330")
                                   << QStringLiteral("L 0013 effect period = 30 s");
    QTest::newRow("effect duration not BCD") << 'L' << QByteArrayLiteral("00151a")
                                             << QStringLiteral("L 0015 effect duration = 0x1a (not BCD)");
    QTest::newRow("other register") << 'L' << QByteArrayLiteral("00ab05") << QStringLiteral("L 00ab register = 0x05");
    // A value that is not two hex digits makes the whole write bad, and the raw data is quoted.
    QTest::newRow("bad register write") << 'L' << QByteArrayLiteral("0018X2")
                                        << QStringLiteral("L bad register write \"0018X2\"");
    // The clock data is seven two-digit pairs, seconds first: 09 s, 07 min, 14 h, weekday 2, day
    // 05, month 03, year 24.
    QTest::newRow("clock") << 'C' << QByteArrayLiteral("09071402050324")
                           << QStringLiteral("C clock 2024-03-05 14:07:09 weekday 2");
    QTest::newRow("bad clock") << 'C' << QByteArrayLiteral("0907") << QStringLiteral("C bad clock \"0907\"");
    QTest::newRow("end of batch") << 'H' << QByteArray() << QStringLiteral("H end of batch");
    QTest::newRow("blinking") << 'M' << QByteArrayLiteral("1201") << QStringLiteral("M blink line 2 period 12");
    QTest::newRow("panel function") << 'K' << QByteArrayLiteral("234508") << QStringLiteral("K panel 2345 function 8");
    // Non-printable bytes of an unknown command are quoted as escapes.
    QTest::newRow("unknown command") << 'Z' << QByteArrayLiteral("a\x01")
                                     << QStringLiteral("Z unknown command \"a\\x01\"");
}

void tst_Kx9Sim::signLines()
{
    QFETCH(char, command);
    QFETCH(QByteArray, data);
    QFETCH(QString, line);

    // A fresh state per row, so no earlier write can change the line.
    SignState state;
    QCOMPARE(state.apply(command, data), line);
}

void tst_Kx9Sim::signState()
{
    // Applies a whole sequence to one SignState and reads back what it kept. A later write to the
    // same register or panel replaces the earlier one.
    SignState state;
    const QList<QPair<char, QByteArray>> commands {
        { 'G', QByteArrayLiteral("3192\t3295\t3398\t3007\t\t\t\t") },
        { 'L', QByteArrayLiteral("001802") }, { 'L', QByteArrayLiteral("001b05") },
        { 'L', QByteArrayLiteral("002c00") }, { 'L', QByteArrayLiteral("003008") },
        { 'L', QByteArrayLiteral("001707") }, { 'L', QByteArrayLiteral("001094") },
        { 'L', QByteArrayLiteral("000f0f") }, { 'L', QByteArrayLiteral("001802") },
        { 'L', QByteArrayLiteral("001803") }, { 'H', QByteArray() },
        { 'C', QByteArrayLiteral("09071402050324") }, { 'M', QByteArrayLiteral("1201") },
        { 'M', QByteArrayLiteral("4504") }, { 'K', QByteArrayLiteral("234508") },
        { 'K', QByteArrayLiteral("000703") }, { 'K', QByteArrayLiteral("234502") },
    };
    for (const auto &command : commands)
        state.apply(command.first, command.second);

    QCOMPARE(state.prices(), (QByteArrayList { "3192", "3295", "3398", "3007", "", "", "", "" }));
    // Register 0018 was written 02 and then 03; the last write wins.
    QCOMPARE(state.registerValue(SignState::FuelTypeOfLine), 3);
    QCOMPARE(state.registerValue(SignState::FuelTypeOfLine + 3), 5);
    QCOMPARE(state.registerValue(SignState::FuelTypeOfLine + 1), -1);
    QCOMPARE(state.registerValue(SignState::IndexOfLine), 0);
    QCOMPARE(state.registerValue(SignState::IndexOfLine + 4), 8);
    QCOMPARE(state.registerValue(SignState::Temperature), 0x07);
    QCOMPARE(state.registerValue(SignState::Mode), 0x94);
    QCOMPARE(state.registerValue(SignState::BrightnessLevel), 15);
    // Counts the 'H' commands applied.
    QCOMPARE(state.batchCount(), 1);
    QCOMPARE(state.clock(), QStringLiteral("2024-03-05 14:07:09 weekday 2"));
    // blinkPeriod takes the raw line index from the 'M' data: "1201" sets index 1 and "4504" sets
    // index 4, while index 0 was never set.
    QCOMPARE(state.blinkPeriod(1), 12);
    QCOMPARE(state.blinkPeriod(4), 45);
    QCOMPARE(state.blinkPeriod(0), -1);
    // Panel 2345 got function 8 and then 2. A panel that was never written gives -1.
    QCOMPARE(state.panelFunction("2345"), 2);
    QCOMPARE(state.panelFunction("0007"), 3);
    QCOMPARE(state.panelFunction("9999"), -1);
}

void tst_Kx9Sim::pacer_data()
{
    QTest::addColumn<qint64>("delayNs");
    QTest::addColumn<qint64>("byteIntervalNs");

    // A zero byte interval sends the answer in one write after the delay; otherwise each byte is
    // written on its own. At 10 bits a byte, 9600 baud gives 1041666 ns per byte. 1200 baud gives
    // 8333333 ns, about 92 ms for an 11-byte answer.
    QTest::newRow("whole answer at once") << qint64(20000000) << qint64(0);
    QTest::newRow("9600 baud") << qint64(15000000) << qint64(10 * 1000000000LL / 9600);
    QTest::newRow("1200 baud") << qint64(0) << qint64(10 * 1000000000LL / 1200);
}

void tst_Kx9Sim::pacer()
{
    QFETCH(qint64, delayNs);
    QFETCH(qint64, byteIntervalNs);

    // One call of the write callback: which answer it belongs to, its bytes, and its time since
    // the clock started.
    struct Write
    {
        int answer;
        QByteArray bytes;
        qint64 at;
    };
    QList<Write> writes;
    int finished = 0;
    QElapsedTimer clock;
    AnswerPacer pacer;
    clock.start();
    for (int answer = 0; answer < 2; ++answer) {
        // Queues both answers at once, so the second has to wait behind the first.
        pacer.enqueue(
            WorkedAnswer, delayNs, byteIntervalNs,
            [&, answer](const QByteArray &bytes) { writes.append({ answer, bytes, clock.nsecsElapsed() }); },
            [&] { ++finished; });
    }
    // Runs the event loop until both done callbacks have run; QTRY fails after its default timeout
    // otherwise.
    QTRY_COMPARE(finished, 2);

    // 11 writes per answer when paced byte by byte, one otherwise.
    const int writesPerAnswer = byteIntervalNs > 0 ? WorkedAnswer.size() : 1;
    QCOMPARE(writes.size(), 2 * writesPerAnswer);
    QByteArray second;
    for (const Write &write : qAsConst(writes)) {
        if (write.answer == 1)
            second += write.bytes;
    }
    QCOMPARE(second, WorkedAnswer);
    for (int i = 0; i < writes.size(); ++i) {
        const Write &write = writes.at(i);
        const int index = i % writesPerAnswer;
        const Write &first = writes.at(i - index);
        // Writes come strictly answer by answer: i / writesPerAnswer is 0 for the first block and
        // 1 for the second, so the two answers never interleave.
        QCOMPARE(write.answer, i / writesPerAnswer);
        // Each byte has its own write, none before its wire time after the first byte.
        QVERIFY(write.at >= delayNs + byteIntervalNs);
        // index * byteIntervalNs is the earliest offset of a byte from its answer's first byte;
        // with a zero interval the check always holds.
        QVERIFY(write.at - first.at >= index * byteIntervalNs);
    }
    // The second answer starts once the line is free of the first.
    QVERIFY(writes.at(writesPerAnswer).at - writes.at(writesPerAnswer - 1).at >= byteIntervalNs);
}

void tst_Kx9Sim::answersRequests_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("tcp") << QStringLiteral("tcp");
    QTest::newRow("udp") << QStringLiteral("udp");
}

// Uses the default simulator, which listens on both TCP and UDP, and checks one exchange per
// transport row.
void tst_Kx9Sim::answersRequests()
{
    QFETCH(QString, transport);

    Kx9SimProcess sim;
    QVERIFY(sim.start());
    Link link;
    QVERIFY(link.open(transport, transport == QLatin1String("udp") ? sim.udpPort() : sim.tcpPort()));

    // An answer to the '#' frame would come first; only the worked frame's may arrive.
    link.send(request("01ffX#"));
    // The '#' frame went first, so if it were answered, its answer would be the bytes compared
    // next.
    link.send(WorkedRequest);
    QCOMPARE(link.receive(WorkedAnswer.size()).join(), WorkedAnswer);
    link.send(request("2affL!001802"));
    // 11 bytes, because answerTo keeps only five body bytes, whatever data the request carried.
    QCOMPARE(link.receive(11).join(), answerTo("2affL"));

    // The log can lag the answer, so it is polled.
    QTRY_COMPARE(sim.commands().size(), 3);
    const QList<QJsonObject> commands = sim.commands();
    QCOMPARE(commands.at(0).value(QLatin1String("answered")).toBool(), false);
    QCOMPARE(commands.at(1).value(QLatin1String("answered")).toBool(), true);
    // The address "2a" is logged as a number: 0x2a = 42.
    QCOMPARE(commands.at(2).value(QLatin1String("address")).toInt(), 0x2a);
    for (const QJsonObject &command : commands)
        QCOMPARE(command.value(QLatin1String("transport")).toString(), transport);
    // No stray bytes may follow the two answers.
    QVERIFY(link.pending().isEmpty());
}

void tst_Kx9Sim::streamInput_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    // Before the next chunk is written, the answers so far are awaited: the simulator has then
    // surely read the chunks before it on their own.
    QTest::addColumn<QList<int>>("answersAfterChunk");

    // One chunk per request byte, with no answer expected until the last byte, the CR, arrives.
    QByteArrayList bytes;
    QList<int> answers;
    for (char c : WorkedRequest) {
        bytes << QByteArray(1, c);
        answers << 0;
    }
    answers.last() = 1;
    const QByteArray second = request("01ffL!001802");

    QTest::newRow("one byte per write") << bytes << answers;
    // Both frames are answered from one write: 2 answers.
    QTest::newRow("two frames in one write") << QByteArrayList { WorkedRequest + second } << QList<int> { 2 };
    QTest::newRow("frame split over two reads")
        << QByteArrayList { WorkedRequest + second.left(8), second.mid(8) } << QList<int> { 1, 2 };
    QTest::newRow("garbage before STX")
        << QByteArrayList { QByteArrayLiteral("\x00junk\x03\r\xff") + WorkedRequest, second } << QList<int> { 1, 2 };
    // A frame cut short by the next STX is dropped unanswered, while the worked frame after it
    // still gets its answer.
    QTest::newRow("frame cut short") << QByteArrayList { QByteArrayLiteral("\x02" "01ff"), WorkedRequest }
                                     << QList<int> { 0, 1 };
}

void tst_Kx9Sim::streamInput()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QList<int>, answersAfterChunk);

    Kx9SimProcess sim;
    QVERIFY(sim.start());
    Link link;
    QVERIFY(link.open(QStringLiteral("tcp"), sim.tcpPort()));

    QByteArray received;
    // Writes chunk by chunk. Where the row expects more answers than have arrived, it waits for
    // exactly the missing bytes, so an extra answer would show as a size mismatch.
    for (int i = 0; i < chunks.size(); ++i) {
        link.send(chunks.at(i));
        // Answer counts are cumulative and turned into bytes at WorkedAnswer's size, since every
        // answer here is 11 bytes.
        const int expected = answersAfterChunk.at(i) * WorkedAnswer.size();
        if (received.size() < expected)
            received += link.receive(expected - received.size()).join();
        QCOMPARE(received.size(), expected);
    }
    QVERIFY(received.startsWith(WorkedAnswer));
    // The second answer, if there is one, belongs to "01ffL!001802".
    if (received.size() > WorkedAnswer.size())
        QCOMPARE(received.mid(WorkedAnswer.size()), answerTo("01ffL"));
    const QList<QJsonObject> commands = sim.commands();
    const auto valid = std::count_if(commands.cbegin(), commands.cend(), [](const QJsonObject &command) {
        return command.value(QLatin1String("valid")).toBool();
    });
    // Only valid frames count, and cut-short ones are logged as invalid, so the count equals the
    // last cumulative answer count.
    QCOMPARE(int(valid), answersAfterChunk.last());
}

void tst_Kx9Sim::faultModes_data()
{
    // Each row starts the simulator with its arguments and sends each body as a separate request
    // write. It then lists the bytes expected after any junk, which frames the log marks answered,
    // whether the answer is split byte by byte, a least delay and the readable lines.
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArrayList>("bodies");
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<QList<bool>>("answered");
    // The bytes before the answers: none, or junk without STX that starts with 0xFF 0xFF 0xFF.
    QTest::addColumn<bool>("junkBefore");
    QTest::addColumn<bool>("bytePerWrite");
    QTest::addColumn<int>("minimumMs");
    // The readable lines of the frames: what the fault did to each answer, where it did anything.
    QTest::addColumn<QStringList>("lines");

    const QByteArrayList one { QByteArrayLiteral("01ffH!") };
    const QByteArrayList four { "01ffA!", "01ffB!", "01ffC!", "01ffD!" };
    // The worked answer with its checksum one above the correct "a5".
    const QByteArray badSum = QByteArrayLiteral("\x02" "01ffH0\x03" "a6\r");
    const auto args = [](const char *text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
    const auto batchEnd = [](const char *note) {
        return QStringList { QStringLiteral("H end of batch; ") + QLatin1String(note) };
    };
    // Under fault second, the 1st and 3rd of four requests go unanswered, and their lines carry
    // this note with the request number. B and D are answered normally.
    const QString unanswered =
        QStringLiteral("; no answer to request %1, only every second one is answered (fault second)");
    const QStringList second {
        QStringLiteral("A unknown command \"\"") + unanswered.arg(1), QStringLiteral("B unknown command \"\""),
        QStringLiteral("C bad clock \"\"") + unanswered.arg(3), QStringLiteral("D unknown command \"\""),
    };

    // Every fault row runs over both transports.
    for (const QString &transport : { QStringLiteral("tcp"), QStringLiteral("udp") }) {
        const QByteArray prefix = transport.toLatin1() + ": ";
        // Status '1' changes only the status byte and, with it, the checksum.
        QTest::newRow(prefix + "status") << transport << args("--status 1") << one << answerTo("01ffH", '1')
                                         << QList<bool> { true } << false << false << 0
                                         << batchEnd("answer with status '1': the command failed (--status 1)");
        QTest::newRow(prefix + "second") << transport << args("--fault second") << four
                                         << answerTo("01ffB") + answerTo("01ffD")
                                         << QList<bool> { false, true, false, true } << false << false << 0 << second;
        QTest::newRow(prefix + "split") << transport << args("--fault split") << one << WorkedAnswer
                                        << QList<bool> { true } << false << true << 0
                                        << batchEnd("answer written one byte at a time (fault split)");
        QTest::newRow(prefix + "preamble") << transport << args("--fault preamble") << one << WorkedAnswer
                                           << QList<bool> { true } << true << false << 0
                                           << batchEnd("8 bytes without STX before the answer (fault preamble)");
        QTest::newRow(prefix + "badsum") << transport << args("--fault badsum") << one << badSum
                                         << QList<bool> { true } << false << false << 0
                                         << batchEnd("answer with a wrong checksum (fault badsum)");
        // A delay is not a fault, so its line carries no note; minimumMs = 150 checks that the
        // answer was held back.
        QTest::newRow(prefix + "delay") << transport << args("--delay 150") << one << WorkedAnswer
                                        << QList<bool> { true } << false << false << 150
                                        << QStringList { QStringLiteral("H end of batch") };
    }
}

void tst_Kx9Sim::faultModes()
{
    QFETCH(QString, transport);
    QFETCH(QStringList, args);
    QFETCH(QByteArrayList, bodies);
    QFETCH(QByteArray, answers);
    QFETCH(QList<bool>, answered);
    QFETCH(bool, junkBefore);
    QFETCH(bool, bytePerWrite);
    QFETCH(int, minimumMs);
    QFETCH(QStringList, lines);

    Kx9SimProcess sim;
    QVERIFY(sim.start(args));
    Link link;
    QVERIFY(link.open(transport, transport == QLatin1String("udp") ? sim.udpPort() : sim.tcpPort()));

    QElapsedTimer clock;
    clock.start();
    for (const QByteArray &body : qAsConst(bodies))
        link.send(request(body));
    // Reads at least the answer's size; with junk in front, this can end inside the answer.
    QByteArrayList chunks = link.receive(answers.size());
    QByteArray received = chunks.join();
    if (junkBefore) {
        // Reads one more byte at a time until the data ends with CR, with 100 bytes as a cap
        // against endless junk.
        while (!received.endsWith('\r') && received.size() < 100) {
            chunks += link.receive(1);
            received = chunks.join();
        }
    }
    // The clock started before the first request, so a delayed answer must arrive 150 ms or more
    // later.
    QVERIFY2(clock.elapsed() >= minimumMs, qPrintable(QString::number(clock.elapsed())));

    // On failure, the received bytes are printed as spaced hex.
    QVERIFY2(received.endsWith(answers), received.toHex(' ').constData());
    // Everything before the expected answers is junk; in rows without junk it must be empty.
    const QByteArray junk = received.left(received.size() - answers.size());
    if (junkBefore) {
        QVERIFY(junk.size() > 3);
        QVERIFY(junk.startsWith("\xff\xff\xff"));
        QVERIFY(!junk.contains('\x02'));
    } else {
        QCOMPARE(junk, QByteArray());
    }
    // Split over UDP gives one datagram per byte, so the chunk count equals the answer length.
    // Over TCP, reads can merge bytes, so only more than one read is required. Otherwise a UDP
    // answer is one datagram, preamble included, so there is one chunk per answered request.
    if (bytePerWrite && transport == QLatin1String("udp"))
        QCOMPARE(chunks.size(), answers.size());
    else if (bytePerWrite)
        QVERIFY(chunks.size() > 1);
    else if (transport == QLatin1String("udp"))
        QCOMPARE(chunks.size(), answered.count(true));

    // The log is read after the answers and holds one entry per request, in send order.
    QTRY_COMPARE(sim.commands().size(), bodies.size());
    QList<bool> loggedAnswered;
    for (const QJsonObject &command : sim.commands())
        loggedAnswered << command.value(QLatin1String("answered")).toBool();
    QCOMPARE(loggedAnswered, answered);
    QCOMPARE(frameLines(sim), lines);
    QVERIFY(link.pending().isEmpty());
}

void tst_Kx9Sim::flood_data()
{
    answersRequests_data();
}

void tst_Kx9Sim::flood()
{
    QFETCH(QString, transport);

    Kx9SimProcess sim;
    // In flood mode the answer is replaced by 600 bytes with no STX, so a frame reader on the
    // test's side would find no frame in them.
    QVERIFY(sim.start({ QStringLiteral("--fault"), QStringLiteral("flood") }));
    Link link;
    QVERIFY(link.open(transport, transport == QLatin1String("udp") ? sim.udpPort() : sim.tcpPort()));

    link.send(WorkedRequest);
    // Exactly 600 bytes are expected over either transport.
    const QByteArray received = link.receive(600).join();
    QCOMPARE(received.size(), 600);
    QVERIFY(!received.contains('\x02'));
    QTRY_COMPARE(sim.commands().size(), 1);
    QCOMPARE(sim.commands().constFirst().value(QLatin1String("answered")).toBool(), false);
    const QString line = QStringLiteral("H end of batch; 600 bytes without STX instead of an answer (fault flood)");
    QCOMPARE(frameLines(sim), QStringList { line });
}

void tst_Kx9Sim::silent()
{
    Kx9SimProcess sim;
    QVERIFY(sim.start({ QStringLiteral("--fault"), QStringLiteral("silent") }));
    Link link;
    QVERIFY(link.open(QStringLiteral("tcp"), sim.tcpPort()));

    // The simulator writes an answer before it reads on: once the second frame is logged, an
    // answer to the first would have arrived.
    link.send(WorkedRequest);
    link.send(request("01ffL!001802"));
    QTRY_COMPARE(sim.commands().size(), 2);
    QCOMPARE(link.pending(), QByteArray());
    for (const QJsonObject &command : sim.commands())
        QCOMPARE(command.value(QLatin1String("answered")).toBool(), false);
    QCOMPARE(frameLines(sim), QStringList({ QStringLiteral("H end of batch; no answer (fault silent)"),
                                            QStringLiteral("L 0018 fuel type of line 1 = 2 (Бензин АИ-92); no answer "
                                                           "(fault silent)") }));
}

void tst_Kx9Sim::randomFaults()
{
    // What each draw sends back to the frame below.
    const QByteArray body = QByteArrayLiteral("2affL!001802");
    // The healthy answer to "2affL!001802": "2affL" with status 0.
    const QByteArray healthy = answerTo(body.left(5));
    QByteArray badSum = healthy;
    // "2affL0" sums to 50 + 97 + 102 + 102 + 76 + 48 = 475, and 475 % 256 = 219 = 0xdb. The wrong
    // checksum is one more, "dc", written over the two digits before CR.
    const int sum = hexSum(body.left(5) + '0').toInt(nullptr, 16);
    badSum.replace(healthy.size() - 3, 2, QByteArray::number((sum + 1) % 256, 16).rightJustified(2, '0'));
    // The expected bytes for each fault name in the log. split sends the healthy bytes in pieces,
    // so once joined they equal the healthy answer; silent sends nothing.
    const QHash<QString, QByteArray> answers {
        { QStringLiteral("none"), healthy },
        { QStringLiteral("preamble"), QByteArrayLiteral("\xff\xff\xff\x00\x55\xaa\x03\x0d") + healthy },
        { QStringLiteral("split"), healthy },
        { QStringLiteral("status"), answerTo(body.left(5), '1') },
        { QStringLiteral("silent"), QByteArray() },
        { QStringLiteral("badsum"), badSum },
    };
    // Enough frames that every kind shows up in one run, which is checked below for seed 7.
    const int frames = 100;

    // The draws of one run, in the order of the frames; a draw whose answer was not the one its
    // name stands for shows as "bad".
    const auto draws = [&](quint32 seed) {
        // An empty list marks a run that failed to start or to log every frame, which the size
        // comparison below then reports.
        QStringList faults;
        Kx9SimProcess sim;
        Link link;
        if (!sim.start({ QStringLiteral("--no-udp"), QStringLiteral("--fault"), QStringLiteral("random"),
                         QStringLiteral("--seed"), QString::number(seed) })
            || !link.open(QStringLiteral("tcp"), sim.tcpPort()))
            return faults;
        // All 100 requests go in one write, and the simulator reads them as a stream.
        link.send(request(body).repeated(frames));
        // Waits until every frame is logged before comparing lines and answers.
        if (!QTest::qWaitFor([&] { return sim.commands().size() == frames; }, ReadTimeoutMs))
            return faults;
        QByteArray expected;
        const QStringList lines = frameLines(sim);
        for (const QJsonObject &command : sim.commands()) {
            const QString fault = command.value(QLatin1String("fault")).toString();
            const bool answered = command.value(QLatin1String("answered")).toBool();
            // The readable line tells every draw but a healthy answer.
            const bool noted = lines.value(faults.size()).endsWith(QStringLiteral("(fault random: %1)").arg(fault));
            // A draw is known when its name is in the table, its answered flag matches whether
            // that fault sends bytes, and only non-healthy draws carry the note. faults.size() is
            // the index of the current command, so lines and log entries must pair up one to one.
            const bool known = answers.contains(fault) && answered == !answers.value(fault).isEmpty()
                && noted == (fault != QLatin1String("none"));
            faults << (known ? fault : QStringLiteral("bad: ") + fault);
            // The expected bytes follow the draws in frame order; an unknown name adds nothing.
            expected += answers.value(fault);
        }
        // Answers on one connection go out in the order of their frames.
        QByteArray received = link.receive(expected.size()).join();
        // Picks up any bytes beyond the expected count, so an extra answer makes the comparison
        // fail.
        received += link.pending();
        if (received != expected)
            faults << QStringLiteral("bad: other answers");
        return faults;
    };

    // Seed 7 twice must draw the same faults, and seed 8 a different sequence.
    const QStringList first = draws(7);
    QCOMPARE(first.size(), frames);
    QCOMPARE(draws(7), first);
    QVERIFY(draws(8) != first);
    QStringList kinds = first;
    kinds.removeDuplicates();
    kinds.sort();
    // All six kinds, status included, must occur in the 100 draws of seed 7.
    QCOMPARE(kinds, QStringList({ QStringLiteral("badsum"), QStringLiteral("none"), QStringLiteral("preamble"),
                                  QStringLiteral("silent"), QStringLiteral("split"), QStringLiteral("status") }));
    // Healthy answers must outnumber all faults together; the draws are printed on failure.
    QVERIFY2(first.count(QStringLiteral("none")) > frames / 2, qPrintable(first.join(QLatin1Char(' '))));
}

void tst_Kx9Sim::closeAfter()
{
    Kx9SimProcess sim;
    // With --close-after 2, the connection is closed after two answers.
    QVERIFY(sim.start({ QStringLiteral("--close-after"), QStringLiteral("2") }));
    Link link;
    QVERIFY(link.open(QStringLiteral("tcp"), sim.tcpPort()));
    auto *socket = static_cast<QTcpSocket *>(link.device());

    // All four frames go in one write. The first gets no answer and does not count, so the close
    // follows the second worked frame and the third worked frame is never answered.
    link.send(request("01ff#A") + WorkedRequest + WorkedRequest + WorkedRequest);
    QCOMPARE(link.receive(2 * WorkedAnswer.size()).join(), WorkedAnswer + WorkedAnswer);
    // The simulator closes its side, and the socket falls to unconnected once the close is seen.
    QTRY_COMPARE(socket->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(link.pending(), QByteArray());
    // Three frames are logged; the fourth, though sent in the same write, is not.
    QCOMPARE(sim.commands().size(), 3);

    // The next connection starts counting anew.
    Link next;
    QVERIFY(next.open(QStringLiteral("tcp"), sim.tcpPort()));
    next.send(WorkedRequest);
    QCOMPARE(next.receive(WorkedAnswer.size()).join(), WorkedAnswer);
}

void tst_Kx9Sim::udpCloseAfter()
{
    Kx9SimProcess sim;
    // Only UDP runs, so once its socket is closed no endpoint answers, yet the process must keep
    // running.
    QVERIFY(sim.start({ QStringLiteral("--no-tcp"), QStringLiteral("--close-after"), QStringLiteral("2") }));
    Link link;
    QVERIFY(link.open(QStringLiteral("udp"), sim.udpPort()));

    // A frame that awaits no answer does not count.
    for (const QByteArray &frame : { request("01ff#A"), WorkedRequest, WorkedRequest, WorkedRequest })
        link.send(frame);
    QCOMPARE(link.receive(2 * WorkedAnswer.size()).join(), WorkedAnswer + WorkedAnswer);
    QTRY_VERIFY(sim.output().contains(QStringLiteral("kx9sim: udp socket closed after 2 answers")));
    QVERIFY(sim.isRunning());
    // The port is free again: nothing of the simulator listens on it any more.
    QUdpSocket other;
    // DontShareAddress makes bind fail while any socket still holds the port, so success shows the
    // simulator released it.
    QVERIFY2(other.bind(QHostAddress(QHostAddress::LocalHost), sim.udpPort(), QAbstractSocket::DontShareAddress),
             qPrintable(other.errorString()));
    QCOMPARE(link.pending(), QByteArray());
}

void tst_Kx9Sim::singleClient()
{
    Kx9SimProcess sim;
    // With --single-client, a second TCP connection is reset while another one is open.
    QVERIFY(sim.start({ QStringLiteral("--single-client") }));
    auto first = std::make_unique<Link>();
    QVERIFY(first->open(QStringLiteral("tcp"), sim.tcpPort()));
    first->send(WorkedRequest);
    QCOMPARE(first->receive(WorkedAnswer.size()).join(), WorkedAnswer);

    // The system completes the handshake and the simulator resets the connection then: the
    // client sees it refused while connecting, or closed right after.
    Link second;
    // The result goes unchecked: the connect may fail outright or succeed just before the reset.
    second.open(QStringLiteral("tcp"), sim.tcpPort());
    auto *refused = static_cast<QTcpSocket *>(second.device());
    QTRY_COMPARE(refused->state(), QAbstractSocket::UnconnectedState);
    QTRY_VERIFY(sim.output().contains(QStringLiteral("kx9sim: tcp connection reset: another client is connected")));
    // The first connection still works after the second was turned away.
    first->send(WorkedRequest);
    QCOMPARE(first->receive(WorkedAnswer.size()).join(), WorkedAnswer);

    // A client that has closed makes room at once, also while its close still waits to be read.
    first.reset();
    // first was destroyed just above, which closed its socket.
    Link third;
    QVERIFY(third.open(QStringLiteral("tcp"), sim.tcpPort()));
    third.send(WorkedRequest);
    QCOMPARE(third.receive(WorkedAnswer.size()).join(), WorkedAnswer);
    // Three worked frames are logged, two from first and one from third; the turned-away
    // connection sent nothing.
    QCOMPARE(sim.commands().size(), 3);
}

void tst_Kx9Sim::help_data()
{
    QTest::addColumn<QString>("argument");
    // Texts of the output with its white space folded, as the parser wraps the lines.
    QTest::addColumn<QStringList>("texts");
    // Whether the one text is the whole output.
    QTest::addColumn<bool>("whole");

    const auto texts = [](std::initializer_list<const char *> list) {
        QStringList result;
        for (const char *text : list)
            result << QString::fromUtf8(text);
        return result;
    };
    const QString help = QStringLiteral("--help");
    // Each option must appear together with its value name.
    QTest::newRow("options") << help
                             << texts({ "-v, --version", "--tcp-port <N>", "--udp-port <N>", "--no-tcp", "--no-udp",
                                        "--serial <PATH>", "--baud <N>", "--log <FILE>", "--status <C>",
                                        "--fault <MODE>", "--delay <MS>", "--close-after <N>", "--single-client",
                                        "--seed <N>" })
                             << false;
    QTest::newRow("default ports") << help
                                   << texts({ "--tcp-port <N> TCP port on 127.0.0.1 (default 5000; 0: any free port).",
                                              "--udp-port <N> UDP port on 127.0.0.1 (default 5000; 0: any free "
                                              "port)." })
                                   << false;
    QTest::newRow("healthy answer")
        << help
        << texts({ "--status <C> Status byte of the answers (default 0, the status of a healthy answer: the command "
                   "was carried out; any other byte tells that it failed).",
                   "Without --fault, every request that awaits an answer (type '!') gets a healthy answer: its "
                   "address, sub-address and command byte with the status byte 0." })
        << false;
    QTest::newRow("fault modes")
        << help
        << texts({ "Fault modes of --fault: silent never answers second answers only every second request of a TCP "
                   "connection, UDP peer or serial line (the 2nd, the 4th, ...); the others get no answer split "
                   "writes each answer one byte at a time (UDP: one datagram per byte) preamble sends garbage "
                   "without STX before each answer badsum answers with a wrong checksum flood sends 600 bytes "
                   "without STX instead of each answer random draws for each request, from --seed: mostly a "
                   "healthy answer, else status 1, silent, split, preamble or badsum" })
        << false;
    // The version output is the program name followed by QUVRA_VERSION, and nothing else.
    QTest::newRow("version") << QStringLiteral("--version") << QStringList { QStringLiteral("kx9sim " QUVRA_VERSION) }
                             << true;
}

void tst_Kx9Sim::help()
{
    QFETCH(QString, argument);
    QFETCH(QStringList, texts);
    QFETCH(bool, whole);

    // Starts at -1, so a run that never sets it cannot pass as exit code 0.
    int exitCode = -1;
    QByteArray errorOutput;
    QByteArray output;
    QVERIFY(runToExit({ argument }, exitCode, errorOutput, &output));
    QCOMPARE(exitCode, 0);
    QCOMPARE(errorOutput, QByteArray());
    // simplified() trims the text and folds every run of white space to one space, so wrapped
    // lines compare as one text.
    const QString folded = QString::fromLocal8Bit(output).simplified();
    if (whole)
        QCOMPARE(folded, texts.constFirst());
    for (const QString &text : qAsConst(texts))
        QVERIFY2(folded.contains(text), qPrintable(text));
}

void tst_Kx9Sim::badCommandLine_data()
{
    QTest::addColumn<QStringList>("args");
    // Each row expects exit code 2 and its message as a substring of standard error; for bad
    // values only the option name is required.
    QTest::addColumn<QString>("message");

    const auto args = [](const char *text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
    QTest::newRow("unknown option") << args("--colour") << QStringLiteral("Unknown option 'colour'");
    QTest::newRow("missing value") << args("--tcp-port") << QStringLiteral("Missing value after '--tcp-port'");
    QTest::newRow("port not a number") << args("--tcp-port five") << QStringLiteral("--tcp-port");
    QTest::newRow("port too large") << args("--udp-port 65536") << QStringLiteral("--udp-port");
    QTest::newRow("negative baud") << args("--baud -1") << QStringLiteral("--baud");
    QTest::newRow("negative delay") << args("--delay -5") << QStringLiteral("--delay");
    QTest::newRow("close after 0") << args("--close-after 0") << QStringLiteral("--close-after");
    QTest::newRow("status of two characters") << args("--status 10") << QStringLiteral("--status");
    QTest::newRow("unknown fault") << args("--fault slow") << QStringLiteral("--fault");
    // 4294967296 is 2^32, one more than a 32-bit seed can hold.
    QTest::newRow("seed too large") << args("--fault random --seed 4294967296") << QStringLiteral("--seed");
    QTest::newRow("argument") << args("5000") << QStringLiteral("Unexpected argument '5000'");
    QTest::newRow("nothing to answer on")
        << args("--no-tcp --no-udp")
        << QStringLiteral("kx9sim: Nothing to answer on: with --no-tcp and --no-udp, --serial is needed.");
    // A missing serial device ends the run with an error that names the path.
    QTest::newRow("serial device missing") << args("--no-tcp --no-udp --serial /nonexistent/tty")
                                           << QStringLiteral("/nonexistent/tty");
    // Free ports, so that the log error ends the run rather than a busy port.
    QTest::newRow("log folder missing") << args("--tcp-port 0 --udp-port 0 --log /nonexistent/log")
                                        << QStringLiteral("/nonexistent/log");
    // An empty value cannot be written in the space-separated form above. Free ports, so that a
    // simulator that took these would not meet another one while it runs until the test gives up.
    const QStringList freePorts { QStringLiteral("--tcp-port"), QStringLiteral("0"), QStringLiteral("--udp-port"),
                                  QStringLiteral("0") };
    // The empty argument reaches the program as its own argv entry, which the QStringList keeps.
    QTest::newRow("empty status") << freePorts + QStringList { QStringLiteral("--status"), QString() }
                                  << QStringLiteral("Bad value '' for --status");
    QTest::newRow("empty log") << freePorts + QStringList { QStringLiteral("--log"), QString() }
                               << QStringLiteral("Empty path for --log.");
}

void tst_Kx9Sim::badCommandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);

    int exitCode = -1;
    QByteArray errorOutput;
    QVERIFY(runToExit(args, exitCode, errorOutput));
    QCOMPARE(exitCode, 2);
    QVERIFY2(QString::fromLocal8Bit(errorOutput).contains(message), errorOutput.constData());
}

void tst_Kx9Sim::portInUse_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("tcp") << QStringLiteral("tcp");
    QTest::newRow("udp") << QStringLiteral("udp");
}

void tst_Kx9Sim::portInUse()
{
    QFETCH(QString, transport);

    // Holds the port with a server or a bound socket of the test process while the simulator tries
    // to take it.
    QTcpServer server;
    QUdpSocket socket;
    QStringList args;
    if (transport == QLatin1String("tcp")) {
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // The other transport is turned off, so only the busy port decides the outcome.
        args << QStringLiteral("--tcp-port") << QString::number(server.serverPort()) << QStringLiteral("--no-udp");
    } else {
        QVERIFY(socket.bind(QHostAddress(QHostAddress::LocalHost), 0));
        args << QStringLiteral("--udp-port") << QString::number(socket.localPort()) << QStringLiteral("--no-tcp");
    }

    int exitCode = -1;
    QByteArray errorOutput;
    QVERIFY(runToExit(args, exitCode, errorOutput));
    QCOMPARE(exitCode, 2);
    // The message must say the port is already in use.
    QVERIFY2(errorOutput.contains("already in use"), errorOutput.constData());
}

void tst_Kx9Sim::stopsOnSignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void tst_Kx9Sim::stopsOnSignal()
{
    QFETCH(int, signalNumber);
    // The simulator leaves a signal ignored that its starter ignores, as a shell's background job
    // has SIGINT: it starts here with the default action, as from a terminal, whatever the test
    // runner left this process.
    ::signal(signalNumber, SIG_DFL);

    Kx9SimProcess sim;
    // A 60-second delay keeps the answer pending when the signal arrives.
    QVERIFY(sim.start({ QStringLiteral("--delay"), QStringLiteral("60000") }));
    Link link;
    QVERIFY(link.open(QStringLiteral("tcp"), sim.tcpPort()));
    link.send(WorkedRequest);
    // Once the frame is logged, the simulator has read it and is holding the delayed answer.
    QTRY_COMPARE(sim.commands().size(), 1);

    // An open connection with an answer still waiting does not hold up the stop.
    QCOMPARE(::kill(pid_t(sim.processId()), signalNumber), 0);
    // The stop must be a normal exit with code 0 and nothing on standard error, not death by the
    // signal.
    QTRY_VERIFY(!sim.isRunning());
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    QCOMPARE(sim.errorOutput(), QString());
}

void tst_Kx9Sim::jsonLog()
{
    // Checks every field of a logged register write, then selected fields of a '#' datagram and of
    // an invalid frame.
    Kx9SimProcess sim;
    QVERIFY(sim.start());
    Link tcp;
    QVERIFY(tcp.open(QStringLiteral("tcp"), sim.tcpPort()));
    Link udp;
    QVERIFY(udp.open(QStringLiteral("udp"), sim.udpPort()));

    tcp.send(request("2affL!001802"));
    QCOMPARE(tcp.receive(11).join(), answerTo("2affL"));
    // A '#' datagram whose data has a tab, a byte above 127 and a quote, to check how data is
    // escaped in JSON.
    udp.send(request(QByteArrayLiteral("01ffG#31\t\xe9\"")));
    // Checksum "00" is wrong for "01ffH!", which needs "96".
    tcp.send(QByteArrayLiteral("\x02" "01ffH!\x03" "00\r"));
    QTRY_COMPARE(sim.commands().size(), 3);
    QList<QJsonObject> commands = sim.commands();

    // raw is the hex of the frame from STX to CR, since mid(3) drops the preamble. hex is the hex
    // of the data alone, and 0x2a is logged as 42.
    const QJsonObject registerWrite {
        { QStringLiteral("transport"), QStringLiteral("tcp") }, { QStringLiteral("address"), 42 },
        { QStringLiteral("subAddress"), 255 }, { QStringLiteral("command"), QStringLiteral("L") },
        { QStringLiteral("type"), QStringLiteral("!") }, { QStringLiteral("data"), QStringLiteral("001802") },
        { QStringLiteral("hex"), QStringLiteral("303031383032") }, { QStringLiteral("answered"), true },
        { QStringLiteral("valid"), true },
        { QStringLiteral("raw"), QString::fromLatin1(request("2affL!001802").mid(3).toHex()) },
    };
    QCOMPARE(commands.at(0), registerWrite);

    QCOMPARE(commands.at(1).value(QLatin1String("transport")).toString(), QStringLiteral("udp"));
    QCOMPARE(commands.at(1).value(QLatin1String("type")).toString(), QStringLiteral("#"));
    // Data bytes are read as Latin-1, so 0xe9 shows as é while hex keeps the byte.
    QCOMPARE(commands.at(1).value(QLatin1String("data")).toString(), QStringLiteral("31\t\u00e9\""));
    QCOMPARE(commands.at(1).value(QLatin1String("hex")).toString(), QStringLiteral("333109e922"));
    QCOMPARE(commands.at(1).value(QLatin1String("answered")).toBool(), false);

    // An invalid frame is still logged with what could be parsed, here its command, together with
    // its error.
    QCOMPARE(commands.at(2).value(QLatin1String("valid")).toBool(), false);
    QCOMPARE(commands.at(2).value(QLatin1String("answered")).toBool(), false);
    QCOMPARE(commands.at(2).value(QLatin1String("command")).toString(), QStringLiteral("H"));
    QCOMPARE(commands.at(2).value(QLatin1String("error")).toString(), QStringLiteral("wrong checksum"));

    // clearLog empties the log that commands() reads, so later frames are counted from zero.
    sim.clearLog();
    QCOMPARE(sim.commands().size(), 0);
    tcp.send(WorkedRequest);
    QCOMPARE(tcp.receive(WorkedAnswer.size()).join(), WorkedAnswer);
    QTRY_COMPARE(sim.commands().size(), 1);
    QCOMPARE(sim.commands().constFirst().value(QLatin1String("command")).toString(), QStringLiteral("H"));
}

void tst_Kx9Sim::unparsableFrames_data()
{
    QTest::addColumn<QString>("transport");
    // Sent just before the worked frame: on TCP in the same write, on UDP as a datagram of its own.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // The frame's bytes as both logs give them.
    QTest::addColumn<QByteArray>("raw");

    const QByteArray wrongSum = QByteArrayLiteral("\x02" "01ffH!\x03" "00\r");
    QByteArray withoutCr = WorkedRequest;
    withoutCr.chop(1);
    const QString tcp = QStringLiteral("tcp");
    const QString udp = QStringLiteral("udp");
    QTest::newRow("tcp: wrong checksum") << tcp << wrongSum << QStringLiteral("wrong checksum") << wrongSum;
    QTest::newRow("tcp: upper-case address")
        << tcp << request("01FFH!") << QStringLiteral("sub-address is not two lower-case hex digits")
        << request("01FFH!").mid(3);
    // A stream frame runs to the next STX, which the worked frame's preamble comes before.
    QTest::newRow("tcp: frame cut short") << tcp << QByteArrayLiteral("\xff\xff\xff\x02" "01")
                                          << QStringLiteral("no ETX before the next STX")
                                          << QByteArrayLiteral("\x02" "01\xff\xff\xff");
    // Without CR the frame runs to the next STX, so its raw bytes end with the worked frame's
    // preamble.
    QTest::newRow("tcp: no CR before the next STX") << tcp << withoutCr << QStringLiteral("no CR before the next STX")
                                                    << withoutCr.mid(3) + "\xff\xff\xff";
    QTest::newRow("udp: wrong checksum") << udp << wrongSum << QStringLiteral("wrong checksum") << wrongSum;
    // Bytes with no STX at all make one invalid frame on UDP.
    QTest::newRow("udp: no STX") << udp << QByteArrayLiteral("junk\r\n") << QStringLiteral("no STX")
                                 << QByteArrayLiteral("junk\r\n");
    // On UDP, raw is the whole datagram, preamble and trailing byte included, unlike stream
    // frames, which start at STX.
    QTest::newRow("udp: bytes after CR") << udp << WorkedRequest + 'x' << QStringLiteral("bytes after CR")
                                         << WorkedRequest + 'x';
}

void tst_Kx9Sim::unparsableFrames()
{
    QFETCH(QString, transport);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFETCH(QByteArray, raw);

    Kx9SimProcess sim;
    QVERIFY(sim.start());
    Link link;
    const bool udp = transport == QLatin1String("udp");
    QVERIFY(link.open(transport, udp ? sim.udpPort() : sim.tcpPort()));
    // UDP sends the bad bytes as a datagram of their own. TCP puts them and the worked frame in
    // one write, so the simulator's reader has to separate them.
    if (udp) {
        link.send(bytes);
        link.send(WorkedRequest);
    } else {
        link.send(bytes + WorkedRequest);
    }
    // Only the worked frame is answered.
    QCOMPARE(link.receive(WorkedAnswer.size()).join(), WorkedAnswer);
    QTRY_COMPARE(sim.commands().size(), 2);

    const QJsonObject logged = sim.commands().constFirst();
    QCOMPARE(logged.value(QLatin1String("transport")).toString(), transport);
    QCOMPARE(logged.value(QLatin1String("valid")).toBool(), false);
    QCOMPARE(logged.value(QLatin1String("answered")).toBool(), false);
    QCOMPARE(logged.value(QLatin1String("error")).toString(), error);
    QCOMPARE(logged.value(QLatin1String("raw")).toString(), QString::fromLatin1(raw.toHex()));
    // The invalid frame's line gives its error and its bytes as spaced hex; the worked frame's
    // line follows.
    QCOMPARE(frameLines(sim),
             QStringList({ QStringLiteral("invalid frame (%1): %2").arg(error, QString::fromLatin1(raw.toHex(' '))),
                           QStringLiteral("H end of batch") }));
    QVERIFY(link.pending().isEmpty());
}

void tst_Kx9Sim::readableLines()
{
    Kx9SimProcess sim;
    QVERIFY(sim.start());
    Link link;
    QVERIFY(link.open(QStringLiteral("tcp"), sim.tcpPort()));

    // Seven requests in one write, one for each command kind that has a readable line.
    const QByteArrayList bodies { "01ffG!3192\t3295\t3398\t3007\t\t\t\t", "01ffL!001802", "01ffL!001094",
                                  "01ffC!09071402050324", "01ffM!1201", "01ffK!234508", "01ffH!" };
    QByteArray frames;
    for (const QByteArray &body : bodies)
        frames += request(body);
    link.send(frames);
    // Every answer is 11 bytes, so seven answers make 77.
    QCOMPARE(link.receive(int(bodies.size()) * 11).join().size(), int(bodies.size()) * 11);

    // Standard output starts with the listening lines and ready, then one line per frame, in
    // order.
    const QStringList expected {
        QStringLiteral("kx9sim: tcp 127.0.0.1:%1").arg(sim.tcpPort()),
        QStringLiteral("kx9sim: udp 127.0.0.1:%1").arg(sim.udpPort()),
        QStringLiteral("kx9sim: ready"),
        QStringLiteral("G prices 3192|3295|3398|3007||||"),
        QStringLiteral("L 0018 fuel type of line 1 = 2 (Бензин АИ-92)"),
        QStringLiteral("L 0010 mode = 0x94 (brightness 0x80 fixed level, date shown, time shown)"),
        QStringLiteral("C clock 2024-03-05 14:07:09 weekday 2"),
        QStringLiteral("M blink line 2 period 12"),
        QStringLiteral("K panel 2345 function 8"),
        QStringLiteral("H end of batch"),
    };
    QTRY_COMPARE(sim.output().split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
}

void tst_Kx9Sim::serialLine_data()
{
    QTest::addColumn<int>("baud");
    QTest::newRow("memory speed") << 0;
    QTest::newRow("9600 baud") << 9600;
}

void tst_Kx9Sim::serialLine()
{
    QFETCH(int, baud);

    // SocatPair supplies two connected pty ends: one for the simulator and one that the test
    // opens.
    SocatPair pair;
    QVERIFY(pair.start());
    Kx9SimProcess sim;
    // Serial only: with TCP and UDP off, the pty is the only line. Baud 0 sends answers without
    // pacing.
    QVERIFY(sim.start({ QStringLiteral("--no-tcp"), QStringLiteral("--no-udp"), QStringLiteral("--serial"),
                        pair.simulatorEnd(), QStringLiteral("--baud"), QString::number(baud) }));
    // The startup output must name the serial end the simulator opened.
    QVERIFY(sim.output().contains(QStringLiteral("kx9sim: serial ") + pair.simulatorEnd()));
    Link link;
    QVERIFY(link.open(QStringLiteral("serial"), 0, pair.programEnd()));

    QElapsedTimer clock;
    clock.start();
    link.send(WorkedRequest);
    QByteArray received;
    qint64 firstByteNs = -1;
    // Reads one byte at a time and notes when the first data arrived, for the timing bounds below.
    while (received.size() < WorkedAnswer.size() && clock.elapsed() < ReadTimeoutMs) {
        received += link.receive(1).join();
        if (firstByteNs < 0)
            firstByteNs = clock.nsecsElapsed();
    }
    const qint64 lastByteNs = clock.nsecsElapsed();
    QCOMPARE(received, WorkedAnswer);
    QTRY_COMPARE(sim.commands().size(), 1);
    QCOMPARE(sim.commands().constFirst().value(QLatin1String("transport")).toString(), QStringLiteral("serial"));

    if (baud > 0) {
        // 8N1: ten bits a byte. The first byte cannot arrive before the request's 14 bytes and
        // itself have crossed the line, the last not before all 11 bytes of the answer have.
        // Only lower bounds: a busy machine makes everything later, never earlier.
        const qint64 byteNs = 10 * qint64(1000000000) / baud;
        const QString times = QStringLiteral("first byte %1 us, last %2 us").arg(firstByteNs / 1000).arg(lastByteNs / 1000);
        // At 9600 baud a byte takes 1041666 ns, so 15 bytes take about 15.6 ms and 25 bytes about
        // 26 ms.
        QVERIFY2(firstByteNs >= 15 * byteNs, qPrintable(times));
        QVERIFY2(lastByteNs >= 25 * byteNs, qPrintable(times));
    }
}

void tst_Kx9Sim::serialCloseAfter()
{
    SocatPair pair;
    QVERIFY(pair.start());
    Kx9SimProcess sim;
    QVERIFY(sim.start({ QStringLiteral("--no-tcp"), QStringLiteral("--no-udp"), QStringLiteral("--serial"),
                        pair.simulatorEnd(), QStringLiteral("--close-after"), QStringLiteral("1") }));
    Link link;
    QVERIFY(link.open(QStringLiteral("serial"), 0, pair.programEnd()));

    // With --close-after 1 there is one answer, then the serial line is closed while the process
    // keeps running.
    link.send(WorkedRequest);
    QCOMPARE(link.receive(WorkedAnswer.size()).join(), WorkedAnswer);
    QTRY_VERIFY(sim.output().contains(QStringLiteral("kx9sim: serial %1 closed after 1 answers").arg(pair.simulatorEnd())));
    QVERIFY(sim.isRunning());
}

void tst_Kx9Sim::serialLineVanishes()
{
    SocatPair pair;
    QVERIFY(pair.start());
    Kx9SimProcess sim;
    QVERIFY(sim.start({ QStringLiteral("--no-udp"), QStringLiteral("--serial"), pair.simulatorEnd() }));

    // Stopping socat removes the pty under the simulator, which must then close that line on
    // error.
    pair.stop();
    QTRY_VERIFY(sim.output().contains(QStringLiteral("kx9sim: serial %1 closed on error").arg(pair.simulatorEnd())));
    // The other endpoints go on.
    Link link;
    // TCP is still on, since only UDP was turned off.
    QVERIFY(link.open(QStringLiteral("tcp"), sim.tcpPort()));
    link.send(WorkedRequest);
    QCOMPARE(link.receive(WorkedAnswer.size()).join(), WorkedAnswer);
}

// Runs the test class without a GUI application; the moc output included after this supplies its
// meta-object code.
QTEST_GUILESS_MAIN(tst_Kx9Sim)
#include "tst_kx9sim.moc"
