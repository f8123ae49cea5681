// The values action (19 commands) end to end: the control window's button, the manager, the device
// and kx9sim, until the status bar shows the outcome.
// Over TCP it runs in turn with a plain client that connects and makes the same 19 round trips.
// Over a pty pair with kx9sim emulating a 9600-baud 8N1 line it is set against the wire time of
// its frames and answers.
#include "COmnarApplication.h"
#include "CKx9Manager.h"
#include "CQuvraCommand.h"
#include "CQuvraWindow.h"
#include "Samples.h"
#include "SimulatorProcess.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Bytes counted for each answer when the wire time is worked out.
const int AnswerSize = 11;
// 8N1: one start bit, eight data bits and one stop bit.
const int BitsPerByte = 10;

// The frames the window sends for its values action.
QList<QByteArray> valuesFrames(CQuvraWindow &window)
{
    // Builds one frame for each command that CQuvraCommand::valuesCommands() makes from the
    // window's current settings, addressed to the connection's target with sub-address 255.
    QList<int> types;
    for (const QVariant &type : window.petrolTypes())
        types << type.toInt();
    const QList<CQuvraCommand> commands = CQuvraCommand::valuesCommands(
            types, variantListToStringList(window.petrolNames()),
            variantListToStringList(window.petrolValues()), window.petrolTemperature());
    QList<QByteArray> frames;
    for (const CQuvraCommand &command : commands) {
        CKx9Header header;
        header.address = window.connectionInfo().target();
        header.subAddress = 255;
        header.command = command.command;
        header.status = '!';
        frames << CKx9Request::makeFrame(header, command.data);
    }
    return frames;
}

// Connects, makes one round trip per frame and closes: the least any client has to do.
bool plainValues(quint16 port, const QList<QByteArray> &frames)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect skips every frame and returns false; the timing in overTcp() includes the
    // connect.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    for (const QByteArray &frame : frames) {
        if (!ok)
            break;
        ok = ::write(fd, frame.constData(), size_t(frame.size())) == frame.size();
        char answer[256];
        ssize_t size = 0;
        // An answer may come in pieces; reads are appended until the last byte read is '\r', and a
        // read returning 0 or less fails the run.
        while (ok && (size == 0 || answer[size - 1] != '\r')) {
            const ssize_t got = ::read(fd, answer + size, sizeof answer - size_t(size));
            ok = got > 0;
            size += got;
        }
    }
    ::close(fd);
    return ok;
}

class ValuesAction
{
public:
    explicit ValuesAction(CQuvraWindow &window)
    {
        // The button is picked by its label text; if several match, the last one found wins.
        for (QPushButton *button : window.findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("Установить значения"))
                m_button = button;
        }
        // The loop ends on the status bar's text: the success text gives 0, either failure text
        // gives 1, and any other message is ignored, so the loop keeps waiting.
        QObject::connect(window.statusBar(), &QStatusBar::messageChanged, &m_loop, [this](const QString &text) {
            if (text == QStringLiteral("Значения установлены"))
                m_loop.exit(0);
            else if (text == QStringLiteral("Нет ответа") || text == QStringLiteral("Нет соединения"))
                m_loop.exit(1);
        });
    }

    // Milliseconds from the click to the success text, negative on failure.
    double run()
    {
        QElapsedTimer clock;
        clock.start();
        m_button->click();
        // No timeout is added here; the wait lasts until the window shows one of the outcome
        // texts.
        if (m_loop.exec() != 0)
            return -1;
        const double elapsed = clock.nsecsElapsed() / 1e6;
        // The manager closes its device from the event loop; let it, before the next click.
        QEventLoop settle;
        // The zero-time timer lets the loop handle what is pending, then ends it.
        QTimer::singleShot(0, &settle, &QEventLoop::quit);
        settle.exec();
        return elapsed;
    }

private:
    QPushButton *m_button = nullptr;
    QEventLoop m_loop;
};

// One table row: name, run count, then median and p99 in milliseconds.
void printRow(const char *name, const Samples &samples)
{
    std::printf("| %s | %d | %.2f | %.2f |\n", name, samples.count(), samples.median(), samples.p99());
}

int overTcp(CQuvraWindow &window, const QString &simulator, int iterations)
{
    SimulatorProcess sim(simulator);
    // Only the TCP endpoint is needed here.
    if (!sim.start({QStringLiteral("--no-udp")}))
        return 1;
    CConnectionInfo info;
    info.setType(CConnectionInfo::Tcp);
    info.setTarget(255);
    info.setHostAddress(QHostAddress(QHostAddress::LocalHost));
    info.setHostPort(sim.tcpPort());
    window.setConnectionInfo(info);
    // The frames are built once, after the connection info is set, so the plain client sends them
    // to the same target, 255.
    const QList<QByteArray> frames = valuesFrames(window);
    ValuesAction action(window);

    Samples program, quietProgram, plain;
    QElapsedTimer clock;
    // The iterations i = -20 to -1 are twenty warm-up rounds, run but not recorded.
    for (int i = -20; i < iterations; ++i) {
        for (int turn = 0; turn < 3; ++turn) {
            // Adding 30 keeps the left operand non-negative for i ≥ -20 and, being a multiple of
            // 3, leaves the rotation as it is: i = -20 gives 1, 2, 0, and i = 0 gives 0, 1, 2.
            const int client = (i + 30 + turn) % 3;
            if (client < 2) {
                // The second kind runs with the window's and the link's debug lines switched off.
                QLoggingCategory::setFilterRules(client == 1 ? QStringLiteral("default.debug=false") : QString());
                const double elapsed = action.run();
                QLoggingCategory::setFilterRules(QString());
                if (elapsed < 0)
                    return 1;
                if (i >= 0)
                    (client == 0 ? program : quietProgram).add(elapsed);
            } else {
                // The plain client's time covers the connect, every round trip and the close.
                clock.start();
                if (!plainValues(sim.tcpPort(), frames))
                    return 1;
                if (i >= 0)
                    plain.add(clock.nsecsElapsed() / 1e6);
            }
        }
    }
    std::printf("| values action over TCP (19 commands) | runs | median ms | p99 ms |\n|---|---|---|---|\n");
    printRow("plain client: connect and 19 round trips", plain);
    printRow("the window's values action", program);
    printRow("the same without debug lines", quietProgram);
    // Only the median decides the target of 1.5.
    const double ratio = program.median() / plain.median();
    std::printf("\n| ratio | median | p99 | target (median) | |\n|---|---|---|---|---|\n");
    std::printf("| window / plain | %.2f | %.2f | at most 1.50 | %s |\n", ratio, program.p99() / plain.p99(),
                ratio <= 1.5 ? "met" : "missed");
    std::printf("| without debug lines / plain | %.2f | %.2f | | |\n", quietProgram.median() / plain.median(),
                quietProgram.p99() / plain.p99());
    return 0;
}

// A socat pty pair: the program opens one end, the simulator the other.
class PtyPair
{
public:
    // socat creates two linked pseudo-terminals as links in the temporary directory; start() waits
    // up to 5 s for both links to appear, because the process having started does not mean they
    // exist yet.
    bool start()
    {
        m_process.start(QStringLiteral("socat"),
                        {QStringLiteral("pty,raw,echo=0,link=") + programEnd(),
                         QStringLiteral("pty,raw,echo=0,link=") + simulatorEnd()});
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!(QFile::exists(programEnd()) && QFile::exists(simulatorEnd()))) {
            if (clock.elapsed() > 5000)
                return false;
            QThread::msleep(5);
        }
        return true;
    }
    // Stops socat; overSerial() declares the pair before the simulator, so the simulator is
    // stopped first.
    ~PtyPair()
    {
        m_process.terminate();
        m_process.waitForFinished(2000);
    }
    QString programEnd() const { return m_dir.filePath(QStringLiteral("program")); }
    QString simulatorEnd() const { return m_dir.filePath(QStringLiteral("simulator")); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

int overSerial(CQuvraWindow &window, const QString &simulator, int iterations)
{
    const int baud = 9600;
    PtyPair line;
    if (!line.start())
        return 1;
    SimulatorProcess sim(simulator);
    if (!sim.start({QStringLiteral("--no-tcp"), QStringLiteral("--no-udp"), QStringLiteral("--serial"),
                    line.simulatorEnd(), QStringLiteral("--baud"), QString::number(baud)}))
        return 1;
    // A serial connection at the same baud rate, opened on the program's end of the pair.
    CConnectionInfo info = CConnectionInfo::serialConnection(1, baud);
    info.setSerialName(line.programEnd());
    info.setTarget(255);
    window.setConnectionInfo(info);

    // Each frame counts its own size plus one answer of AnswerSize bytes; 19 frames of 20 bytes
    // would give 19 × 31 = 589 bytes, and 589 × 10 × 1000 / 9600 ≈ 613.5 ms.
    int bytes = 0;
    for (const QByteArray &frame : valuesFrames(window))
        bytes += frame.size() + AnswerSize;
    const double wireMs = bytes * BitsPerByte * 1000.0 / baud;

    ValuesAction action(window);
    Samples program;
    // Two warm-up actions, then `iterations` recorded ones; here the action runs alone, with no
    // other client taking turns.
    for (int i = -2; i < iterations; ++i) {
        const double elapsed = action.run();
        if (elapsed < 0)
            return 1;
        if (i >= 0)
            program.add(elapsed);
    }
    std::printf("| values action over an emulated %d-baud line | runs | median ms | p99 ms |\n|---|---|---|---|\n",
                baud);
    // The wire time is one fixed value, so it fills both columns.
    std::printf("| wire time of its %d bytes (10 bits each) | - | %.2f | %.2f |\n", bytes, wireMs, wireMs);
    printRow("the window's values action", program);
    // A ratio of 1.05 means the action took 5% longer than its bytes need on the wire.
    const double ratio = program.median() / wireMs;
    std::printf("\n| ratio | median | p99 | target (median) | |\n|---|---|---|---|---|\n");
    std::printf("| action / wire time | %.3f | %.3f | at most 1.05 | %s |\n", ratio, program.p99() / wireMs,
                ratio <= 1.05 ? "met" : "missed");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // The settings directory and the offscreen platform are set before the application object
    // exists, so the window starts from a fresh, empty settings directory without a display.
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("config"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    COmnarApplication application(QStringLiteral("Quvra"), argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The values action end to end."));
    parser.addHelpOption();
    const QCommandLineOption simulator(QStringLiteral("simulator"), QStringLiteral("Path of kx9sim."),
                                       QStringLiteral("path"));
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("Over an emulated serial line."));
    const QCommandLineOption iterations(QStringLiteral("iterations"), QStringLiteral("Actions measured."),
                                        QStringLiteral("n"), QStringLiteral("300"));
    parser.addOptions({simulator, serial, iterations});
    parser.process(application);

    CQuvraWindow window;
    window.show();
    // The window writes its debug lines as it always does; they go nowhere here.
    if (!std::freopen("/dev/null", "w", stderr))
        return 1;
    const int count = parser.value(iterations).toInt();
    // --serial picks the emulated line, otherwise TCP is used; either returns 0 on success and 1
    // at the first failure.
    const int result = parser.isSet(serial) ? overSerial(window, parser.value(simulator), count)
                                            : overTcp(window, parser.value(simulator), count);
    if (result != 0)
        std::printf("the values benchmark failed\n");
    return result;
}
