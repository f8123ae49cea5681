#include "COmnarApplication.h"
#include "CQuvraWindow.h"

#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <cstdio>

// Shows the control window as the program does and saves a picture of each of its pages into
// the folder named by the argument: the README's screenshots, taken by scripts/screenshots.
int main(int argc, char **argv)
{
    COmnarApplication application(QStringLiteral("Quvra"), argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const QDir output(arguments.at(1));

    CQuvraWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    // The toolkit's first size shows the first page only; make room for the tallest, as the
    // operator would once (the window keeps its geometry).
    QSize content;
    const QList<QMdiSubWindow *> subWindows = window.findChildren<QMdiSubWindow *>();
    for (const QMdiSubWindow *subWindow : subWindows)
        content = content.expandedTo(subWindow->widget()->sizeHint());
    const QMdiArea *area = window.findChild<QMdiArea *>();
    window.resize(window.size() + content.expandedTo(area->viewport()->size()) - area->viewport()->size());

    const QStringList pages = {QStringLiteral("values"), QStringLiteral("mode"), QStringLiteral("panel"),
                               QStringLiteral("functions")};
    for (int index = 0; index < pages.size(); ++index) {
        window.setCurrentIndex(index);
        QCoreApplication::processEvents();
        const QString file = output.filePath(QStringLiteral("%1-%2.png").arg(index + 1).arg(pages.at(index)));
        if (!window.grab().save(file))
            return 1;
        std::printf("%s\n", qPrintable(file));
    }
    return 0;
}
