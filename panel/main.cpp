#include "CFontZoomer.h"
#include "COmnarApplication.h"
#include "CQuvraWindow.h"
#include "CShutdownWatcher.h"

#include <QIcon>

int main(int argc, char *argv[])
{
    // The toolkit's own answer to a session manager's save closes every window, which ends the
    // program at a mere checkpoint; the window saves on the request itself instead (below).
    QGuiApplication::setFallbackSessionManagementEnabled(false);
    COmnarApplication application(QStringLiteral("Quvra"), argc, argv);
    if (CFontZoomer *zoomer = COmnarApplication::fontZoomer())
        zoomer->setEnabled(true);
    // Before any window exists, so that every window shows it from its first paint.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/panel.png")));

    // Another instance of this user has been brought to the front, or this one could not claim the
    // name, which startSingleInstance has said on the error output.
    if (!COmnarApplication::startSingleInstance(QString()))
        return 0;

    CQuvraWindow window;
    window.show();
    COmnarApplication::setMainWindow(&window);
    new CShutdownWatcher(&application);
    // Each save of the session, a checkpoint or the one before a logout, writes what a close writes
    // and leaves the program running; a logout then ends it through the window's close.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &window, &CMainWindow::saveSettings);
    return QApplication::exec();
}
