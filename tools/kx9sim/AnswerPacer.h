#ifndef ANSWERPACER_H
#define ANSWERPACER_H

#include <QByteArray>
#include <QObject>
#include <QQueue>

class QSocketNotifier;

#include <functional>

// Writes answers at their time, one after another, on one connection, peer or line.
// An answer is either written whole once its delay has passed, or byte by byte: byte k is
// written k intervals after the first byte (which itself waits one interval), on a monotonic
// clock. The wake-ups come from a nanosecond timer (timerfd), since the toolkit's timers round
// to whole milliseconds, which at 9600 baud would add most of a byte time to every answer.
class AnswerPacer : public QObject
{
    Q_OBJECT

public:
    using Writer = std::function<void(const QByteArray &)>;
    using Finished = std::function<void()>;

    explicit AnswerPacer(QObject *parent = nullptr);
    ~AnswerPacer() override;

    // `delayNs` counts from now; an answer never starts before the one queued ahead of it has
    // been written. `byteIntervalNs` 0 writes the bytes in one write. `finished` runs after
    // the last byte has been written.
    void enqueue(const QByteArray &bytes, qint64 delayNs, qint64 byteIntervalNs, Writer writer,
                 Finished finished = Finished());
    void clear();

private:
    struct Answer
    {
        QByteArray bytes;
        qint64 readyAt = 0;
        qint64 byteInterval = 0;
        Writer writer;
        Finished finished;
        qint64 startedAt = -1;
        int written = 0;
    };

    void run();
    void wakeAt(qint64 due);
    void timerExpired();
    // When the next write of the head answer is due, on the monotonic clock.
    qint64 nextDue(const Answer &answer) const;

    QQueue<Answer> m_answers;
    int m_timerFd = -1;
    QSocketNotifier *m_timerNotifier = nullptr;
    qint64 m_lineFreeAt = 0;
    quint64 m_generation = 0;
};

#endif
