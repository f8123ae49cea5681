#ifndef CMDIWINDOW_H
#define CMDIWINDOW_H

#include "CMainWindow.h"

#include <QList>
#include <QVariant>

class QMdiArea;
class QMdiSubWindow;

// A main window whose pages are the sub-windows of a tabbed MDI area, in creation order. A page
// is identified by its descriptor: the property "descriptor" of its content widget (invalid when
// it has none), compared by QVariant equality.
class CMdiWindow : public CMainWindow
{
    Q_OBJECT
    Q_PROPERTY(QVariant currentDescriptor READ currentDescriptor WRITE setCurrentDescriptor)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex)
    Q_PROPERTY(bool tabsClosable READ tabsClosable WRITE setTabsClosable)
    Q_PROPERTY(bool tabsMovable READ tabsMovable WRITE setTabsMovable)
    Q_PROPERTY(QVariantList descriptorList READ descriptorList WRITE setDescriptorList)

public:
    // Always a top-level window, whatever parent is given.
    explicit CMdiWindow(QWidget *parent = nullptr);
    ~CMdiWindow() override;

    static QVariant descriptorOf(QMdiSubWindow *subWindow);
    static QVariant widgetDescriptor(QWidget *widget);

    QVariant currentDescriptor() const;
    int currentIndex() const;
    bool tabsClosable() const;
    bool tabsMovable() const;
    // The descriptors of the pages in creation order, null values left out.
    QVariantList descriptorList() const;

public slots:
    void setActiveSubWindow(QMdiSubWindow *window);
    bool setCurrentDescriptor(const QVariant &descriptor);
    // An index outside the pages leaves no page active.
    void setCurrentIndex(int index);
    // Null leaves no page active; a widget that is no page's content changes nothing.
    void setCurrentWidget(QWidget *widget);
    void setTabsClosable(bool closable);
    void setTabsMovable(bool movable);
    // Creates a page through createPage for each descriptor that no page has yet.
    void setDescriptorList(const QVariantList &list);
    // Makes the page with the descriptor current, else adds one from createPage (not made
    // current). False when neither happened.
    bool open(const QVariant &descriptor);

protected:
    // A new, empty page titled title, shown; null when the area refused it.
    QMdiSubWindow *addPage(const QString &title);
    QList<QMdiSubWindow *> subWindowList() const;
    // The content widget of a new page for descriptor, titled as its tab is to read and carrying
    // the descriptor; null when there is none to make.
    virtual QWidget *createPage(const QVariant &descriptor);
    // Passes a change of a page's minimum on to the window and to the page: see fitMaximizedPages.
    bool eventFilter(QObject *watched, QEvent *event) override;

    QMdiArea *m_mdiArea;

private:
    bool addCreatedPage(const QVariant &descriptor);
    void fitMaximizedPages();
};

#endif
