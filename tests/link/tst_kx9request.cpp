/*
 * Tests the frame codec of CKx9Request and the execution of CKx9SimpleRequest and its
 * CAbstractRequest base over TCP, UDP, serial ports and in-memory devices. Each test builds a
 * request through makeRequest, passes a device to execute, then plays the controller at the far
 * end with the socket pairs or ScriptedPeer. It then watches the done signal, the state and state
 * text, what reached the peer, and the debug lines the request logs and MessageCapture records.
 * acceptAnswer logs once per examination, so those lines show when the request has looked at input
 * and what it made of it. The timing tests take elapsed times against the read timeout and repeat
 * limit to check when frames are retransmitted and when a request gives up.
 */
#include "CKx9Manager.h"
#include "MessageCapture.h"
#include "SocatPair.h"
#include "SocketPair.h"
#include "ShortWriteDevice.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QPair>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

namespace {

// Rows and expectations are written as hex text and turned into bytes here; comparisons go back
// through toHex so that a failure prints readable digits.
QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

// The worked example: address 1, command 'H', no data.
const char *const HRequest = "ffffff02303166664821033936" "0d";
// The reply that completes HRequest. It is 11 bytes long, as the "11 ..." debug line in debugLines
// shows, while HRequest is 14 bytes and is what peerRead(14) and the 14-byte datagram checks
// expect.
const char *const HAnswer = "023031666648300361350d";

// The fourth argument goes into the status field, which makeFrame reads as the frame type: the
// rows pass '!' for a request that expects an answer and '#' for one that does not.
CKx9Header header(int address, int subAddress, int command, int type)
{
    CKx9Header result;
    result.address = address;
    result.subAddress = subAddress;
    result.command = command;
    result.status = type;
    return result;
}

// Exposes the protected state operations of the base class.
class ProbeRequest : public CAbstractRequest
{
public:
    // stateTexts, setStateSignals and progressBounds use this class only to reach the state, text
    // and progress logic; none of them executes it.
    explicit ProbeRequest(QObject *parent = nullptr) : CAbstractRequest(parent) {}
    using CAbstractRequest::finish;
    using CAbstractRequest::setProgressRange;
    using CAbstractRequest::setProgressValue;
    using CAbstractRequest::setState;

protected:
    // A ProbeRequest is never executed in this file, so this write and the accept-everything check
    // are not reached by the tests.
    bool start() override { return writeRequest(QByteArrayLiteral("probe")); }
    bool acceptAnswer(const QByteArray &) override { return true; }
};

// Address 1, command 'H' and empty data make execute send exactly HRequest. The default timeout of
// 5000 ms is long enough that no test relying on it sees a retransmission while it waits. The
// parent owns the request, so it is deleted together with the test's owner object.
CKx9SimpleRequest *makeRequest(QObject *parent, int timeoutMs = 5000, int repeatLimit = 2)
{
    auto *request = new CKx9SimpleRequest('H', QByteArray(), parent);
    request->setAddress(1);
    request->setReadTimeout(timeoutMs);
    request->setRepeatLimit(repeatLimit);
    return request;
}

// acceptAnswer logs this line each time it examines buffered input, so a rising count tells a test
// that the request has seen what was sent.
int acceptCount(const MessageCapture &capture)
{
    return capture.count(QStringLiteral("CKx9Request::acceptAnswer"));
}

// A request waiting for its answer on a UDP socket connected to the peer, which has its frame.
struct DatagramWait
{
    // The members are built in declaration order, so owner exists before makeRequest gives it the
    // request, and the request exists before the spy attaches to its done signal.
    DatagramWait()
        : request(makeRequest(&owner))
        , done(request, &CAbstractRequest::done)
    {
    }

    // Succeeds only when the sockets are ready, execute accepts the device, and the peer has
    // received a single datagram of HRequest's 14 bytes.
    bool start() { return pair.isValid() && request->execute(&pair.program) && pair.peerReceive().size() == 14; }

    // The owner deletes the request when it is destroyed; it is the last member to be destroyed.
    QObject owner;
    UdpPair pair;
    // Constructed before the request executes, so it records every debug line the request logs.
    MessageCapture capture;
    CKx9SimpleRequest *request;
    QSignalSpy done;
};

// While it exists, the socket's next datagram read fails as when an ICMP refusal comes between the
// question for the pending size and the read: at the line "datagram received", logged in between,
// the socket sends to its peer's port, which must be closed, and waits until the refusal is there.
class RefusalBeforeRead
{
public:
    // A QtMessageHandler is a plain function pointer with no context, so the descriptor and flag
    // live in statics; only one instance can be in use at a time.
    explicit RefusalBeforeRead(QUdpSocket &socket)
    {
        s_descriptor = int(socket.socketDescriptor());
        s_refused = false;
        // The previous handler is kept so the handler can forward every message to it, and the
        // destructor can put it back.
        s_previous = qInstallMessageHandler(handler);
    }
    ~RefusalBeforeRead() { qInstallMessageHandler(s_previous); }

    // Copying is forbidden so that exactly one destructor restores the previous handler.
    RefusalBeforeRead(const RefusalBeforeRead &) = delete;
    RefusalBeforeRead &operator=(const RefusalBeforeRead &) = delete;

    static bool refused() { return s_refused; }

private:
    // Forwarding comes first, so a MessageCapture installed earlier still records the line that
    // triggers the refusal.
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        s_previous(type, context, text);
        // Only the first "datagram received" line acts; once s_refused is set, later reads go
        // through untouched.
        if (s_refused || text != QLatin1String("datagram received"))
            return;
        // With no requested events, poll still reports an error condition in revents. A return of
        // 1 therefore means the refusal is pending on the socket, and the next read will fail on
        // it.
        pollfd error = {s_descriptor, 0, 0};
        // The single byte goes to the connected peer, whose socket the test has already closed, so
        // the local stack answers with an ICMP refusal. Both the send and a poll within 5000 ms
        // must succeed for the refusal to count.
        s_refused = ::send(s_descriptor, "?", 1, 0) == 1 && ::poll(&error, 1, 5000) == 1;
    }

    static inline int s_descriptor = -1;
    static inline bool s_refused = false;
    static inline QtMessageHandler s_previous = nullptr;
};

// An open device that takes every write whole and notes when it came; nothing to read.
class TimedWriteDevice : public QIODevice
{
public:
    // It is opened at construction because execute rejects devices that are not open;
    // executeWithoutUsableDevice checks this with a closed QBuffer.
    TimedWriteDevice()
    {
        open(QIODevice::ReadWrite);
        // Write times are measured from construction, so only the gaps between them mean anything.
        m_clock.start();
    }

    QList<qint64> writeTimesNs() const { return m_writeTimes; }

protected:
    qint64 readData(char *, qint64) override { return 0; }
    // Reporting the full size means no write is ever short, so the request never fails on a write
    // and sends all its repeats.
    qint64 writeData(const char *, qint64 size) override
    {
        m_writeTimes.append(m_clock.nsecsElapsed());
        return size;
    }

private:
    QElapsedTimer m_clock;
    QList<qint64> m_writeTimes;
};

// What a peer sends, in milliseconds after the first frame reached it.
using Pieces = QList<QPair<int, QByteArray>>;

// The far end of a TCP or UDP pair as a controller that never answers by itself: it counts the
// request's frames and, from the first one on, sends what it is told to.
class ScriptedPeer : public QObject
{
public:
    // Both pairs are constructed whatever the mode; isValid and program only look at the one
    // selected.
    explicit ScriptedPeer(bool datagrams) : m_datagrams(datagrams) {}

    bool isValid() const { return m_datagrams ? m_udp.isValid() : m_tcp.isValid(); }
    // The static_cast gives both branches of the conditional the common type QIODevice *.
    QIODevice *program() { return m_datagrams ? static_cast<QIODevice *>(&m_udp.program) : &m_tcp.program; }

    // The frames that have reached the peer so far.
    int frames()
    {
        // TCP has no message boundaries, so frames are counted as complete 14-byte units of
        // everything received so far. For example, 20 bytes count as one frame.
        if (!m_datagrams) {
            m_tcpInput += m_tcp.peer->readAll();
            return m_tcpInput.size() / 14;
        }
        // Each datagram counts as a frame whatever its size, and it is consumed so it is not
        // counted twice.
        while (m_udp.peer.hasPendingDatagrams()) {
            m_udp.peer.receiveDatagram();
            ++m_datagramFrames;
        }
        return m_datagramFrames;
    }

    // Each piece is scheduled relative to the moment of this call. Tests call it once the first
    // frame has arrived, which makes the offsets the times after that frame.
    void play(const Pieces &pieces)
    {
        for (const QPair<int, QByteArray> &piece : pieces)
            QTimer::singleShot(piece.first, this, [this, piece] { send(piece.second); });
    }

    // The timer is a child of the peer and keeps sending until the peer is destroyed at the end of
    // the test.
    void repeat(const QByteArray &bytes, int intervalMs)
    {
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, bytes] { send(bytes); });
        timer->start(intervalMs);
    }

private:
    void send(const QByteArray &bytes)
    {
        if (m_datagrams)
            m_udp.peerSend(bytes);
        else
            m_tcp.peer->write(bytes);
    }

    bool m_datagrams;
    TcpPair m_tcp;
    UdpPair m_udp;
    QByteArray m_tcpInput;
    int m_datagramFrames = 0;
};

// A row each for a stream and for datagrams.
void addTransportRows()
{
    // Each test fed by this function reads the bool "datagrams": false chooses a TCP pair and true
    // a UDP pair.
    QTest::addColumn<bool>("datagrams");
    QTest::newRow("tcp") << false;
    QTest::newRow("udp") << true;
}

} // namespace

// Registers the list type so that QTest::addColumn<Pieces> and QFETCH can store and return it.
Q_DECLARE_METATYPE(Pieces)

class tst_Kx9Request : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs private slots in the order they are declared, and each *_data slot supplies the
    // rows for the slot of the same name without that suffix. These first four check encoding and
    // decoding without any device.
    void makeFrame_data();
    void makeFrame();
    void parseAnswer_data();
    void parseAnswer();

    // Answers delivered over a live stream or datagram socket, examined by a running request.
    void streamAnswer_data();
    void streamAnswer();
    void datagramAnswer_data();
    void datagramAnswer();

    // Retransmission, input limits and how datagrams are read.
    void retransmitsOnTimeout();
    void repeatLimitBelowOneSendsOnce_data();
    void repeatLimitBelowOneSendsOnce();
    void streamInputLimit();
    void streamInputLimitSpendsBudget();
    void twoPendingDatagrams();
    void burstOfDatagramsLeavesTheLoopBetween();
    void datagramEndingRequestStopsReading();
    void refusedDatagramStillTimesOut();
    void refusedDatagramReadOffersNothing();

    // Device handling, cancellation and what happens when the device goes away.
    void executeWithoutUsableDevice();
    void shortWriteFails();
    void requestWithoutAnswer();
    void executeTakesOverDevice();
    void inputAfterEndIsDiscarded();
    void cancelWhileWaiting_data();
    void cancelWhileWaiting();
    void deviceClosedWhileWaiting();
    void deviceDestroyedWhileWaiting();

    // Debug output, state texts, and the state and progress signals.
    void debugLines();
    void stateTexts_data();
    void stateTexts();
    void setStateSignals();
    void progressBounds();

    // Timing checks, measured against the read timeout and the repeat limit.
    void noAnswerFailsOnTime_data();
    void noAnswerFailsOnTime();
    void retransmissionIsNeverEarly();
    void unusableInputEndsWithinLimit_data();
    void unusableInputEndsWithinLimit();
    void unusableInputKeepsTheAttemptOpen_data();
    void unusableInputKeepsTheAttemptOpen();
    void strayByteDefersRetransmissionByOneTimeout_data();
    void strayByteDefersRetransmissionByOneTimeout();
    void hungUpLineEndsTheWait();
};

void tst_Kx9Request::makeFrame_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("subAddress");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("worked example") << 1 << 255 << int('H') << int('!') << QByteArray() << hex(HRequest);
    QTest::newRow("address 255") << 255 << 255 << int('H') << int('!') << QByteArray()
                                 << hex("ffffff02666666664821033031" "0d");
    // This row expects an address above 255 to be cut down to its low byte rather than rejected.
    QTest::newRow("address 256 is its low byte") << 256 << 255 << int('H') << int('!') << QByteArray()
                                                 << hex("ffffff02303066664821033935" "0d");
    // Type '#' marks a request that expects no answer; requestWithoutAnswer runs such a frame end
    // to end.
    QTest::newRow("no-answer type") << 1 << 255 << int('H') << int('#') << QByteArray()
                                    << hex("ffffff02303166664823033938" "0d");
    QTest::newRow("register write") << 255 << 255 << int('L') << int('!') << QByteArrayLiteral("001802")
                                    << hex("ffffff02666666664c21303031383032033330" "0d");
}

void tst_Kx9Request::makeFrame()
{
    QFETCH(int, address);
    QFETCH(int, subAddress);
    QFETCH(int, command);
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, frame);

    // Comparing the hex forms makes a mismatch show the two frames digit by digit.
    QCOMPARE(CKx9Request::makeFrame(header(address, subAddress, command, type), data).toHex(), frame.toHex());
}

void tst_Kx9Request::parseAnswer_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("data");

    // The header and data columns are only fetched for rows whose parse succeeds.
    QTest::newRow("exact") << hex(HAnswer) << true << 1 << int('H') << int('0') << QByteArray();
    QTest::newRow("upper-case checksum") << hex("02303166664830034135" "0d") << true << 1 << int('H') << int('0')
                                         << QByteArray();
    QTest::newRow("preamble") << hex("ffffff023031666648300361350d") << true << 1 << int('H') << int('0')
                              << QByteArray();
    QTest::newRow("stray ETX and CR before STX") << hex("41030d42023031666648300361350d") << true << 1 << int('H')
                                                 << int('0') << QByteArray();
    QTest::newRow("trailing bytes") << hex("023031666648300361350d02ffff") << true << 1 << int('H') << int('0')
                                    << QByteArray();
    QTest::newRow("other address") << hex("02303766664830036162" "0d") << true << 7 << int('H') << int('0')
                                   << QByteArray();
    QTest::newRow("other command") << hex("02303166665830036235" "0d") << true << 1 << int('X') << int('0')
                                   << QByteArray();
    QTest::newRow("failing status") << hex("02303166664831036136" "0d") << true << 1 << int('H') << int('1')
                                    << QByteArray();
    QTest::newRow("answer data") << hex("02303166664830414203" "3238" "0d") << true << 1 << int('H') << int('0')
                                 << QByteArrayLiteral("AB");
    QTest::newRow("empty checksum, body sum 0") << hex("0230316666488b030d") << true << 1 << int('H') << 0x8b
                                                << QByteArray();
    // In rows that must fail, the address, command, status and data columns are never read,
    // because the test returns after checking the result.
    QTest::newRow("empty checksum, body sum not 0") << hex("02303166664830030d") << false << 0 << 0 << 0
                                                    << QByteArray();
    QTest::newRow("five-byte body") << hex("0230316666480337350d") << false << 0 << 0 << 0 << QByteArray();
    QTest::newRow("wrong checksum") << hex("023031666648300361360d") << false << 0 << 0 << 0 << QByteArray();
    QTest::newRow("no STX") << hex("3031666648300361350d") << false << 0 << 0 << 0 << QByteArray();
    QTest::newRow("ETX missing") << hex("023031666648306135") << false << 0 << 0 << 0 << QByteArray();
    QTest::newRow("CR missing") << hex("02303166664830036135") << false << 0 << 0 << 0 << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << 0 << 0 << 0 << QByteArray();
}

void tst_Kx9Request::parseAnswer()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);

    CKx9Header parsed;
    QByteArray data;
    // Both parsed and data are out-parameters, and they are only checked when the parse succeeds.
    QCOMPARE(CKx9Request::parseAnswer(input, parsed, data), ok);
    if (!ok)
        return;
    QTEST(parsed.address, "address");
    // Every accepted row expects sub-address 255, so it is checked here instead of being a column.
    QCOMPARE(parsed.subAddress, 255);
    QTEST(parsed.command, "command");
    QTEST(parsed.status, "status");
    QTEST(data, "data");
}

// Each chunk is sent once the request has examined the previous one; `result` is the end after
// the last chunk: 4 or 5, or 0 for a request that is still waiting.
void tst_Kx9Request::streamAnswer_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("result");

    using Chunks = QList<QByteArray>;
    QTest::newRow("exact") << Chunks{hex(HAnswer)} << 4;
    QTest::newRow("upper-case checksum") << Chunks{hex("02303166664830034135" "0d")} << 4;
    QTest::newRow("preamble") << Chunks{hex("ffffff"), hex(HAnswer)} << 4;
    QTest::newRow("other address and command") << Chunks{hex("02303766665830036262" "0d")} << 4;
    QTest::newRow("failing status") << Chunks{hex("02303166664831036136" "0d")} << 5;
    QTest::newRow("five-byte body") << Chunks{hex("0230316666480337350d")} << 0;
    QTest::newRow("wrong checksum") << Chunks{hex("023031666648300361360d")} << 0;
    QTest::newRow("ETX arrives later") << Chunks{hex("023031666648"), hex("30"), hex("0361350d")} << 4;
    QTest::newRow("CR arrives later") << Chunks{hex("02303166664830036135"), hex("0d")} << 4;
    QTest::newRow("one byte at a time") << [] {
        Chunks chunks;
        const QByteArray answer = hex(HAnswer);
        for (const char byte : answer)
            chunks.append(QByteArray(1, byte));
        return chunks;
    }() << 4;
}

void tst_Kx9Request::streamAnswer()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, result);

    // A real TCP pair, so the chunks arrive as separate reads exactly as the loop below sends
    // them.
    TcpPair pair;
    QVERIFY(pair.isValid());
    MessageCapture capture;
    QObject owner;
    CKx9SimpleRequest *request = makeRequest(&owner);
    QSignalSpy done(request, &CAbstractRequest::done);

    QVERIFY(request->execute(&pair.program));
    QCOMPARE(request->state(), int(CAbstractRequest::Executing));
    // The request must have written its frame once before any answer is sent.
    QCOMPARE(pair.peerRead(14).toHex(), QByteArray(HRequest));

    int examined = 0;
    for (const QByteArray &chunk : chunks) {
        QVERIFY(done.isEmpty());
        pair.peer->write(chunk);
        // The next chunk is only written once acceptAnswer has logged again. This way each chunk
        // is examined on its own instead of several arriving together in one read.
        QTRY_VERIFY(acceptCount(capture) > examined);
        examined = acceptCount(capture);
    }

    // A result of 0 means the bytes did not end the request, which is still waiting for a valid
    // answer within its 5000 ms timeout.
    if (result == 0) {
        QVERIFY(done.isEmpty());
        QCOMPARE(request->state(), int(CAbstractRequest::Executing));
    } else {
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toInt(), result);
        QCOMPARE(request->state(), result);
    }
    // Whatever the answer, the frame went out once: a failing status is final.
    QCOMPARE(pair.peer->bytesAvailable(), 0);
}

void tst_Kx9Request::datagramAnswer_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("result");

    QTest::newRow("exact") << hex(HAnswer) << 4;
    QTest::newRow("preamble and trailing bytes") << hex("ffffff023031666648300361350d0d") << 4;
    QTest::newRow("failing status") << hex("02303166664831036136" "0d") << 5;
    QTest::newRow("wrong checksum") << hex("023031666648300361360d") << 0;
    QTest::newRow("CR missing") << hex("02303166664830036135") << 0;
}

void tst_Kx9Request::datagramAnswer()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, result);

    UdpPair pair;
    QVERIFY(pair.isValid());
    MessageCapture capture;
    QObject owner;
    CKx9SimpleRequest *request = makeRequest(&owner);
    QSignalSpy done(request, &CAbstractRequest::done);

    QVERIFY(request->execute(&pair.program));
    // The peer must receive the frame before replying, because the UDP answer is sent to the
    // request's bound address.
    QCOMPARE(pair.peerReceive().toHex(), QByteArray(HRequest));
    pair.peerSend(datagram);
    QTRY_COMPARE(acceptCount(capture), 1);
    // Exactly one read per datagram: the read is logged once and the input examined once.
    QCOMPARE(capture.count(QStringLiteral("datagram received")), 1);

    if (result == 0) {
        QVERIFY(done.isEmpty());
        QCOMPARE(request->state(), int(CAbstractRequest::Executing));
    } else {
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toInt(), result);
    }
}

void tst_Kx9Request::retransmitsOnTimeout()
{
    // With two transmissions 150 ms apart, the whole exchange should end around 300 ms.
    const int timeoutMs = 150;
    TcpPair pair;
    QVERIFY(pair.isValid());
    QObject owner;
    CKx9SimpleRequest *request = makeRequest(&owner, timeoutMs, 2);

    QElapsedTimer clock;
    QList<qint64> arrivals;
    QByteArray received;
    qint64 doneAt = -1;
    int result = 0;
    // Each readyRead records its arrival time and consumes the bytes, so arrivals counts the
    // separate deliveries of the frame.
    connect(pair.peer, &QIODevice::readyRead, &owner, [&] {
        arrivals.append(clock.elapsed());
        received += pair.peer->readAll();
    });
    connect(request, &CAbstractRequest::done, &owner, [&](int state) {
        doneAt = clock.elapsed();
        result = state;
    });

    clock.start();
    QVERIFY(request->execute(&pair.program));
    QTRY_VERIFY(doneAt >= 0);
    // A silent peer ends as Failed, and stateText then holds the Failed text.
    QCOMPARE(result, int(CAbstractRequest::Failed));
    QCOMPARE(request->stateText(), QStringLiteral("Ошибка"));
    QCOMPARE(received.toHex(), QByteArray(HRequest).repeated(2));
    QCOMPARE(arrivals.size(), 2);

    // The peer sees the frames through the event loop, a millisecond either way; the sender's own
    // times are in retransmissionIsNeverEarly.
    const qint64 gap = arrivals.at(1) - arrivals.at(0);
    QVERIFY2(gap >= timeoutMs - 2, qPrintable(QString::number(gap)));
    // The request fails only after the second transmission's timeout has also run out: at least 2
    // × 150 = 300 ms.
    QVERIFY2(doneAt >= 2 * timeoutMs, qPrintable(QString::number(doneAt)));
    // No third frame follows within another timeout, so the repeat limit of 2 holds.
    QVERIFY(!pair.peer->waitForReadyRead(timeoutMs));
}

void tst_Kx9Request::repeatLimitBelowOneSendsOnce_data()
{
    QTest::addColumn<int>("repeatLimit");
    QTest::newRow("1") << 1;
    QTest::newRow("0") << 0;
    QTest::newRow("negative") << -3;
}

void tst_Kx9Request::repeatLimitBelowOneSendsOnce()
{
    QFETCH(int, repeatLimit);
    TcpPair pair;
    QVERIFY(pair.isValid());
    QObject owner;
    // Limits of 1, 0 and -3 must all produce a single transmission and a failure after the 50 ms
    // timeout.
    CKx9SimpleRequest *request = makeRequest(&owner, 50, repeatLimit);
    QSignalSpy done(request, &CAbstractRequest::done);

    QVERIFY(request->execute(&pair.program));
    QVERIFY(done.wait(5000));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), int(CAbstractRequest::Failed));
    QCOMPARE(pair.peerRead(14).toHex(), QByteArray(HRequest));
    // The peer must get no second frame within 100 ms, twice the timeout.
    QVERIFY(!pair.peer->waitForReadyRead(100));
}

void tst_Kx9Request::streamInputLimit()
{
    TcpPair pair;
    QVERIFY(pair.isValid());
    MessageCapture capture;
    QObject owner;
    // Long enough that any retransmission seen here comes from the input limit.
    CKx9SimpleRequest *request = makeRequest(&owner, 60000, 2);
    QSignalSpy done(request, &CAbstractRequest::done);
    QVERIFY(request->execute(&pair.program));
    QCOMPARE(pair.peerRead(14).size(), 14);

    // 511 bytes of junk are examined as one block and rejected ("false"), and they stay buffered
    // without triggering a resend.
    pair.peer->write(QByteArray(511, 'x'));
    const QString examined511 =
        QStringLiteral("511 \"%1\" false").arg(QString::fromLatin1(QByteArray(511, 'x').toHex()));
    QTRY_VERIFY(capture.texts().contains(examined511));
    // The peer still has nothing to read, so no frame has been resent yet.
    QCOMPARE(pair.peer->bytesAvailable(), 0);

    // One more byte brings the buffered input to 512 bytes, and the request discards it and sends
    // its frame again.
    pair.peer->write("x");
    QCOMPARE(pair.peerRead(14).toHex(), QByteArray(HRequest));
    QVERIFY(done.isEmpty());

    // The buffer was drained before the frame went out again: a plain answer now completes.
    pair.peer->write(hex(HAnswer));
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), int(CAbstractRequest::Completed));
}

void tst_Kx9Request::streamInputLimitSpendsBudget()
{
    TcpPair pair;
    QVERIFY(pair.isValid());
    QObject owner;
    // With a repeat limit of 1, hitting the input limit uses up the only attempt.
    CKx9SimpleRequest *request = makeRequest(&owner, 60000, 1);
    QSignalSpy done(request, &CAbstractRequest::done);
    QVERIFY(request->execute(&pair.program));
    QCOMPARE(pair.peerRead(14).size(), 14);

    // 600 bytes overrun the limit at once, so the request fails at once instead of resending.
    pair.peer->write(QByteArray(600, 'x'));
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), int(CAbstractRequest::Failed));
    // No second frame follows the failure.
    QVERIFY(!pair.peer->waitForReadyRead(50));
}

void tst_Kx9Request::twoPendingDatagrams()
{
    DatagramWait wait;
    QVERIFY(wait.start());

    wait.pair.peerSend(hex("ffff"));
    wait.pair.peerSend(hex(HAnswer));
    QTRY_COMPARE(wait.done.count(), 1);
    QCOMPARE(wait.done.at(0).at(0).toInt(), int(CAbstractRequest::Completed));

    // The two datagrams are read and examined one by one in arrival order, never joined together.
    // The junk is rejected and the answer then completes the request.
    const QStringList expected{
        QStringLiteral("datagram received"), QStringLiteral("CKx9Request::acceptAnswer"),
        QStringLiteral("2 \"ffff\" false"), QStringLiteral("datagram received"),
        QStringLiteral("CKx9Request::acceptAnswer"),
        QStringLiteral("11 \"%1\" true").arg(QLatin1String(HAnswer))};
    QCOMPARE(wait.capture.texts(), expected);
}

// A burst of datagrams is examined a few at a time, with the event loop running in between, and
// every one of them comes to be examined.
void tst_Kx9Request::burstOfDatagramsLeavesTheLoopBetween()
{
    DatagramWait wait;
    QVERIFY(wait.start());

    // 100 junk datagrams followed by the answer give 101 reads in total.
    const int junk = 100;
    QList<int> examinedAtTicks;
    QTimer tick;
    // A zero-interval timer fires on each pass of the event loop and records how many datagrams
    // had been read by then.
    connect(&tick, &QTimer::timeout, &tick,
            [&] { examinedAtTicks << wait.capture.count(QStringLiteral("datagram received")); });
    tick.start(0);
    for (int i = 0; i < junk; ++i)
        wait.pair.peerSend(hex("ff"));
    wait.pair.peerSend(hex(HAnswer));
    QTRY_COMPARE(wait.done.count(), 1);
    tick.stop();
    QCOMPARE(wait.done.at(0).at(0).toInt(), int(CAbstractRequest::Completed));
    QCOMPARE(wait.capture.count(QStringLiteral("datagram received")), junk + 1);
    // Some tick must have seen part of the burst read but not all of it. That proves the reading
    // went back to the event loop in the middle of the burst.
    QVERIFY(std::any_of(examinedAtTicks.cbegin(), examinedAtTicks.cend(),
                        [](int examined) { return examined > 0 && examined <= junk; }));
}

void tst_Kx9Request::datagramEndingRequestStopsReading()
{
    DatagramWait wait;
    QVERIFY(wait.start());

    wait.pair.peerSend(hex(HAnswer));
    wait.pair.peerSend(hex(HAnswer));
    QTRY_COMPARE(wait.done.count(), 1);
    // The second datagram waits for the next arrival, which drains it unexamined.
    QTRY_VERIFY(!wait.pair.program.hasPendingDatagrams());
    // Only the first datagram was examined; the second, still pending, was not.
    QCOMPARE(wait.capture.count(QStringLiteral("datagram received")), 1);
    QCOMPARE(acceptCount(wait.capture), 1);
}

// A UDP peer whose port is closed answers with an ICMP refusal, which wakes the socket without
// a datagram: the request must still time out.
void tst_Kx9Request::refusedDatagramStillTimesOut()
{
    quint16 closedPort;
    {
        // Binding to port 0 gets a free port, and the socket closes when this scope ends, leaving
        // that port with nothing listening.
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
        closedPort = probe.localPort();
    }
    QUdpSocket program;
    // Connecting a UDP socket only fixes its peer address, so sends go to the closed port and any
    // refusal is reported to this socket.
    program.connectToHost(QHostAddress::LocalHost, closedPort);
    QVERIFY(program.waitForConnected(1000));

    QObject owner;
    // Two 100 ms attempts: the refusals may wake the socket, but they must not end the request
    // before its timeouts do.
    CKx9SimpleRequest *request = makeRequest(&owner, 100, 2);
    QSignalSpy done(request, &CAbstractRequest::done);
    QVERIFY(request->execute(&program));
    QVERIFY(done.wait(5000));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), int(CAbstractRequest::Failed));
}

void tst_Kx9Request::refusedDatagramReadOffersNothing()
{
    DatagramWait wait;
    QVERIFY(wait.start());

    // Installed before the answer is sent, so the first "datagram received" line triggers the
    // refusal.
    const RefusalBeforeRead refusal(wait.pair.program);
    wait.pair.peerSend(hex(HAnswer));
    // Closing the peer after sending means the handler's probe byte gets refused while the answer
    // is still queued at the request.
    wait.pair.peer.close();
    QTRY_VERIFY(RefusalBeforeRead::refused());
    // The failed read offers nothing; the answer is still there and comes with the next arrival.
    QTRY_COMPARE(wait.done.count(), 1);
    QCOMPARE(wait.done.at(0).at(0).toInt(), int(CAbstractRequest::Completed));
    // Two reads but one examination: the first read failed on the refusal and examined nothing,
    // and the second read handed over the answer.
    const QStringList expected{
        QStringLiteral("datagram received"), QStringLiteral("datagram received"),
        QStringLiteral("CKx9Request::acceptAnswer"), QStringLiteral("11 \"%1\" true").arg(QLatin1String(HAnswer))};
    QCOMPARE(wait.capture.texts(), expected);
}

void tst_Kx9Request::executeWithoutUsableDevice()
{
    QObject owner;
    CKx9SimpleRequest *request = makeRequest(&owner);
    QSignalSpy state(request, &CAbstractRequest::stateChanged);
    QSignalSpy text(request, &CAbstractRequest::stateTextChanged);
    QSignalSpy done(request, &CAbstractRequest::done);
    QSignalSpy range(request, &CAbstractRequest::progressRangeChanged);
    QSignalSpy value(request, &CAbstractRequest::progressValueChanged);

    // Neither a null device nor an unopened buffer is accepted.
    QVERIFY(!request->execute(nullptr));
    QBuffer closed;
    QVERIFY(!request->execute(&closed));

    QCOMPARE(request->state(), int(CAbstractRequest::Idle));
    QVERIFY(request->stateText().isNull());
    // A rejected device changes nothing: the state stays Idle, the text stays null, and no signal
    // is emitted.
    QCOMPARE(state.count() + text.count() + done.count() + range.count() + value.count(), 0);
}

void tst_Kx9Request::shortWriteFails()
{
    ShortWriteDevice device;
    QObject owner;
    CKx9SimpleRequest *request = makeRequest(&owner);
    QSignalSpy done(request, &CAbstractRequest::done);

    // Unlike a rejected device, a failed write ends the request at once: execute returns false,
    // but done is emitted with Failed before it returns.
    QVERIFY(!request->execute(&device));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), int(CAbstractRequest::Failed));
    QCOMPARE(request->state(), int(CAbstractRequest::Failed));
    QCOMPARE(request->stateText(), QStringLiteral("Ошибка"));
}

void tst_Kx9Request::requestWithoutAnswer()
{
    TcpPair pair;
    QVERIFY(pair.isValid());
    QObject owner;
    CKx9SimpleRequest *request = makeRequest(&owner);
    // Type '#' asks for no answer.
    request->setFrameType('#');
    QSignalSpy done(request, &CAbstractRequest::done);

    QVERIFY(request->execute(&pair.program));
    // done has already fired when execute returns, without the event loop running, since there is
    // no answer to wait for.
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), int(CAbstractRequest::Completed));
    QCOMPARE(pair.peerRead(14).toHex(), QByteArray("ffffff02303166664823033938" "0d"));
}

void tst_Kx9Request::executeTakesOverDevice()
{
    TcpPair pair;
    QVERIFY(pair.isValid());
    int otherReads = 0;
    QObject other;
    // This receiver was connected before execute; the request must keep the device's input for
    // itself.
    connect(&pair.program, &QIODevice::readyRead, &other, [&] { ++otherReads; });

    QObject owner;
    CKx9SimpleRequest *request = makeRequest(&owner);
    QSignalSpy done(request, &CAbstractRequest::done);
    QVERIFY(request->execute(&pair.program));
    pair.peer->write(hex(HAnswer));
    QTRY_COMPARE(done.count(), 1);
    // While the request owns the device, the earlier readyRead receiver is never called.
    QCOMPARE(otherReads, 0);
}

void tst_Kx9Request::inputAfterEndIsDiscarded()
{
    TcpPair pair;
    QVERIFY(pair.isValid());
    MessageCapture capture;
    QObject owner;
    CKx9SimpleRequest *request = makeRequest(&owner);
    QSignalSpy done(request, &CAbstractRequest::done);
    QVERIFY(request->execute(&pair.program));
    pair.peer->write(hex(HAnswer));
    QTRY_COMPARE(done.count(), 1);

    // Connected after the request, so it sees each arrival after the request has handled it.
    QSignalSpy arrivals(&pair.program, &QIODevice::readyRead);
    pair.peer->write(hex(HAnswer));
    QVERIFY(arrivals.wait(5000));
    // The bytes that arrived after done were read and thrown away. acceptAnswer did not examine
    // them and done was not emitted again.
    QCOMPARE(pair.program.bytesAvailable(), 0);
    QCOMPARE(acceptCount(capture), 1);
    QCOMPARE(done.count(), 1);
}

void tst_Kx9Request::cancelWhileWaiting_data()
{
    addTransportRows();
}

void tst_Kx9Request::cancelWhileWaiting()
{
    QFETCH(bool, datagrams);
    TcpPair tcp;
    UdpPair udp;
    QVERIFY(tcp.isValid() && udp.isValid());
    // The static_casts give both branches of each conditional the type QIODevice *.
    QIODevice *program = datagrams ? static_cast<QIODevice *>(&udp.program) : &tcp.program;
    QIODevice *peer = datagrams ? static_cast<QIODevice *>(&udp.peer) : tcp.peer;
    QObject owner;
    CKx9SimpleRequest *request = makeRequest(&owner, 50, 2);
    QSignalSpy done(request, &CAbstractRequest::done);
    QVERIFY(request->execute(program));

    // cancel emits done with Cancelled before it returns.
    request->cancel();
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), int(CAbstractRequest::Cancelled));
    QCOMPARE(request->stateText(), QStringLiteral("Отмена"));
    // Only the original frame reached the peer.
    QCOMPARE((datagrams ? udp.peerReceive() : tcp.peerRead(14)).toHex(), QByteArray(HRequest));
    // The timer stops itself at its next expiry, without a retransmission or another done. The
    // event loop runs meanwhile, or the timer could not fire at all.
    QSignalSpy peerInput(peer, &QIODevice::readyRead);
    QVERIFY(!peerInput.wait(4 * 50));
    QCOMPARE(done.count(), 1);
    QCOMPARE(request->state(), int(CAbstractRequest::Cancelled));
}

void tst_Kx9Request::deviceClosedWhileWaiting()
{
    TcpPair pair;
    QVERIFY(pair.isValid());
    QObject owner;
    // Two attempts of 50 ms each; closing the device must end the request with Failed.
    CKx9SimpleRequest *request = makeRequest(&owner, 50, 2);
    QSignalSpy done(request, &CAbstractRequest::done);
    QVERIFY(request->execute(&pair.program));
    pair.program.close();

    QVERIFY(done.wait(5000));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), int(CAbstractRequest::Failed));
}

void tst_Kx9Request::deviceDestroyedWhileWaiting()
{
    auto *pair = new TcpPair;
    QVERIFY(pair->isValid());
    QObject owner;
    // Five 50 ms attempts would take 250 ms if every one were sent; the check below needs the
    // request to end sooner.
    CKx9SimpleRequest *request = makeRequest(&owner, 50, 5);
    QSignalSpy done(request, &CAbstractRequest::done);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(request->execute(&pair->program));
    // The socket is destroyed while the request is waiting on it.
    delete pair;

    // The next expiry gives up at once instead of retransmitting into nothing.
    QVERIFY(done.wait(5000));
    // It must end in under 200 ms, before the full 250 ms that five attempts would take.
    QVERIFY(clock.elapsed() < 4 * 50);
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), int(CAbstractRequest::Failed));
}

void tst_Kx9Request::debugLines()
{
    TcpPair pair;
    QVERIFY(pair.isValid());
    MessageCapture capture;
    QObject owner;
    CKx9SimpleRequest *request = makeRequest(&owner);
    QSignalSpy done(request, &CAbstractRequest::done);
    QVERIFY(request->execute(&pair.program));
    pair.peer->write(hex(HAnswer));
    QTRY_COMPARE(done.count(), 1);

    // A TCP answer gives exactly two lines: the line for the examination, then the size, hex and
    // result of the input examined.
    const QList<MessageCapture::Message> messages = capture.messages();
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0).text, QStringLiteral("CKx9Request::acceptAnswer"));
    QCOMPARE(messages.at(1).text, QStringLiteral("11 \"023031666648300361350d\" true"));
    for (const MessageCapture::Message &message : messages) {
        QCOMPARE(message.type, QtDebugMsg);
        QCOMPARE(message.category, QStringLiteral("default"));
        // File and function are filled in only when Qt records the message context, which release
        // builds do only with QT_MESSAGELOGCONTEXT defined.
        QVERIFY2(message.file.endsWith(QStringLiteral("CKx9Manager.cpp")), qPrintable(message.file));
        QVERIFY2(message.function.contains(QStringLiteral("CKx9Request::acceptAnswer")),
                 qPrintable(message.function));
    }

    UdpPair udp;
    QVERIFY(udp.isValid());
    CKx9SimpleRequest *second = makeRequest(&owner);
    QSignalSpy secondDone(second, &CAbstractRequest::done);
    // Clearing the capture leaves only the second request's lines, so the datagram read line comes
    // first.
    capture.clear();
    QVERIFY(second->execute(&udp.program));
    udp.peerSend(hex(HAnswer));
    QTRY_COMPARE(secondDone.count(), 1);
    const MessageCapture::Message first = capture.messages().value(0);
    QCOMPARE(first.text, QStringLiteral("datagram received"));
    QCOMPARE(first.category, QStringLiteral("default"));
    // The datagram read line comes from the base class's readyRead handling, not from the frame
    // code.
    QVERIFY2(first.file.endsWith(QStringLiteral("CAbstractRequest.cpp")), qPrintable(first.file));
    QVERIFY2(first.function.contains(QStringLiteral("CAbstractRequest::deviceReadyRead")), qPrintable(first.function));
}

void tst_Kx9Request::stateTexts_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    // States 0, 8 and -1 have no text and give a null QString.
    QTest::newRow("0") << 0 << QString();
    QTest::newRow("1") << 1 << QStringLiteral("Подключение...");
    QTest::newRow("2") << 2 << QStringLiteral("Подключено");
    QTest::newRow("3") << 3 << QStringLiteral("Выполнение...");
    QTest::newRow("4") << 4 << QStringLiteral("Завершено");
    QTest::newRow("5") << 5 << QStringLiteral("Ошибка");
    QTest::newRow("6") << 6 << QStringLiteral("Отмена");
    QTest::newRow("7") << 7 << QStringLiteral("Останов");
    QTest::newRow("8") << 8 << QString();
    QTest::newRow("-1") << -1 << QString();
}

void tst_Kx9Request::stateTexts()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    ProbeRequest request;
    QCOMPARE(request.textForState(state), text);
    // QString treats null and empty strings as equal, so this separate check is what tells the two
    // apart.
    QCOMPARE(request.textForState(state).isNull(), text.isNull());
}

void tst_Kx9Request::setStateSignals()
{
    ProbeRequest request;
    // The defaults when nothing is set: a read timeout of 300 ms and a single transmission.
    QCOMPARE(request.readTimeout(), 300);
    QCOMPARE(request.repeatLimit(), 1);
    QSignalSpy state(&request, &CAbstractRequest::stateChanged);
    QSignalSpy text(&request, &CAbstractRequest::stateTextChanged);

    // The request starts in state 0, so setting 0 changes nothing and emits nothing.
    request.setState(0);
    QCOMPARE(state.count() + text.count(), 0);

    request.setState(3);
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.at(0).at(0).toInt(), 3);
    QCOMPARE(text.count(), 1);
    QCOMPARE(text.at(0).at(0).toString(), QStringLiteral("Выполнение..."));

    // Setting the state it already has changes nothing, not even the text, so the text passed here
    // is dropped.
    request.setState(3, QStringLiteral("ignored"));
    QCOMPARE(state.count(), 1);
    QCOMPARE(request.stateText(), QStringLiteral("Выполнение..."));

    // A text passed with a new state replaces the state's default text, and stateTextChanged fires
    // again.
    request.setState(4, QStringLiteral("готово"));
    QCOMPARE(request.stateText(), QStringLiteral("готово"));
    QCOMPARE(text.count(), 2);

    // The stateText property announces its changes through stateChanged.
    const QMetaProperty property = request.metaObject()->property(request.metaObject()->indexOfProperty("stateText"));
    QCOMPARE(property.notifySignal().name(), QByteArray("stateChanged"));
}

void tst_Kx9Request::progressBounds()
{
    ProbeRequest request;
    QSignalSpy range(&request, &CAbstractRequest::progressRangeChanged);
    QSignalSpy value(&request, &CAbstractRequest::progressValueChanged);

    // finish() on the empty range leaves the value and emits no progress signal.
    request.finish();
    QCOMPARE(range.count() + value.count(), 0);

    request.setProgressRange(0, 10);
    request.setProgressValue(7);
    range.clear();
    value.clear();
    // Shrinking the range to 0..5 pulls the value of 7 down to 5, and emits both the range and the
    // value.
    request.setProgressRange(0, 5);
    QCOMPARE(range.count(), 1);
    QCOMPARE(range.at(0), (QVariantList{0, 5}));
    QCOMPARE(value.count(), 1);
    QCOMPARE(value.at(0).at(0).toInt(), 5);

    // Setting the same range again emits nothing.
    request.setProgressRange(0, 5);
    QCOMPARE(range.count(), 1);

    // With the reversed range 3..1 the value goes to 3; after that even -4 leaves it at 3.
    request.setProgressRange(3, 1);
    QCOMPARE(request.progressValue(), 3);
    request.setProgressValue(-4);
    QCOMPARE(request.progressValue(), 3);
}

// A silent peer: the request fails one timer period after its last transmission, not later.
void tst_Kx9Request::noAnswerFailsOnTime_data()
{
    QTest::addColumn<int>("repeatLimit");
    QTest::newRow("one transmission") << 1;
    QTest::newRow("three transmissions") << 3;
}

void tst_Kx9Request::noAnswerFailsOnTime()
{
    QFETCH(int, repeatLimit);
    const int timeoutMs = 400;
    TcpPair pair;
    QVERIFY(pair.isValid());
    QObject owner;
    CKx9SimpleRequest *request = makeRequest(&owner, timeoutMs, repeatLimit);
    QSignalSpy done(request, &CAbstractRequest::done);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(request->execute(&pair.program));
    QVERIFY(done.wait(5000));
    const qint64 doneAt = clock.elapsed();
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), int(CAbstractRequest::Failed));
    // The peer receives exactly repeatLimit frames, one per attempt.
    QCOMPARE(pair.peerRead(14 * repeatLimit).toHex(), QByteArray(HRequest).repeated(repeatLimit));

    // The read timer never fires early; a loaded machine may be late, and one more silent period
    // would add a whole one.
    const qint64 expected = repeatLimit * timeoutMs;
    QVERIFY2(doneAt >= expected && doneAt < expected + timeoutMs * 9 / 10, qPrintable(QString::number(doneAt)));
}

// Each retransmission waits a whole read timeout from the write before it, seen at the sender. The
// requests start at staggered moments: a coarse timer of a length that is no multiple of 50 ms is
// mostly moved to a 25 ms boundary, which lies earlier for about every other moment of starting.
void tst_Kx9Request::retransmissionIsNeverEarly()
{
    const int timeoutMs = 220;
    const int repeatLimit = 3;
    // Starts at 0, 7, …, 49 ms spread the requests over two 25 ms boundaries.
    const int requests = 8;
    QObject owner;
    std::vector<std::unique_ptr<TimedWriteDevice>> devices;
    int ended = 0;
    for (int i = 0; i < requests; ++i) {
        devices.push_back(std::make_unique<TimedWriteDevice>());
        TimedWriteDevice *device = devices.back().get();
        CKx9SimpleRequest *request = makeRequest(&owner, timeoutMs, repeatLimit);
        connect(request, &CAbstractRequest::done, &owner, [&ended] { ++ended; });
        // execute runs from the event loop at its staggered moment. Each device records the times
        // of the frames written to it.
        QTimer::singleShot(7 * i, &owner, [request, device] { request->execute(device); });
    }

    QTRY_COMPARE(ended, requests);
    // The gaps are measured in nanoseconds, so a timer that fires even 1 ms early fails the check.
    const qint64 timeoutNs = timeoutMs * qint64(1000000);
    for (const std::unique_ptr<TimedWriteDevice> &device : devices) {
        const QList<qint64> writes = device->writeTimesNs();
        // No answer ever comes, so each device receives exactly repeatLimit = 3 writes.
        QCOMPARE(writes.size(), repeatLimit);
        for (int i = 1; i < writes.size(); ++i) {
            const qint64 gap = writes.at(i) - writes.at(i - 1);
            QVERIFY2(gap >= timeoutNs, qPrintable(QString::number(gap)));
        }
    }
}

// A peer that never stops sending unusable input keeps each attempt open up to its limit, twice the
// read timeout after its transmission, and no longer: both transmissions go out and the request
// ends on time.
void tst_Kx9Request::unusableInputEndsWithinLimit_data()
{
    QTest::addColumn<bool>("datagrams");
    QTest::addColumn<int>("intervalMs");

    // At 180 ms each byte comes just before a 200 ms expiry; at 20 ms there are about ten per
    // timeout.
    QTest::newRow("tcp: a byte just before each expiry") << false << 180;
    QTest::newRow("udp: a datagram just before each expiry") << true << 180;
    QTest::newRow("tcp: a byte every 20 ms") << false << 20;
    QTest::newRow("udp: a datagram every 20 ms") << true << 20;
}

void tst_Kx9Request::unusableInputEndsWithinLimit()
{
    QFETCH(bool, datagrams);
    QFETCH(int, intervalMs);
    const int timeoutMs = 200;
    // Two attempts, each held open for at most twice the read timeout: 2 × 2 × 200 = 800 ms.
    const int limitMs = 2 * 2 * timeoutMs;
    ScriptedPeer peer(datagrams);
    QVERIFY(peer.isValid());
    QObject owner;
    CKx9SimpleRequest *request = makeRequest(&owner, timeoutMs, 2);
    QSignalSpy done(request, &CAbstractRequest::done);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(request->execute(peer.program()));
    // Junk only starts once the first frame has arrived, so it cannot come before the
    // transmission.
    QTRY_COMPARE(peer.frames(), 1);
    peer.repeat(hex("ff"), intervalMs);
    // Waiting up to 3 × 800 = 2400 ms lets a request that ignored its limit show up as lateness
    // instead of as a timeout of this wait.
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 3 * limitMs);
    const qint64 doneAt = clock.elapsed();
    QCOMPARE(done.at(0).at(0).toInt(), int(CAbstractRequest::Failed));
    // Both transmissions went out, and no third.
    QCOMPARE(peer.frames(), 2);
    // Later than two plain timeouts (the input did keep the attempts open), within the limits.
    QVERIFY2(doneAt > 2 * timeoutMs + timeoutMs / 2 && doneAt < limitMs + timeoutMs, qPrintable(QString::number(doneAt)));
}

// Unusable input still keeps the attempt open past one read timeout for the rest of an answer,
// up to the attempt's limit. One transmission of a 400 ms wait: its limit comes 800 ms after it.
void tst_Kx9Request::unusableInputKeepsTheAttemptOpen_data()
{
    QTest::addColumn<bool>("datagrams");
    QTest::addColumn<Pieces>("pieces");
    QTest::addColumn<int>("result");

    const QByteArray answer = hex(HAnswer);
    // The ff at 300 ms comes before the 400 ms expiry, and the answer, split at its fifth byte, is
    // complete at 550 ms, before the 800 ms limit.
    QTest::newRow("tcp: the rest of an answer after one read timeout")
            << false << Pieces{{300, hex("ff")}, {350, answer.left(5)}, {550, answer.mid(5)}}
            << int(CAbstractRequest::Completed);
    QTest::newRow("udp: an answer after one read timeout")
            << true << Pieces{{300, hex("ff")}, {550, answer}} << int(CAbstractRequest::Completed);
    // A second ff at 600 ms still keeps the attempt going, but the answer at 950 ms comes after
    // the 800 ms limit has ended the request.
    QTest::newRow("tcp: an answer after the attempt's limit")
            << false << Pieces{{300, hex("ff")}, {600, hex("ff")}, {950, answer}} << int(CAbstractRequest::Failed);
    QTest::newRow("udp: an answer after the attempt's limit")
            << true << Pieces{{300, hex("ff")}, {600, hex("ff")}, {950, answer}} << int(CAbstractRequest::Failed);
}

void tst_Kx9Request::unusableInputKeepsTheAttemptOpen()
{
    QFETCH(bool, datagrams);
    QFETCH(Pieces, pieces);
    QFETCH(int, result);

    ScriptedPeer peer(datagrams);
    QVERIFY(peer.isValid());
    QObject owner;
    // A single 400 ms attempt, so its limit is 800 ms after the transmission.
    CKx9SimpleRequest *request = makeRequest(&owner, 400, 1);
    QSignalSpy done(request, &CAbstractRequest::done);
    QVERIFY(request->execute(peer.program()));
    QTRY_COMPARE(peer.frames(), 1);
    // The offsets count from this moment, just after the first frame has reached the peer.
    peer.play(pieces);

    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), result);
    // Whatever the outcome, the only attempt was never resent.
    QCOMPARE(peer.frames(), 1);
}

// One stray byte soon after the transmission, then silence: the attempt waits one read timeout
// from the byte for the rest of an answer, not up to its limit, and the command goes out again then.
void tst_Kx9Request::strayByteDefersRetransmissionByOneTimeout_data()
{
    addTransportRows();
}

void tst_Kx9Request::strayByteDefersRetransmissionByOneTimeout()
{
    QFETCH(bool, datagrams);
    const int timeoutMs = 1000;
    const int strayAtMs = 50;
    ScriptedPeer peer(datagrams);
    QVERIFY(peer.isValid());
    QObject owner;
    CKx9SimpleRequest *request = makeRequest(&owner, timeoutMs, 2);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(request->execute(peer.program()));
    qint64 strayAt = -1;
    // The byte is sent 50 ms after execute; the time it was sent is taken as the starting point of
    // the measurement.
    QTimer::singleShot(strayAtMs, &owner, [&] {
        strayAt = clock.elapsed();
        peer.play(Pieces{{0, hex("ff")}});
    });
    // Waits for the second transmission, for up to four read timeouts.
    QVERIFY(QTest::qWaitFor([&peer] { return peer.frames() == 2; }, 4 * timeoutMs));
    const qint64 afterStray = clock.elapsed() - strayAt;
    // Not before one read timeout after the byte; well before the attempt's limit, which lies
    // almost two read timeouts after it.
    QVERIFY2(strayAt >= 0 && afterStray >= timeoutMs && afterStray < timeoutMs * 3 / 2,
             qPrintable(QString::number(afterStray)));
}

// The far end of the serial line goes away while the request waits: the port reports a read error
// at every pass of the event loop and no answer can come, so the wait ends at once. The port stays
// open: closing it is its owner's business.
void tst_Kx9Request::hungUpLineEndsTheWait()
{
    SocatPair line;
    QVERIFY(line.start());
    // The port opens the program's end of a pseudo-terminal pair made by socat; stopping the pair
    // takes the far end away.
    QSerialPort port(line.programEnd());
    QVERIFY(port.open(QIODevice::ReadWrite));
    QObject owner;
    // A 5000 ms timeout, so ending within a second can only come from the read error, not from the
    // timer.
    CKx9SimpleRequest *request = makeRequest(&owner, 5000, 2);
    QSignalSpy done(request, &CAbstractRequest::done);
    QVERIFY(request->execute(&port));

    QElapsedTimer clock;
    clock.start();
    line.stop();
    QTRY_COMPARE(done.count(), 1);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(done.at(0).at(0).toInt(), int(CAbstractRequest::Failed));
    // The request ends its wait but leaves the port open.
    QVERIFY(port.isOpen());
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, and the moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(tst_Kx9Request)
#include "tst_kx9request.moc"
