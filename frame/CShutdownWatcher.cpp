#include "CShutdownWatcher.h"

#include "COmnarApplication.h"
#include "CSignalWatcher.h"

#include <QWidget>

#include <signal.h>

CShutdownWatcher::CShutdownWatcher(QObject *parent)
    : QObject(parent)
{
    auto *watcher = new CSignalWatcher(this);
    connect(watcher, &CSignalWatcher::received, this, &CShutdownWatcher::closeMainWindow);
    QString error;
    // The program runs on without it; these signals then end it at once, unsaved.
    if (!watcher->watch({ SIGTERM, SIGHUP, SIGINT }, error))
        qWarning("Shutdown signals end the program without saving: %s", qPrintable(error));
}

CShutdownWatcher::~CShutdownWatcher() = default;

void CShutdownWatcher::closeMainWindow()
{
    if (QWidget *window = COmnarApplication::mainWindow())
        window->close();
    // Every running loop, a modal dialog's too, and whether the window took the close or not.
    QCoreApplication::exit(0);
}
