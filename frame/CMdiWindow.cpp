#include "CMdiWindow.h"

#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>

CMdiWindow::CMdiWindow(QWidget *parent)
    : CMainWindow(parent)
    , m_mdiArea(new QMdiArea(this))
{
    m_mdiArea->setDocumentMode(true);
    m_mdiArea->setViewMode(QMdiArea::TabbedView);
    setCentralWidget(m_mdiArea);
    // A page whose minimum changes asks the area's viewport for a layout, and the area ignores it.
    m_mdiArea->viewport()->installEventFilter(this);
}

CMdiWindow::~CMdiWindow() = default;

QVariant CMdiWindow::descriptorOf(QMdiSubWindow *subWindow)
{
    return subWindow ? widgetDescriptor(subWindow->widget()) : QVariant();
}

QVariant CMdiWindow::widgetDescriptor(QWidget *widget)
{
    return widget ? widget->property("descriptor") : QVariant();
}

QVariant CMdiWindow::currentDescriptor() const
{
    return descriptorOf(m_mdiArea->currentSubWindow());
}

int CMdiWindow::currentIndex() const
{
    QMdiSubWindow *current = m_mdiArea->currentSubWindow();
    return current ? subWindowList().indexOf(current) : -1;
}

bool CMdiWindow::tabsClosable() const
{
    return m_mdiArea->tabsClosable();
}

bool CMdiWindow::tabsMovable() const
{
    return m_mdiArea->tabsMovable();
}

QVariantList CMdiWindow::descriptorList() const
{
    QVariantList descriptors;
    const QList<QMdiSubWindow *> pages = subWindowList();
    for (QMdiSubWindow *page : pages) {
        const QVariant descriptor = descriptorOf(page);
        if (!descriptor.isNull())
            descriptors.append(descriptor);
    }
    return descriptors;
}

void CMdiWindow::setActiveSubWindow(QMdiSubWindow *window)
{
    m_mdiArea->setActiveSubWindow(window);
}

bool CMdiWindow::setCurrentDescriptor(const QVariant &descriptor)
{
    const QList<QMdiSubWindow *> pages = subWindowList();
    for (QMdiSubWindow *page : pages) {
        if (descriptorOf(page) == descriptor) {
            // The last page first, then the one found.
            m_mdiArea->setActiveSubWindow(pages.last());
            m_mdiArea->setActiveSubWindow(page);
            return true;
        }
    }
    return false;
}

void CMdiWindow::setCurrentIndex(int index)
{
    m_mdiArea->setActiveSubWindow(subWindowList().value(index, nullptr));
}

void CMdiWindow::setCurrentWidget(QWidget *widget)
{
    if (!widget) {
        m_mdiArea->setActiveSubWindow(nullptr);
        return;
    }
    const QList<QMdiSubWindow *> pages = subWindowList();
    for (QMdiSubWindow *page : pages) {
        if (page->widget() == widget)
            m_mdiArea->setActiveSubWindow(page);
    }
}

void CMdiWindow::setTabsClosable(bool closable)
{
    m_mdiArea->setTabsClosable(closable);
}

void CMdiWindow::setTabsMovable(bool movable)
{
    m_mdiArea->setTabsMovable(movable);
}

void CMdiWindow::setDescriptorList(const QVariantList &list)
{
    const QVariantList present = descriptorList();
    for (const QVariant &descriptor : list) {
        const bool known = std::any_of(present.cbegin(), present.cend(),
                                       [&descriptor](const QVariant &value) {
                                           return value == descriptor;
                                       });
        if (!known)
            addCreatedPage(descriptor);
    }
}

bool CMdiWindow::open(const QVariant &descriptor)
{
    if (setCurrentDescriptor(descriptor))
        return true;
    return addCreatedPage(descriptor);
}

QMdiSubWindow *CMdiWindow::addPage(const QString &title)
{
    auto *content = new QWidget(this);
    content->setWindowTitle(title);
    QMdiSubWindow *page = m_mdiArea->addSubWindow(content);
    if (!page)
        return nullptr;
    page->show();
    return page;
}

QList<QMdiSubWindow *> CMdiWindow::subWindowList() const
{
    return m_mdiArea->subWindowList(QMdiArea::CreationOrder);
}

QWidget *CMdiWindow::createPage(const QVariant &descriptor)
{
    Q_UNUSED(descriptor)
    return nullptr;
}

bool CMdiWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_mdiArea->viewport() && event->type() == QEvent::LayoutRequest) {
        // The area's own minimum is that of its pages, but it is asked anew only when the area
        // itself changes.
        m_mdiArea->updateGeometry();
        fitMaximizedPages();
    }
    return CMainWindow::eventFilter(watched, event);
}

// The area makes a page that it maximizes at least as large as the minimum that the page had when
// it last laid itself out, which is before the page's activation updates its texts: a text that
// has just become short leaves the page as wide as the long one made it, its right part beyond
// the window. A resize of the area makes its maximized pages fill the viewport, however large their
// minimum; a page's new minimum does the same here.
void CMdiWindow::fitMaximizedPages()
{
    const QRect viewport = m_mdiArea->viewport()->rect();
    const QList<QMdiSubWindow *> pages = subWindowList();
    for (QMdiSubWindow *page : pages) {
        if (page->isMaximized() && page->geometry() != viewport)
            page->setGeometry(viewport);
    }
}

bool CMdiWindow::addCreatedPage(const QVariant &descriptor)
{
    QWidget *content = createPage(descriptor);
    if (!content)
        return false;
    QMdiSubWindow *page = m_mdiArea->addSubWindow(content);
    if (!page)
        return false;
    page->show();
    return true;
}
