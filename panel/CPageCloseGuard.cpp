#include "CPageCloseGuard.h"

#include <QEvent>
#include <QMdiSubWindow>

CPageCloseGuard::CPageCloseGuard(QMdiSubWindow *page)
    : QObject(page)
{
    page->installEventFilter(this);
}

CPageCloseGuard::~CPageCloseGuard() = default;

bool CPageCloseGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    // Refused before the sub-window sees it, so its content is neither closed nor hidden.
    event->ignore();
    return true;
}
