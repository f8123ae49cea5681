/*
 * Turns a command line into SimOptions and produces the help, version and error texts. One table
 * of fault modes drives the parsing of --fault, the fault part of the help and faultName(), so a
 * mode added there appears in all three. parse() checks in a fixed order: syntax, help, version,
 * stray arguments, numeric ranges, the status byte, the fault mode, the paths, and lastly that
 * some transport is left. The first failure sets the message and returns Error, and fields already
 * filled stay as they are.
 */
#include "SimOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <iterator>

namespace {

// Writes the parsed value into `value` even when it is out of range. The result is false for text
// that is not a whole number, including empty text, and for values outside minimum..maximum with
// both ends included: "65536" fails 0..65535 while "65535" passes.
bool parseNumber(const QString &text, qint64 minimum, qint64 maximum, qint64 &value)
{
    bool ok = false;
    value = text.toLongLong(&ok);
    return ok && value >= minimum && value <= maximum;
}

// The modes of --fault, with what each does to the answers for the help text; a line break in
// the text continues it under the first line.
struct FaultMode
{
    const char *name;
    SimOptions::Fault fault;
    const char *effect;
};

// The help lists the modes in this order, and parseFault() takes the first entry whose name
// matches. None has no entry, so it is only reachable as the default, and faultName() gives empty
// text for it.
const FaultMode faultModes[] = {
    { "silent", SimOptions::Fault::Silent, "never answers" },
    { "second", SimOptions::Fault::Second,
      "answers only every second request of a TCP connection, UDP peer or\n"
      "serial line (the 2nd, the 4th, ...); the others get no answer" },
    { "split", SimOptions::Fault::Split, "writes each answer one byte at a time (UDP: one datagram per byte)" },
    { "preamble", SimOptions::Fault::Preamble, "sends garbage without STX before each answer" },
    { "badsum", SimOptions::Fault::BadSum, "answers with a wrong checksum" },
    { "flood", SimOptions::Fault::Flood, "sends %1 bytes without STX instead of each answer" },
    { "random", SimOptions::Fault::Random,
      "draws for each request, from --seed: mostly a healthy answer, else\n"
      "status 1, silent, split, preamble or badsum" },
};

// Matches the whole name, case-sensitively. On no match `fault` is left untouched, and the caller
// reports the bad value.
bool parseFault(const QString &text, SimOptions::Fault &fault)
{
    for (const FaultMode &mode : faultModes) {
        if (text == QLatin1String(mode.name)) {
            fault = mode.fault;
            return true;
        }
    }
    return false;
}

QString faultHelp()
{
    QString text = QStringLiteral(
        "Without --fault, every request that awaits an answer (type '!') gets a healthy\n"
        "answer: its address, sub-address and command byte with the status byte 0.\n"
        "Fault modes of --fault:");
    // The effect starts 12 columns in: two spaces of indent plus the name padded to 10. A
    // continued line is indented by the same 12 spaces so it stays under the first.
    const QString continuation = QLatin1Char('\n') + QString(12, QLatin1Char(' '));
    for (const FaultMode &mode : faultModes) {
        QString effect = QString::fromLatin1(mode.effect);
        // Only the flood text carries a %1, and FloodSize fills it: "sends 600 bytes without STX
        // ...".
        if (mode.fault == SimOptions::Fault::Flood)
            effect = effect.arg(SimOptions::FloodSize);
        effect.replace(QLatin1Char('\n'), continuation);
        // A negative field width pads on the right, so "split" gets five trailing spaces and the
        // effects line up for every name of up to 10 characters.
        text += QStringLiteral("\n  %1%2").arg(QLatin1String(mode.name), -10).arg(effect);
    }
    return text;
}

struct NumberOption
{
    QCommandLineOption option;
    qint64 minimum;
    qint64 maximum;
};

}

SimOptions::ParseResult SimOptions::parse(const QStringList &arguments, SimOptions &options, QString &message)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulates the Kx9 controller of a fuel-price sign on 127.0.0.1 (TCP, UDP) and\n"
        "on a serial device, and prints what the sign would do with each frame it gets."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption tcpPort(QStringLiteral("tcp-port"),
                                     QStringLiteral("TCP port on 127.0.0.1 (default 5000; 0: any free port)."),
                                     QStringLiteral("N"), QStringLiteral("5000"));
    const QCommandLineOption udpPort(QStringLiteral("udp-port"),
                                     QStringLiteral("UDP port on 127.0.0.1 (default 5000; 0: any free port)."),
                                     QStringLiteral("N"), QStringLiteral("5000"));
    const QCommandLineOption noTcp(QStringLiteral("no-tcp"),
                                   QStringLiteral("Do not listen on TCP (with --no-udp, --serial is needed)."));
    const QCommandLineOption noUdp(QStringLiteral("no-udp"),
                                   QStringLiteral("Do not listen on UDP (with --no-tcp, --serial is needed)."));
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("Serial device to answer on."),
                                    QStringLiteral("PATH"));
    const QCommandLineOption baud(QStringLiteral("baud"),
                                  QStringLiteral("Emulate the wire time of an 8N1 line of this rate on the serial "
                                                 "device (0: none)."),
                                  QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("Append one JSON object per received frame."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption status(QStringLiteral("status"),
                                    QStringLiteral("Status byte of the answers (default 0, the status of a healthy "
                                                   "answer: the command was carried out; any other byte tells "
                                                   "that it failed)."),
                                    QStringLiteral("C"), QStringLiteral("0"));
    const QCommandLineOption fault(QStringLiteral("fault"),
                                   QStringLiteral("One of: silent, second, split, preamble, badsum, flood, random "
                                                  "(see the fault modes below)."),
                                   QStringLiteral("MODE"));
    const QCommandLineOption delay(QStringLiteral("delay"), QStringLiteral("Wait before each answer."),
                                   QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption closeAfter(QStringLiteral("close-after"),
                                        QStringLiteral("Close a TCP connection, the UDP socket or the serial device "
                                                       "after answering N commands."),
                                        QStringLiteral("N"));
    const QCommandLineOption singleClient(QStringLiteral("single-client"),
                                          QStringLiteral("Serve one TCP client at a time: a connection made while "
                                                         "another one is open is reset at once."));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed of the draws of --fault random: the same seed gives the same "
                                                 "sequence of answers."),
                                  QStringLiteral("N"), QStringLiteral("0"));
    parser.addOptions({ tcpPort, udpPort, noTcp, noUdp, serial, baud, log, status, fault, delay, closeAfter,
                        singleClient, seed });

    // Unknown options and options missing their value fail here, before --help is looked at.
    if (!parser.parse(arguments)) {
        message = parser.errorText();
        return ParseResult::Error;
    }
    // Help and version are answered before any value is checked, so they still work beside a bad
    // value such as --tcp-port x.
    if (parser.isSet(helpOption)) {
        message = parser.helpText() + QLatin1Char('\n') + faultHelp();
        return ParseResult::Help;
    }
    if (parser.isSet(versionOption)) {
        message = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion();
        return ParseResult::Version;
    }
    if (!parser.positionalArguments().isEmpty()) {
        message = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
        return ParseResult::Error;
    }

    // Each entry's position must match the index read out below: values[0] is the TCP port and
    // values[5] the seed. The seed's upper bound is the largest quint32, and 3600000 ms is one
    // hour of delay.
    const NumberOption numbers[] = {
        { tcpPort, 0, 65535 }, { udpPort, 0, 65535 }, { baud, 0, 4000000 },
        { delay, 0, 3600000 }, { closeAfter, 1, 1000000000 }, { seed, 0, 4294967295LL },
    };
    qint64 values[std::size(numbers)] = {};
    for (size_t i = 0; i < std::size(numbers); ++i) {
        const NumberOption &number = numbers[i];
        // Only --close-after has no default. When it is not given, its value stays 0, and the
        // connections treat 0 as never closing. Options with a default are checked even when not
        // given.
        if (!parser.isSet(number.option) && number.option.defaultValues().isEmpty())
            continue;
        if (!parseNumber(parser.value(number.option), number.minimum, number.maximum, values[i])) {
            // names().constFirst() is the long name, giving for example "Bad value 'x' for
            // --delay: a number from 0 to 3600000 is needed."
            message = QStringLiteral("Bad value '%1' for --%2: a number from %3 to %4 is needed.")
                          .arg(parser.value(number.option), number.option.names().constFirst())
                          .arg(number.minimum)
                          .arg(number.maximum);
            return ParseResult::Error;
        }
    }
    options.tcpPort = quint16(values[0]);
    options.udpPort = quint16(values[1]);
    options.baud = int(values[2]);
    options.delayMs = int(values[3]);
    options.closeAfter = int(values[4]);
    options.seed = quint32(values[5]);

    // The status is a character, not a number: the default "0" stores 0x30 and "--status 1" stores
    // 0x31. Empty text, several characters and any character above U+00FF all fail.
    const QString statusText = parser.value(status);
    if (statusText.size() != 1 || statusText.at(0).unicode() > 0xff) {
        message = QStringLiteral("Bad value '%1' for --status: a single Latin-1 character is needed.").arg(statusText);
        return ParseResult::Error;
    }
    options.status = statusText.at(0).unicode();

    // Without --fault, options.fault keeps what it held, which is Fault::None for a fresh
    // SimOptions.
    if (parser.isSet(fault) && !parseFault(parser.value(fault), options.fault)) {
        message = QStringLiteral("Bad value '%1' for --fault: one of silent, second, split, preamble, badsum, flood, "
                                 "random is needed.")
                      .arg(parser.value(fault));
        return ParseResult::Error;
    }

    options.tcp = !parser.isSet(noTcp);
    options.udp = !parser.isSet(noUdp);
    options.singleClient = parser.isSet(singleClient);
    // An option that was not given and has no default yields empty text, so an empty serialPath
    // means no serial device. An explicit empty path such as --serial= is refused below.
    options.serialPath = parser.value(serial);
    options.logPath = parser.value(log);
    if (parser.isSet(serial) && options.serialPath.isEmpty()) {
        message = QStringLiteral("Empty path for --serial.");
        return ParseResult::Error;
    }
    if (parser.isSet(log) && options.logPath.isEmpty()) {
        message = QStringLiteral("Empty path for --log.");
        return ParseResult::Error;
    }
    if (!options.tcp && !options.udp && options.serialPath.isEmpty()) {
        message = QStringLiteral("Nothing to answer on: with --no-tcp and --no-udp, --serial is needed.");
        return ParseResult::Error;
    }
    return ParseResult::Ok;
}

// Searches the same table; Fault::None gives empty text.
QString SimOptions::faultName(Fault fault)
{
    for (const FaultMode &mode : faultModes) {
        if (mode.fault == fault)
            return QLatin1String(mode.name);
    }
    return QString();
}
