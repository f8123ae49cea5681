#ifndef KX9SIMULATOR_H
#define KX9SIMULATOR_H

#include "CommandLog.h"
#include "Kx9Frame.h"
#include "SignState.h"
#include "SimOptions.h"

#include <QObject>
#include <QRandomGenerator>

// The sign's controller: opens the endpoints the options ask for, carries out the commands
// that reach any of them, logs them, and tells each endpoint what to send back.
class Kx9Simulator : public QObject
{
    Q_OBJECT

public:
    enum class Transport { Tcp, Udp, Serial };

    struct Reply
    {
        QByteArray bytes;        // empty: nothing is sent
        bool answered = false;   // the bytes hold an answer frame (a faulty one too)
        bool bytePerWrite = false;
        QString fault;           // --fault random: the name of what was drawn for this request
        // What a fault or --status did to the answer, and which: empty for a healthy answer.
        QString note;
    };

    // Between the single-byte writes of a split answer where no line rate sets the pace, so
    // that the peer gets a chance to read the bytes one by one.
    static constexpr qint64 SplitIntervalNs = 1000000;

    explicit Kx9Simulator(const SimOptions &options, QObject *parent = nullptr);

    // Opens the log and every endpoint and prints one line for each, then the ready line.
    bool start(QString &error);
    const SimOptions &options() const { return m_options; }

    // Logs the frame, carries it out and gives what to send back. `requests` counts the
    // requests of one connection, peer or line that await an answer; handle() counts this one.
    Reply handle(Transport transport, const Kx9Frame &frame, int &requests);

    // What the options make of a frame: `requestNumber` is its number among the requests of
    // its connection or peer that await an answer, starting at 1. `draw` names what --fault
    // random drew, whose fault and status the options then hold.
    static Reply replyFor(const SimOptions &options, const Kx9Frame &frame, int requestNumber,
                          const QString &draw = QString());
    static QString describe(SignState &state, const Kx9Frame &frame);

private:
    // --fault random: one draw for each request that awaits an answer.
    Reply randomReply(const Kx9Frame &frame);
    void log(Transport transport, const Kx9Frame &frame, const Reply &reply);

    SimOptions m_options;
    SignState m_state;
    CommandLog m_log;
    QRandomGenerator m_random;
};

#endif
