// A window of the frame library alone, for a test under a window manager: its content needs more
// height than the test's screen has and, unlike the program's pages, asks for no layout when the
// window is resized, so the window learns of a change of its frame only from the window's own
// moves and resizes. The program ends when its window is closed.
#include "CMainWindow.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    CMainWindow window;
    auto *content = new QWidget(&window);
    content->setMinimumSize(400, 2000);
    window.setCentralWidget(content);
    window.show();
    return application.exec();
}
