#include "AnswerPacer.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <utility>

namespace {

qint64 monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}

AnswerPacer::AnswerPacer(QObject *parent)
    : QObject(parent)
    , m_timerFd(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
{
    m_timerNotifier = new QSocketNotifier(m_timerFd, QSocketNotifier::Read, this);
    connect(m_timerNotifier, &QSocketNotifier::activated, this, &AnswerPacer::timerExpired);
}

AnswerPacer::~AnswerPacer()
{
    delete m_timerNotifier;
    ::close(m_timerFd);
}

void AnswerPacer::enqueue(const QByteArray &bytes, qint64 delayNs, qint64 byteIntervalNs, Writer writer,
                          Finished finished)
{
    Answer answer;
    answer.bytes = bytes;
    answer.readyAt = monotonicNs() + delayNs;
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
    wakeAt(0);
}

// Arms the timer for the given time on the monotonic clock; 0 disarms it.
void AnswerPacer::wakeAt(qint64 due)
{
    itimerspec when = {};
    when.it_value.tv_sec = time_t(due / 1000000000);
    when.it_value.tv_nsec = long(due % 1000000000);
    timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME, &when, nullptr);
}

void AnswerPacer::timerExpired()
{
    quint64 expirations;
    if (::read(m_timerFd, &expirations, sizeof expirations) != sizeof expirations)
        return;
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
        const qint64 now = monotonicNs();
        const qint64 due = nextDue(answer);
        if (due > now) {
            wakeAt(due);
            return;
        }
        if (answer.startedAt < 0)
            answer.startedAt = now - answer.byteInterval;

        if (answer.byteInterval > 0) {
            // Every byte whose time has passed goes out now, each in its own write.
            while (answer.written < answer.bytes.size() && nextDue(answer) <= now) {
                const int index = answer.written++;
                answer.writer(answer.bytes.mid(index, 1));
                if (generation != m_generation)
                    return;
                // Later bytes are timed from the first one as actually written, that is once its
                // write has returned: neither a late start nor a slow write makes the rest of the
                // answer faster than the line.
                if (index == 0)
                    answer.startedAt = monotonicNs() - answer.byteInterval;
            }
            if (answer.written < answer.bytes.size())
                continue;
        } else {
            answer.writer(answer.bytes);
            if (generation != m_generation)
                return;
        }
        m_lineFreeAt = monotonicNs();
        const Finished finished = std::move(answer.finished);
        m_answers.dequeue();
        if (finished)
            finished();
    }
}
