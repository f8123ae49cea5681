#ifndef CSIGNALWATCHER_H
#define CSIGNALWATCHER_H

#include <QObject>
#include <QVector>

#include <signal.h>

class QSocketNotifier;

// Turns POSIX signals into a Qt signal, emitted from the event loop of the watcher's thread. The
// handler only writes the signal number into a pipe, which is async-signal-safe; a notifier reads
// it. A signal that the process ignores already, as it inherits it from a starter such as nohup,
// stays ignored and is not watched. One watcher watches at a time in a process. QtCore only: the
// simulator builds it in as well.
class CSignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit CSignalWatcher(QObject *parent = nullptr);
    // Gives the watched signals the actions back that they had before.
    ~CSignalWatcher() override;

    // False, with the reason, when no pipe can be had or another watcher watches already.
    bool watch(const QVector<int> &signalNumbers, QString &error);

signals:
    void received(int signalNumber);

private:
    struct WatchedSignal
    {
        int number;
        struct sigaction previous;
    };

    static void handle(int signalNumber);
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    QVector<WatchedSignal> m_watched;
};

#endif
