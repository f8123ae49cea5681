// Per-command round trip to kx9sim over loopback TCP and UDP, three clients side by side:
// (a) a plain blocking POSIX-socket loop, (b) a minimal Qt client on the event loop with a timer per
// command, (c) the program's own path: CKx9SimpleRequest in a CRequestQueue run by CKx9Manager;
// and (d), the same path with its debug lines switched off, to show their share.
// A round trip is the time from one answer to the next, so each client pays for everything it does
// between two commands. The clients take turns in blocks after a warm-up.
#include "CKx9Manager.h"
#include "CRequestQueue.h"
#include "Samples.h"
#include "SimulatorProcess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace {

enum class Transport { Tcp, Udp };

// The command data that every client sends, whether inside its own frame or through the program's
// request class.
const QByteArray CommandData = QByteArrayLiteral("001802");

// Builds the one frame that the plain and Qt clients send for each command: address and
// sub-address 255, command 'L', status '!'.
QByteArray requestFrame()
{
    CKx9Header header;
    header.address = 255;
    header.subAddress = 255;
    header.command = 'L';
    header.status = '!';
    return CKx9Request::makeFrame(header, CommandData);
}

// Turns completion times into the intervals between them; the first interval of a block also holds
// the block's setup and is left out.
class Intervals
{
public:
    explicit Intervals(Samples &samples) : m_samples(samples) { m_clock.start(); }

    void completed()
    {
        const qint64 now = m_clock.nsecsElapsed();
        // The first completion only sets the mark and the second is skipped, so a block of 250
        // commands yields 248 samples.
        if (m_last >= 0 && m_seen > 1)
            m_samples.add((now - m_last) / 1000.0);
        m_last = now;
        ++m_seen;
    }

private:
    Samples &m_samples;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    int m_seen = 0;
};

// Blocking client with one connected socket: for each command it does one write, then reads until
// the answer is in, with no event loop in between.
class PosixClient
{
public:
    PosixClient(Transport transport, quint16 port)
        : m_transport(transport)
        , m_frame(requestFrame())
    {
        m_fd = ::socket(AF_INET, transport == Transport::Tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed connect leaves m_fd at -1, which makes every run() return false at once.
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~PosixClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool run(int count, Samples &samples)
    {
        if (m_fd < 0)
            return false;
        Intervals intervals(samples);
        for (int i = 0; i < count; ++i) {
            // A short write, a read error or a closed peer ends the block as a failure; the
            // samples already taken stay in the set.
            if (::write(m_fd, m_frame.constData(), size_t(m_frame.size())) != m_frame.size() || !readAnswer())
                return false;
            intervals.completed();
        }
        return true;
    }

private:
    bool readAnswer()
    {
        char buffer[256];
        // Over UDP one datagram is taken as one whole answer.
        if (m_transport == Transport::Udp)
            return ::recv(m_fd, buffer, sizeof buffer, 0) > 0;
        for (;;) {
            const ssize_t size = ::read(m_fd, buffer, sizeof buffer);
            if (size <= 0)
                return false;
            // Over TCP an answer may arrive in pieces; reading goes on until a read ends in '\r'.
            if (buffer[size - 1] == '\r')
                return true;
        }
    }

    Transport m_transport;
    QByteArray m_frame;
    int m_fd = -1;
};

// Event-loop client: it writes a command, returns to its own QEventLoop, and sends the next
// command from the readyRead handler, so each round trip includes a pass through the loop.
class QtClient : public QObject
{
public:
    QtClient(Transport transport, quint16 port)
        : m_frame(requestFrame())
    {
        if (transport == Transport::Tcp)
            m_socket = new QTcpSocket(this);
        else
            m_socket = new QUdpSocket(this);
        m_socket->connectToHost(QHostAddress::LocalHost, port);
        // Waits up to a second so that the first write finds the socket connected; the result is
        // not checked, and a connection that never comes shows up as the timer's failure in run().
        m_socket->waitForConnected(1000);
        m_timer.setSingleShot(true);
        m_timer.setInterval(1000);
        // Each command restarts this one-second single shot; if no answer completes before it
        // fires, the loop exits with 1 and run() fails.
        connect(&m_timer, &QTimer::timeout, &m_loop, [this] { m_loop.exit(1); });
        connect(m_socket, &QIODevice::readyRead, this, &QtClient::readAnswer);
    }

    bool run(int count, Samples &samples)
    {
        Intervals intervals(samples);
        // The pointer is valid only while run() is on the stack; readAnswer() reports each
        // completed answer through it.
        m_intervals = &intervals;
        m_remaining = count;
        sendNext();
        // Exit code 0 comes from readAnswer() after the last answer, 1 from the timer.
        const bool ok = m_loop.exec() == 0;
        m_intervals = nullptr;
        return ok;
    }

private:
    void sendNext()
    {
        m_socket->write(m_frame);
        m_timer.start();
    }

    void readAnswer()
    {
        m_buffer += m_socket->readAll();
        // Pieces are gathered until the buffer ends in '\r'; only then does the answer count.
        if (!m_buffer.endsWith('\r'))
            return;
        m_timer.stop();
        m_buffer.clear();
        m_intervals->completed();
        // The next command is sent only from here, after an answer completes, so exactly one
        // command is in flight.
        if (--m_remaining > 0)
            sendNext();
        else
            m_loop.exit(0);
    }

    QByteArray m_frame;
    QAbstractSocket *m_socket = nullptr;
    QTimer m_timer;
    QEventLoop m_loop;
    QByteArray m_buffer;
    Intervals *m_intervals = nullptr;
    int m_remaining = 0;
};

// The program's own path: a CKx9Manager given loopback connection info for the transport, fed one
// CRequestQueue of CKx9SimpleRequest per block.
class ProgramClient
{
public:
    ProgramClient(Transport transport, quint16 port)
        : m_manager(nullptr)
    {
        CConnectionInfo info;
        info.setType(transport == Transport::Tcp ? CConnectionInfo::Tcp : CConnectionInfo::Udp);
        info.setTarget(255);
        info.setHostAddress(QHostAddress(QHostAddress::LocalHost));
        info.setHostPort(port);
        m_manager.setConnectionInfo(info);
    }

    bool run(int count, Samples &samples)
    {
        Intervals intervals(samples);
        // A fresh queue per block holds count requests, each with a one-second read timeout and a
        // repeat limit of 2; each request's done signal marks one completion.
        auto *queue = new CRequestQueue(nullptr);
        for (int i = 0; i < count; ++i) {
            // As the window makes its requests.
            auto *request = new CKx9SimpleRequest('L', CommandData, nullptr);
            request->setReadTimeout(1000);
            request->setRepeatLimit(2);
            request->setAddress(255);
            QObject::connect(request, &CAbstractRequest::done, [&intervals] { intervals.completed(); });
            queue->append(request);
        }
        QEventLoop loop;
        // The queue's done signal passes its outcome to exit(), so run() succeeds only when that
        // outcome is CAbstractRequest::Completed; a refused enqueue fails at once.
        QObject::connect(queue, &CAbstractRequest::done, &loop, &QEventLoop::exit);
        if (!m_manager.enqueue(queue))
            return false;
        return loop.exec() == CAbstractRequest::Completed;
    }

private:
    CKx9Manager m_manager;
};

// One sample set per client for one transport; main() keeps one of these for TCP and one for UDP.
struct Figures
{
    Samples plain;
    Samples qt;
    Samples program;
    // The program's path with its debug lines switched off: shows what they cost.
    Samples quietProgram;
};

// Runs the program's path with the debug lines of the category "default" switched off.
bool runQuietly(ProgramClient &program, int block, Samples &samples)
{
    // The rules set here replace any earlier ones, and the empty rules afterwards remove them
    // again, so only client (d) runs with default debug output filtered out.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const bool ok = program.run(block, samples);
    QLoggingCategory::setFilterRules(QString());
    return ok;
}

// `clients` names the clients that take part ("abcd" for all), so that one can be profiled alone.
bool measure(Transport transport, quint16 port, int rounds, int block, const QString &clients, Figures &figures)
{
    // Each client keeps its socket or manager for every round on this transport.
    PosixClient plain(transport, port);
    QtClient qt(transport, port);
    ProgramClient program(transport, port);
    Samples warmUp;
    // The warm-up runs clients (a) to (c) once, whatever `clients` says; its samples are
    // discarded.
    if (!plain.run(block, warmUp) || !qt.run(block, warmUp) || !program.run(block, warmUp))
        return false;
    for (int round = 0; round < rounds; ++round) {
        // A different client goes first in each round, so none profits from the order.
        for (int turn = 0; turn < 4; ++turn) {
            // Round 0 runs clients 0, 1, 2, 3, round 1 runs 1, 2, 3, 0, and so on; client 3 is
            // (d), the program's path run quietly.
            const int client = (round + turn) % 4;
            // Clients 0 to 3 match the letters 'a' to 'd'; a letter missing from `clients` skips
            // that client and leaves the others' order as it is.
            if (!clients.contains(QLatin1Char(char('a' + client))))
                continue;
            const bool ok = client == 0 ? plain.run(block, figures.plain)
                    : client == 1       ? qt.run(block, figures.qt)
                    : client == 2       ? program.run(block, figures.program)
                                        : runQuietly(program, block, figures.quietProgram);
            // One failed block abandons the whole transport.
            if (!ok)
                return false;
        }
    }
    return true;
}

// One table row: client, transport, sample count, then median and p99 in microseconds.
void printRow(const char *name, const char *transport, const Samples &samples)
{
    std::printf("| %s | %s | %d | %.1f | %.1f |\n", name, transport, samples.count(), samples.median(),
                samples.p99());
}

void printRatio(const char *name, const char *transport, const Samples &program, const Samples &reference,
                double target)
{
    // Ratios above 1 mean the program's path is slower than the reference. Only the median decides
    // met or missed: c/b with medians of 60 and 48 us gives 1.25, above 1.2, so missed.
    const double median = program.median() / reference.median();
    const double p99 = program.p99() / reference.p99();
    std::printf("| %s | %s | %.2f | %.2f | at most %.2f | %s |\n", name, transport, median, p99, target,
                median <= target ? "met" : "missed");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Per-command round trip to kx9sim, three clients side by side."));
    parser.addHelpOption();
    const QCommandLineOption simulator(QStringLiteral("simulator"), QStringLiteral("Path of kx9sim."),
                                       QStringLiteral("path"));
    // With the defaults, 40 rounds of 250 commands give each included client up to 40 × 248 = 9920
    // samples per transport.
    const QCommandLineOption rounds(QStringLiteral("rounds"), QStringLiteral("Rounds per client."),
                                    QStringLiteral("n"), QStringLiteral("40"));
    const QCommandLineOption block(QStringLiteral("block"), QStringLiteral("Commands per round."),
                                   QStringLiteral("n"), QStringLiteral("250"));
    const QCommandLineOption clients(QStringLiteral("clients"), QStringLiteral("Clients that take part."),
                                     QStringLiteral("abcd"), QStringLiteral("abcd"));
    parser.addOptions({simulator, rounds, block, clients});
    parser.process(application);

    SimulatorProcess sim(parser.value(simulator));
    // This runs before stderr is redirected, so a failed start can still be reported.
    if (!sim.start()) {
        std::fprintf(stderr, "kx9sim did not start\n");
        return 1;
    }
    // The program's path writes its debug lines as it always does; they go nowhere here.
    if (!std::freopen("/dev/null", "w", stderr))
        return 1;

    Figures tcp;
    Figures udp;
    const int roundCount = parser.value(rounds).toInt();
    const int blockSize = parser.value(block).toInt();
    const QString names = parser.value(clients);
    // TCP is measured before UDP, each with fresh clients; a failure in either ends the program
    // with 1, and no table is printed.
    if (!measure(Transport::Tcp, sim.tcpPort(), roundCount, blockSize, names, tcp)
        || !measure(Transport::Udp, sim.udpPort(), roundCount, blockSize, names, udp)) {
        std::printf("round trip measurement failed\n");
        return 1;
    }

    std::printf("| client | transport | round trips | median us | p99 us |\n|---|---|---|---|---|\n");
    // The same rows are printed for both transports; a client left out by --clients shows 0
    // samples and times of 0.
    for (const auto &[name, figures] : {std::pair<const char *, Figures *>{"tcp", &tcp}, {"udp", &udp}}) {
        printRow("(a) plain POSIX loop", name, figures->plain);
        printRow("(b) minimal Qt client", name, figures->qt);
        printRow("(c) program's path", name, figures->program);
        printRow("(d) the same without its debug lines", name, figures->quietProgram);
    }
    // Targets: (c) may take at most 1.5 times the plain loop's median and 1.2 times the minimal Qt
    // client's.
    std::printf("\n| ratio | transport | median | p99 | target (median) | |\n|---|---|---|---|---|---|\n");
    for (const auto &[name, figures] : {std::pair<const char *, Figures *>{"tcp", &tcp}, {"udp", &udp}}) {
        printRatio("c/a", name, figures->program, figures->plain, 1.5);
        printRatio("c/b", name, figures->program, figures->qt, 1.2);
    }
    // These rows have no targets; they show how far the path comes down without its debug lines.
    std::printf("\n| without debug lines | transport | median | p99 |\n|---|---|---|---|\n");
    for (const auto &[name, figures] : {std::pair<const char *, Figures *>{"tcp", &tcp}, {"udp", &udp}}) {
        std::printf("| d/a | %s | %.2f | %.2f |\n", name, figures->quietProgram.median() / figures->plain.median(),
                    figures->quietProgram.p99() / figures->plain.p99());
        std::printf("| d/b | %s | %.2f | %.2f |\n", name, figures->quietProgram.median() / figures->qt.median(),
                    figures->quietProgram.p99() / figures->qt.p99());
    }
    return 0;
}
