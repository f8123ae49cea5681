#include "AnswerPacer.h"

#include <QTimerEvent>

#include <utility>

AnswerPacer::AnswerPacer(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
}

void AnswerPacer::enqueue(const QByteArray &bytes, qint64 delayNs, qint64 byteIntervalNs, Writer writer,
                          Finished finished)
{
    Answer answer;
    answer.bytes = bytes;
    answer.readyAt = m_clock.nsecsElapsed() + delayNs;
    answer.byteInterval = byteIntervalNs;
    answer.writer = std::move(writer);
    answer.finished = std::move(finished);
    m_answers.enqueue(answer);
    run();
}

void AnswerPacer::clear()
{
    ++m_generation;
    m_answers.clear();
    m_timer.stop();
}

void AnswerPacer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_timer.stop();
    run();
}

qint64 AnswerPacer::nextDue(const Answer &answer) const
{
    if (answer.startedAt < 0)
        return answer.byteInterval > 0 ? qMax(answer.readyAt, m_lineFreeAt) + answer.byteInterval
                                       : qMax(answer.readyAt, m_lineFreeAt);
    return answer.startedAt + (answer.written + 1) * answer.byteInterval;
}

void AnswerPacer::run()
{
    // A writer may end the line (a failed write closes it), which clears the queue under us.
    const quint64 generation = m_generation;
    while (!m_answers.isEmpty()) {
        Answer &answer = m_answers.head();
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 due = nextDue(answer);
        if (due > now) {
            // Rounded up: a byte is never written before its time.
            const qint64 waitMs = (due - now + 999999) / 1000000;
            m_timer.start(int(waitMs), Qt::PreciseTimer, this);
            return;
        }
        // Later bytes are timed from the first one as actually written: a late start does not
        // make the rest of the answer faster than the line.
        if (answer.startedAt < 0)
            answer.startedAt = now - answer.byteInterval;

        if (answer.byteInterval > 0) {
            // Every byte whose time has passed goes out now, each in its own write.
            while (answer.written < answer.bytes.size() && nextDue(answer) <= now) {
                const int index = answer.written++;
                answer.writer(answer.bytes.mid(index, 1));
                if (generation != m_generation)
                    return;
            }
            if (answer.written < answer.bytes.size())
                continue;
        } else {
            answer.writer(answer.bytes);
            if (generation != m_generation)
                return;
        }
        m_lineFreeAt = now;
        const Finished finished = std::move(answer.finished);
        m_answers.dequeue();
        if (finished)
            finished();
    }
}
