/*
 * Plays the sign's controller. start opens the log and the endpoints that the options name, and
 * each endpoint passes every frame it reads, valid or not, to handle. handle counts the requests
 * that await an answer and chooses the reply from the fixed fault, or under --fault random from a
 * weighted draw. It then prints one line for the frame and its effect on the shared SignState, and
 * appends one JSON line to the log. replyFor is static and depends only on its arguments.
 */
#include "Kx9Simulator.h"

#include "Console.h"
#include "Kx9FrameCodec.h"
#include "SerialEndpoint.h"
#include "TcpEndpoint.h"
#include "UdpEndpoint.h"

#include <QJsonObject>

namespace {

QString transportName(Kx9Simulator::Transport transport)
{
    switch (transport) {
    case Kx9Simulator::Transport::Tcp:
        return QStringLiteral("tcp");
    case Kx9Simulator::Transport::Udp:
        return QStringLiteral("udp");
    case Kx9Simulator::Transport::Serial:
        break;
    }
    return QStringLiteral("serial");
}

QString byteText(int byte)
{
    return byte < 0 ? QString() : QString(QChar(byte));
}

// The draws of --fault random. Mostly healthy answers, so that a long run gets through whole
// queues of commands; the faults that cost the peer a read timeout are the rarest.
struct RandomFault
{
    const char *name;
    SimOptions::Fault fault;
    int status;
    int weight;
};

const RandomFault randomFaults[] = {
    { "none", SimOptions::Fault::None, '0', 80 },
    { "preamble", SimOptions::Fault::Preamble, '0', 5 },
    { "split", SimOptions::Fault::Split, '0', 5 },
    { "status", SimOptions::Fault::None, '1', 4 },
    { "silent", SimOptions::Fault::Silent, '0', 3 },
    { "badsum", SimOptions::Fault::BadSum, '0', 3 },
};

// The weights add up to 100: draws 0 to 79 give none, 80 to 84 preamble, 85 to 89 split, 90 to 93
// status, 94 to 96 silent and 97 to 99 badsum.
const RandomFault &drawFault(QRandomGenerator &random)
{
    int total = 0;
    for (const RandomFault &entry : randomFaults)
        total += entry.weight;
    int draw = int(random.bounded(quint32(total)));
    for (const RandomFault &entry : randomFaults) {
        if (draw < entry.weight)
            return entry;
        draw -= entry.weight;
    }
    return randomFaults[0];
}

QByteArray preambleBytes()
{
    return QByteArrayLiteral("\xff\xff\xff\x00\x55\xaa\x03\x0d");
}

// Each position whose value would equal STX gets 0xff instead, so the flood holds no frame start
// and a reader has to discard all FloodSize bytes; the other positions cycle through 0 to 255.
QByteArray floodBytes()
{
    QByteArray bytes(SimOptions::FloodSize, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i % 256 == Kx9FrameCodec::Stx ? 0xff : i % 256);
    return bytes;
}

}

Kx9Simulator::Kx9Simulator(const SimOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_random(options.seed)
{
}

// Returns at the first failure with error set. The port lines are printed only after every
// endpoint has opened, followed by the ready line, so a reader that waits for "ready" has already
// seen every port.
bool Kx9Simulator::start(QString &error)
{
    if (!m_options.logPath.isEmpty() && !m_log.open(m_options.logPath, error))
        return false;
    QStringList lines;
    if (m_options.tcp) {
        auto *tcp = new TcpEndpoint(this);
        if (!tcp->listen(m_options.tcpPort, error))
            return false;
        lines << QStringLiteral("kx9sim: tcp 127.0.0.1:%1").arg(tcp->port());
    }
    if (m_options.udp) {
        auto *udp = new UdpEndpoint(this);
        if (!udp->bind(m_options.udpPort, error))
            return false;
        lines << QStringLiteral("kx9sim: udp 127.0.0.1:%1").arg(udp->port());
    }
    if (!m_options.serialPath.isEmpty()) {
        auto *serial = new SerialEndpoint(this);
        if (!serial->open(m_options.serialPath, error))
            return false;
        lines << QStringLiteral("kx9sim: serial %1").arg(m_options.serialPath);
    }
    for (const QString &line : qAsConst(lines))
        Console::out(line);
    Console::out(QStringLiteral("kx9sim: ready"));
    return true;
}

Kx9Simulator::Reply Kx9Simulator::handle(Transport transport, const Kx9Frame &frame, int &requests)
{
    // Only a valid frame of type '!' counts; '#' frames and invalid frames are described and
    // logged but get an empty reply from replyFor.
    const bool awaitsAnswer = frame.valid && frame.type == '!';
    if (awaitsAnswer)
        ++requests;
    const Reply reply = awaitsAnswer && m_options.fault == SimOptions::Fault::Random
        ? randomReply(frame)
        : replyFor(m_options, frame, requests);
    // describe applies a valid frame to m_state, so the sign's state changes even when the fault
    // leaves the request unanswered.
    QString line = describe(m_state, frame);
    if (!reply.note.isEmpty())
        line += QStringLiteral("; ") + reply.note;
    Console::out(line);
    log(transport, frame, reply);
    return reply;
}

Kx9Simulator::Reply Kx9Simulator::replyFor(const SimOptions &options, const Kx9Frame &frame, int requestNumber,
                                           const QString &draw)
{
    Reply reply;
    if (!frame.valid || frame.type != '!')
        return reply;
    reply.fault = draw;
    const QString cause = draw.isEmpty() ? QStringLiteral("fault ") + SimOptions::faultName(options.fault)
                                         : QStringLiteral("fault random: ") + draw;
    using Fault = SimOptions::Fault;
    switch (options.fault) {
    case Fault::Silent:
        reply.note = QStringLiteral("no answer (%1)").arg(cause);
        return reply;
    case Fault::Second:
        // Odd request numbers go unanswered: requests 1 and 3 are dropped, 2 and 4 are answered.
        // Second is not in the random table, so the 0 that randomReply passes never reaches this
        // test.
        if (requestNumber % 2 != 0) {
            reply.note = QStringLiteral("no answer to request %1, only every second one is answered (%2)")
                             .arg(QString::number(requestNumber), cause);
            return reply;
        }
        break;
    case Fault::Flood:
        reply.bytes = floodBytes();
        reply.note = QStringLiteral("%1 bytes without STX instead of an answer (%2)")
                         .arg(QString::number(reply.bytes.size()), cause);
        return reply;
    default:
        break;
    }
    // From here on an answer frame is built that echoes the address, sub-address and command with
    // options.status; the faults below alter the encoded bytes.
    reply.answered = true;
    reply.bytes = Kx9FrameCodec::answer(frame.address, frame.subAddress, frame.command, options.status);
    QStringList notes;
    if (options.status != '0') {
        const QString status = SignState::printable(QByteArray(1, char(options.status)));
        notes << QStringLiteral("answer with status '%1': the command failed (%2)")
                     .arg(status, draw.isEmpty() ? QStringLiteral("--status ") + status : cause);
    }
    if (options.fault == Fault::BadSum) {
        // The checksum digits sit just before the CR.
        const int position = reply.bytes.size() - 3;
        const int sum = reply.bytes.mid(position, 2).toInt(nullptr, 16);
        // Adding one modulo 256 always changes the checksum, for example ff becomes 00, and
        // rightJustified keeps two digits, so 5 is written as "05".
        reply.bytes.replace(position, 2, QByteArray::number((sum + 1) % 256, 16).rightJustified(2, '0'));
        notes << QStringLiteral("answer with a wrong checksum (%1)").arg(cause);
    } else if (options.fault == Fault::Preamble) {
        const QByteArray preamble = preambleBytes();
        // The preamble goes in front of the complete frame, so the frame itself stays valid.
        reply.bytes.prepend(preamble);
        notes << QStringLiteral("%1 bytes without STX before the answer (%2)")
                     .arg(QString::number(preamble.size()), cause);
    }
    reply.bytePerWrite = options.fault == Fault::Split;
    if (reply.bytePerWrite)
        notes << QStringLiteral("answer written one byte at a time (%1)").arg(cause);
    reply.note = notes.join(QStringLiteral("; "));
    return reply;
}

Kx9Simulator::Reply Kx9Simulator::randomReply(const Kx9Frame &frame)
{
    const RandomFault &drawn = drawFault(m_random);
    // A copy carries the drawn fault and status, so m_options keeps the random fault for the next
    // draw.
    SimOptions options = m_options;
    options.fault = drawn.fault;
    options.status = drawn.status;
    return replyFor(options, frame, 0, QLatin1String(drawn.name));
}

QString Kx9Simulator::describe(SignState &state, const Kx9Frame &frame)
{
    if (!frame.valid)
        return QStringLiteral("invalid frame (%1): %2").arg(frame.error, QString::fromLatin1(frame.raw.toHex(' ')));
    return state.apply(frame.command, frame.data);
}

void Kx9Simulator::log(Transport transport, const Kx9Frame &frame, const Reply &reply)
{
    // Fields the decoder could not read appear as -1 (address, sub-address) or as empty strings
    // (command, type); data is logged both as Latin-1 text and as hex.
    QJsonObject entry {
        { QStringLiteral("transport"), transportName(transport) },
        { QStringLiteral("address"), frame.address },
        { QStringLiteral("subAddress"), frame.subAddress },
        { QStringLiteral("command"), byteText(frame.command) },
        { QStringLiteral("type"), byteText(frame.type) },
        { QStringLiteral("data"), QString::fromLatin1(frame.data) },
        { QStringLiteral("hex"), QString::fromLatin1(frame.data.toHex()) },
        { QStringLiteral("answered"), reply.answered },
        { QStringLiteral("valid"), frame.valid },
        { QStringLiteral("raw"), QString::fromLatin1(frame.raw.toHex()) },
    };
    if (!frame.valid)
        entry.insert(QStringLiteral("error"), frame.error);
    if (!reply.fault.isEmpty())
        entry.insert(QStringLiteral("fault"), reply.fault);
    m_log.write(entry);
}
