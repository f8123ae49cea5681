// A program start as the single-instance tests need it: it asks for the single running instance
// under the name given as its argument (empty: the default name) and prints "owner" or "other".
// The owner keeps running with a hidden main window, prints "shown" whenever a later start
// brings that window up, and ends when its standard input closes, so that it never outlives
// the test that started it.
#include "COmnarApplication.h"
#include "HelperOutput.h"

#include <QSocketNotifier>
#include <QWidget>

#include <unistd.h>

namespace {

class ShowReporter : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            say("shown");
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char **argv)
{
    COmnarApplication application(QStringLiteral("Quvra"), argc, argv);
    const QString serverName = QCoreApplication::arguments().value(1);
    if (!COmnarApplication::startSingleInstance(serverName)) {
        say("other");
        return 0;
    }
    QWidget window;
    ShowReporter reporter;
    window.installEventFilter(&reporter);
    COmnarApplication::setMainWindow(&window);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&input] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    say("owner");
    return application.exec();
}
