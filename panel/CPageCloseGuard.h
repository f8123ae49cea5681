#ifndef CPAGECLOSEGUARD_H
#define CPAGECLOSEGUARD_H

#include <QObject>

class QMdiSubWindow;

// Keeps a page of a tabbed MDI area open. Whatever asks the page to close (the entry of its tab's
// menu, the close shortcuts, a middle click or a close button on the tab, QMdiSubWindow::close),
// the close reaches the page's sub-window as a close event, which the guard refuses; the area
// would otherwise delete the page and its widgets. The close and the destruction of the main
// window close no page, so they are not hindered. The guard is a child of the page.
class CPageCloseGuard : public QObject
{
    Q_OBJECT

public:
    explicit CPageCloseGuard(QMdiSubWindow *page);
    ~CPageCloseGuard() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

#endif // CPAGECLOSEGUARD_H
