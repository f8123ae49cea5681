#ifndef SIMOPTIONS_H
#define SIMOPTIONS_H

#include <QString>
#include <QStringList>

// How the simulator was asked to behave. Every option may be given more than once; the last
// value counts, so that a caller can override defaults by appending to a command line.
struct SimOptions
{
    enum class Fault {
        None,
        Silent,   // never answer
        Second,   // answer only every second request of a connection or peer
        Split,    // answer one byte per write
        Preamble, // garbage without STX before the answer
        BadSum,   // answer with a wrong checksum
        Flood,    // a flood of bytes without STX instead of an answer
        Random,   // for each request one of several behaviours, drawn from the seed
    };
    enum class ParseResult { Ok, Help, Version, Error };

    static constexpr int FloodSize = 600;

    bool tcp = true;
    quint16 tcpPort = 5000;
    bool udp = true;
    quint16 udpPort = 5000;
    QString serialPath;
    int baud = 0;
    QString logPath;
    int status = '0';
    Fault fault = Fault::None;
    int delayMs = 0;
    int closeAfter = 0;
    bool singleClient = false; // one TCP client at a time; a further connection is reset
    quint32 seed = 0;

    // Fills the options from a command line (arguments()[0] is the program). For Help and
    // Version, `message` is the text to print; for Error, the reason.
    static ParseResult parse(const QStringList &arguments, SimOptions &options, QString &message);
    // The name that --fault takes for a mode ("silent", ...); empty for None.
    static QString faultName(Fault fault);
};

#endif
