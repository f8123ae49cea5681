/*
 * Carries POSIX signals into the Qt event loop through one pipe per process: watch makes the pipe
 * and puts handle in place for each signal not already ignored, handle writes the signal number
 * into it, and readPipe, run by the notifier, emits received for every byte. The pipe is
 * file-scope so that the static handler can reach it. The destructor puts the earlier actions back
 * before it closes the pipe.
 */
#include "CSignalWatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Read end, write end; -1 while nobody watches, which is what makes a second watch fail.
int signalPipe[2] = { -1, -1 };

}

CSignalWatcher::CSignalWatcher(QObject *parent)
    : QObject(parent)
{
}

CSignalWatcher::~CSignalWatcher()
{
    // No notifier means watch never made a pipe, so there is nothing to undo.
    if (!m_notifier)
        return;
    // The handler must be gone before its pipe is.
    for (const WatchedSignal &watched : qAsConst(m_watched))
        ::sigaction(watched.number, &watched.previous, nullptr);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

bool CSignalWatcher::watch(const QVector<int> &signalNumbers, QString &error)
{
    if (signalPipe[0] != -1) {
        error = QStringLiteral("signals are watched already");
        return false;
    }
    // Non-blocking, so the handler never waits on a full pipe and readPipe's loop stops once the
    // pipe is empty.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = QStringLiteral("cannot create the signal pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CSignalWatcher::readPipe);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &CSignalWatcher::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : signalNumbers) {
        WatchedSignal watched = { signalNumber, {} };
        // Read first: a handler put over an inherited ignore would let the signal in for a moment.
        ::sigaction(signalNumber, nullptr, &watched.previous);
        if (watched.previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signalNumber, &action, nullptr);
        m_watched.append(watched);
    }
    return true;
}

void CSignalWatcher::handle(int signalNumber)
{
    // The write may change errno under the code that the signal interrupted.
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    // A full pipe already holds a wake-up; losing this byte changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void CSignalWatcher::readPipe()
{
    char byte = 0;
    // Several signals can arrive before the notifier fires, so every byte is read.
    while (::read(signalPipe[0], &byte, 1) == 1)
        emit received(byte);
}
