#include "CConnectionGui.h"
#include "CFontZoomer.h"
#include "COmnarApplication.h"
#include "CQuvraWindow.h"
#include "Kx9SimProcess.h"
#include "QuvraWindowProbe.h"

#include <QDir>
#include <QHostAddress>
#include <QIcon>
#include <QTest>
#include <QTimer>

#include <cstdio>

// Shows the control window as a first start of the program does and saves the README's
// screenshots into the folder named by the argument (scripts/screenshots): each page at the size
// the window takes, the connection dialog filled in for the simulator, and the status bar once
// the values have reached the simulator.
namespace {

// The port that the README tells the operator to enter for the simulator.
const quint16 simulatorPort = 5000;
const int actionTimeoutMs = 5000;

bool save(QWidget *widget, const QDir &output, const QString &name)
{
    const QString file = output.filePath(name + QStringLiteral(".png"));
    // The strongest compression: the pictures are kept in the repository.
    if (!widget->grab().save(file, "PNG", 0)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s: %dx%d\n", qPrintable(file), widget->width(), widget->height());
    return true;
}

bool savePages(CQuvraWindow &window, const QDir &output)
{
    const QStringList pages = {QStringLiteral("values"), QStringLiteral("mode"), QStringLiteral("panel"),
                               QStringLiteral("functions")};
    for (int index = 0; index < pages.size(); ++index) {
        window.setCurrentIndex(index);
        QCoreApplication::processEvents();
        if (!save(&window, output, QStringLiteral("%1-%2").arg(index + 1).arg(pages.at(index))))
            return false;
    }
    return true;
}

// The dialog is modal: it is filled in and saved from inside its own event loop, then confirmed.
bool saveConnectionDialog(CQuvraWindow &window, const QuvraWindowProbe &probe, const QDir &output)
{
    bool saved = false;
    QTimer::singleShot(0, &window, [&] {
        auto *dialog = qobject_cast<CConnectionDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->gui()->setType(CConnectionInfo::Tcp);
        dialog->gui()->setTcpAddress(QHostAddress(QHostAddress::LocalHost));
        dialog->gui()->setTcpPort(simulatorPort);
        saved = QTest::qWaitForWindowExposed(dialog) && save(dialog, output, QStringLiteral("5-connection"));
        dialog->accept();
    });
    probe.activate(QStringLiteral("Табло"));
    QTest::mouseClick(probe.button(QStringLiteral("Изменить")), Qt::LeftButton);
    return saved;
}

bool saveStatusAfterValues(CQuvraWindow &window, const QuvraWindowProbe &probe, const QDir &output)
{
    probe.activate(QStringLiteral("Значения"));
    // By the mouse, which leaves the focus on the button as the operator's click does.
    QTest::mouseClick(probe.button(QStringLiteral("Установить значения")), Qt::LeftButton);
    const QString done = QStringLiteral("Значения установлены");
    // "Установка значений..." while the commands go out, then the outcome.
    const auto ended = [&] { return !probe.statusText().startsWith(QStringLiteral("Установка")); };
    if (!QTest::qWaitFor(ended, actionTimeoutMs) || probe.statusText() != done) {
        std::fprintf(stderr, "the values action ended with \"%s\"\n", qPrintable(probe.statusText()));
        return false;
    }
    return save(&window, output, QStringLiteral("6-status"));
}

} // namespace

int main(int argc, char **argv)
{
    COmnarApplication application(QStringLiteral("Quvra"), argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const QDir output(arguments.at(1));
    // As the program's entry sets up its application.
    if (CFontZoomer *zoomer = COmnarApplication::fontZoomer())
        zoomer->setEnabled(true);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/panel.png")));

    Kx9SimProcess simulator;
    if (!simulator.start({QStringLiteral("--tcp-port"), QString::number(simulatorPort), QStringLiteral("--no-udp")})) {
        std::fprintf(stderr, "kx9sim did not start on TCP port %u\n", simulatorPort);
        return 1;
    }

    CQuvraWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    const QuvraWindowProbe probe(&window);
    const bool saved = savePages(window, output) && saveConnectionDialog(window, probe, output)
            && saveStatusAfterValues(window, probe, output);
    return saved ? 0 : 1;
}
