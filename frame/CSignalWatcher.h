#ifndef CSIGNALWATCHER_H
#define CSIGNALWATCHER_H

#include <QObject>
#include <QVector>

class QSocketNotifier;

// Turns POSIX signals into a Qt signal, emitted from the event loop of the watcher's thread. The
// handler only writes the signal number into a pipe, which is async-signal-safe; a notifier reads
// it. One watcher watches at a time in a process. QtCore only: the simulator builds it in as well.
class CSignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit CSignalWatcher(QObject *parent = nullptr);
    // Gives the watched signals their default action back.
    ~CSignalWatcher() override;

    // False, with the reason, when no pipe can be had or another watcher watches already.
    bool watch(const QVector<int> &signalNumbers, QString &error);

signals:
    void received(int signalNumber);

private:
    static void handle(int signalNumber);
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    QVector<int> m_signalNumbers;
};

#endif
