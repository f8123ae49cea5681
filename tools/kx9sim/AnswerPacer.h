#ifndef ANSWERPACER_H
#define ANSWERPACER_H

#include <QBasicTimer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QQueue>

#include <functional>

// Writes answers at their time, one after another, on one connection, peer or line.
// An answer is either written whole once its delay has passed, or byte by byte: byte k is
// written k intervals after the first byte (which itself waits one interval), on a monotonic
// clock, so that the rounding of the millisecond timer does not add up over an answer.
class AnswerPacer : public QObject
{
    Q_OBJECT

public:
    using Writer = std::function<void(const QByteArray &)>;
    using Finished = std::function<void()>;

    explicit AnswerPacer(QObject *parent = nullptr);

    // `delayNs` counts from now; an answer never starts before the one queued ahead of it has
    // been written. `byteIntervalNs` 0 writes the bytes in one write. `finished` runs after
    // the last byte has been written.
    void enqueue(const QByteArray &bytes, qint64 delayNs, qint64 byteIntervalNs, Writer writer,
                 Finished finished = Finished());
    void clear();

protected:
    void timerEvent(QTimerEvent *event) override;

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
    // When the next write of the head answer is due, on m_clock.
    qint64 nextDue(const Answer &answer) const;

    QQueue<Answer> m_answers;
    QElapsedTimer m_clock;
    QBasicTimer m_timer;
    qint64 m_lineFreeAt = 0;
    quint64 m_generation = 0;
};

#endif
