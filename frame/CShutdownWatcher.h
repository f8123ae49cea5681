#ifndef CSHUTDOWNWATCHER_H
#define CSHUTDOWNWATCHER_H

#include <QObject>

// On SIGTERM (a shutdown or a logout), SIGHUP and SIGINT, closes the application's main window as
// the window manager's close request does, so that the window writes its settings, and then ends
// the event loop with 0, also when a dialog's own loop runs or a command still waits. One that the
// program's starter ignores (nohup ignores SIGHUP) stays ignored. Make it a child of the
// application object: the store may still be written when the application ends, and a second
// signal must not cut that short.
class CShutdownWatcher : public QObject
{
    Q_OBJECT

public:
    explicit CShutdownWatcher(QObject *parent = nullptr);
    ~CShutdownWatcher() override;

private:
    void closeMainWindow();
};

#endif
