#ifndef PAGECLOSER_H
#define PAGECLOSER_H

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTabBar>
#include <QTest>
#include <QTimer>

// Asks a page of a tabbed MDI area to close in each of the ways an operator or code can: the
// entry "Закрыть" of the tab's menu (a right click on the tab), the two close shortcuts on the
// focused page, a middle click on the tab, the tab's close button (the tabs made closable first)
// and QMdiSubWindow::close. Each way activates the page first, as a click on its tab does.
class PageCloser
{
public:
    enum Way { TabMenuEntry, CtrlW, CtrlF4, MiddleClick, TabCloseButton, CloseCall };

    static QList<Way> ways() { return {TabMenuEntry, CtrlW, CtrlF4, MiddleClick, TabCloseButton, CloseCall}; }

    static const char *name(Way way)
    {
        switch (way) {
        case TabMenuEntry:
            return "tab menu entry";
        case CtrlW:
            return "Ctrl+W";
        case CtrlF4:
            return "Ctrl+F4";
        case MiddleClick:
            return "middle click on the tab";
        case TabCloseButton:
            return "tab close button";
        case CloseCall:
            return "QMdiSubWindow::close";
        }
        return "";
    }

    explicit PageCloser(QMdiSubWindow *page) : m_page(page) {}

    // False when the way could not be played out (no tab, no menu entry, no close button); whether
    // the page then closed is for the caller to see.
    bool ask(Way way)
    {
        QMdiArea *area = m_page->mdiArea();
        QTabBar *tabs = area->findChild<QTabBar *>();
        if (!tabs)
            return false;
        area->setActiveSubWindow(m_page);
        const int index = area->subWindowList().indexOf(m_page);
        switch (way) {
        case TabMenuEntry:
            return chooseFromTabMenu(tabs, index, QStringLiteral("Закрыть"));
        case CtrlW:
            return pressOnFocusedPage(Qt::Key_W);
        case CtrlF4:
            return pressOnFocusedPage(Qt::Key_F4);
        case MiddleClick:
            QTest::mouseClick(tabs, Qt::MiddleButton, Qt::NoModifier, tabs->tabRect(index).center());
            return true;
        case TabCloseButton:
            return clickCloseButton(area, index);
        case CloseCall:
            m_page->close();
            return true;
        }
        return false;
    }

private:
    // The menu runs its own event loop, so the entry is chosen from a timer, with a click as the
    // operator makes it.
    static bool chooseFromTabMenu(QTabBar *tabs, int index, const QString &entry)
    {
        bool chosen = false;
        QTimer chooser;
        chooser.setSingleShot(true);
        QObject::connect(&chooser, &QTimer::timeout, [&chosen, &entry]() {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            const QList<QAction *> actions = menu->actions();
            for (QAction *action : actions) {
                if (action->isVisible() && action->text().remove(QLatin1Char('&')) == entry) {
                    chosen = true;
                    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
                    return;
                }
            }
            menu->close();
        });
        chooser.start(0);
        const QPoint position = tabs->tabRect(index).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, position, tabs->mapToGlobal(position));
        QApplication::sendEvent(tabs, &event);
        return chosen;
    }

    bool pressOnFocusedPage(Qt::Key key)
    {
        QWidget *focused = QApplication::focusWidget();
        if (focused != m_page && !m_page->isAncestorOf(focused))
            return false;
        QTest::keyClick(focused, key, Qt::ControlModifier);
        return true;
    }

    static bool clickCloseButton(QMdiArea *area, int index)
    {
        area->setTabsClosable(true);
        QTabBar *tabs = area->findChild<QTabBar *>();
        QWidget *button = tabs->tabButton(index, QTabBar::RightSide);
        if (!button)
            button = tabs->tabButton(index, QTabBar::LeftSide);
        if (!button)
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }

    QMdiSubWindow *m_page;
};

#endif
