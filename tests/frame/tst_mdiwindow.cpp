/*
 * Tests CMdiWindow as a widget. Each test gets a fresh, shown and active PageWindow from init, and
 * cleanup destroys it, so no page or current index carries over between tests. PageWindow counts
 * every createPage call in created and makes content only for descriptors that begin with "page".
 * This lets a test tell a page found among existing ones from one that had to be made or could not
 * be made. A page gets its descriptor through its widget's "descriptor" property, set either by
 * createPage or by addDescribedPage after addPage. PlainMdiWindow writes into a given QSettings,
 * so the keys it stores can be read after it closes.
 */
#include "CMdiWindow.h"
#include "COmnarApplication.h"
#include "PageCloser.h"
#include "TestEnvironment.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Makes pages for descriptors that are strings starting with "page", titled with the descriptor.
class PageWindow : public CMdiWindow
{
    Q_OBJECT

public:
    using CMdiWindow::addPage;
    using CMdiWindow::m_mdiArea;
    using CMdiWindow::subWindowList;

    // Raised on every createPage call, including those that return nullptr, so a test can count
    // how often the window asked for new content.
    int created = 0;

    QMdiSubWindow *addDescribedPage(const QVariant &descriptor)
    {
        QMdiSubWindow *page = addPage(descriptor.toString());
        // Tags the widget with the same property that createPage sets, so the window can match
        // this page by descriptor without createPage ever being called for it.
        page->widget()->setProperty("descriptor", descriptor);
        return page;
    }

protected:
    QWidget *createPage(const QVariant &descriptor) override
    {
        ++created;
        // Descriptors that do not match make no content; open then reports failure and
        // setDescriptorList adds nothing for that entry.
        if (!descriptor.toString().startsWith(QLatin1String("page")))
            return nullptr;
        auto *content = new QWidget;
        content->setWindowTitle(descriptor.toString());
        content->setProperty("descriptor", descriptor);
        return content;
    }
};

// No meta-object of its own: the five properties of CMdiWindow are its own for the settings.
class PlainMdiWindow : public CMdiWindow
{
public:
    explicit PlainMdiWindow(QSettings *settings)
    {
        // Hands the window the test's own QSettings and asks for property storage;
        // propertiesStoredOnlyForOwnMetaObject reads the keys this produces.
        m_settingsOverride = settings;
        settingsFlags = PropertySettings;
    }
    using CMdiWindow::addPage;
};

class TestMdiWindow : public QObject
{
    Q_OBJECT

public:
    explicit TestMdiWindow(TestEnvironment *environment) : m_environment(environment) {}

private slots:
    void init();
    void cleanup();

    void construction();
    void addPageMakesTitledPage();
    void currentIndex_data();
    void currentIndex();
    void setCurrentDescriptorFirstMatch();
    void setCurrentDescriptorWithoutMatch();
    void invalidDescriptorMatchesPagesWithout();
    void openExistingCreatedOrNone();
    void defaultCreatePageMakesNothing();
    void descriptorListLeavesOutNullValues();
    void setDescriptorListCreatesMissingPages();
    void setCurrentWidget();
    void tabProperties();
    void propertiesStoredOnlyForOwnMetaObject();
    void closedPageLeavesTheWindowWhole_data();
    void closedPageLeavesTheWindowWhole();

private:
    QStringList titles() const;

    TestEnvironment *m_environment;
    std::unique_ptr<PageWindow> m_window;
};

// Window titles of the page widgets in subWindowList order, the form most tests compare against;
// every listed page must have a widget.
QStringList TestMdiWindow::titles() const
{
    QStringList result;
    const QList<QMdiSubWindow *> pages = m_window->subWindowList();
    for (QMdiSubWindow *page : pages)
        result << page->widget()->windowTitle();
    return result;
}

void TestMdiWindow::init()
{
    m_window = std::make_unique<PageWindow>();
    // The window is shown and waited on until active, so that activation signals and the active
    // sub-window behave as they do in use.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestMdiWindow::cleanup()
{
    m_window.reset();
}

void TestMdiWindow::construction()
{
    QWidget parent;
    // A CMdiWindow given a parent is still expected to be a top-level window.
    CMdiWindow child(&parent);
    QVERIFY(child.isWindow());

    QMdiArea *area = m_window->m_mdiArea;
    QCOMPARE(m_window->centralWidget(), area);
    QCOMPARE(area->parent(), m_window.get());
    // The defaults expected: tabbed document mode, tabs neither closable nor movable, no pages,
    // index -1 and an invalid current descriptor.
    QVERIFY(area->documentMode());
    QCOMPARE(area->viewMode(), QMdiArea::TabbedView);
    QVERIFY(!area->tabsClosable());
    QVERIFY(!area->tabsMovable());
    QVERIFY(m_window->subWindowList().isEmpty());
    QCOMPARE(m_window->currentIndex(), -1);
    QCOMPARE(m_window->currentDescriptor(), QVariant());
}

void TestMdiWindow::addPageMakesTitledPage()
{
    QMdiSubWindow *first = m_window->addPage(QStringLiteral("Значения"));
    QMdiSubWindow *second = m_window->addPage(QStringLiteral("Режим"));
    QVERIFY(first && second);
    QCOMPARE(m_window->subWindowList(), QList<QMdiSubWindow *>({first, second}));
    QCOMPARE(titles(), QStringList({QStringLiteral("Значения"), QStringLiteral("Режим")}));
    QVERIFY(first->isVisible());
    QVERIFY(second->isVisible());
    // A page added without a descriptor has none, and both static lookups return an invalid
    // QVariant for nullptr.
    QCOMPARE(CMdiWindow::descriptorOf(first), QVariant());
    QCOMPARE(CMdiWindow::descriptorOf(nullptr), QVariant());
    QCOMPARE(CMdiWindow::widgetDescriptor(nullptr), QVariant());
}

void TestMdiWindow::currentIndex_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("expected");

    // Three pages exist, so the valid indexes are 0 to 2; an out-of-range index, -1 or 3, is
    // expected to clear the current page to -1 rather than keep index 1.
    QTest::newRow("first") << 0 << 0;
    QTest::newRow("last") << 2 << 2;
    QTest::newRow("below") << -1 << -1;
    QTest::newRow("page count") << 3 << -1;
}

void TestMdiWindow::currentIndex()
{
    QFETCH(int, index);
    QFETCH(int, expected);
    for (const char *title : {"a", "b", "c"})
        m_window->addPage(QString::fromLatin1(title));
    // Starting from the middle page makes a cleared selection distinguishable from a call that did
    // nothing.
    m_window->setCurrentIndex(1);
    QCOMPARE(m_window->currentIndex(), 1);

    m_window->setCurrentIndex(index);

    QCOMPARE(m_window->currentIndex(), expected);
    QCOMPARE(m_window->property("currentIndex").toInt(), expected);
    // value(expected, nullptr) gives nullptr for -1, so the out-of-range rows check that no
    // sub-window stays active.
    QCOMPARE(m_window->m_mdiArea->activeSubWindow(), m_window->subWindowList().value(expected, nullptr));
}

void TestMdiWindow::setCurrentDescriptorFirstMatch()
{
    QMdiSubWindow *first = m_window->addDescribedPage(QStringLiteral("page a"));
    QMdiSubWindow *middle = m_window->addDescribedPage(QStringLiteral("page b"));
    // Two pages share "page a", so the test sees which of them the search settles on.
    QMdiSubWindow *last = m_window->addDescribedPage(QStringLiteral("page a"));
    m_window->setActiveSubWindow(middle);
    QSignalSpy activated(m_window->m_mdiArea, SIGNAL(subWindowActivated(QMdiSubWindow*)));

    QVERIFY(m_window->setCurrentDescriptor(QStringLiteral("page a")));

    QCOMPARE(m_window->currentIndex(), 0);
    QCOMPARE(m_window->currentDescriptor(), QVariant(QStringLiteral("page a")));
    // The spy records the later duplicate being activated before the first page, and the first
    // page ends up current at index 0; both entries are checked, so any change to the search order
    // shows.
    QCOMPARE(activated.count(), 2);
    QCOMPARE(activated.at(0).at(0).value<QMdiSubWindow *>(), last);
    QCOMPARE(activated.at(1).at(0).value<QMdiSubWindow *>(), first);
}

void TestMdiWindow::setCurrentDescriptorWithoutMatch()
{
    // With no pages at all, the call reports false.
    QVERIFY(!m_window->setCurrentDescriptor(QStringLiteral("page a")));
    m_window->addDescribedPage(QStringLiteral("page a"));
    m_window->addDescribedPage(QStringLiteral("page b"));
    m_window->setCurrentIndex(1);

    QVERIFY(!m_window->setCurrentDescriptor(QStringLiteral("page c")));
    // An invalid descriptor finds nothing here because both pages carry one; each failed search
    // leaves index 1 current.
    QVERIFY(!m_window->setCurrentDescriptor(QVariant()));
    QCOMPARE(m_window->currentIndex(), 1);
}

void TestMdiWindow::invalidDescriptorMatchesPagesWithout()
{
    m_window->addDescribedPage(QStringLiteral("page a"));
    m_window->addPage(QStringLiteral("plain one"));
    m_window->addPage(QStringLiteral("plain two"));
    m_window->setCurrentIndex(0);

    // An invalid descriptor matches the first page whose widget has no descriptor, here "plain
    // one" at index 1, and no page is created.
    QVERIFY(m_window->open(QVariant()));

    QCOMPARE(m_window->currentIndex(), 1);
    QCOMPARE(m_window->created, 0);
}

void TestMdiWindow::openExistingCreatedOrNone()
{
    m_window->addDescribedPage(QStringLiteral("page a"));
    m_window->addDescribedPage(QStringLiteral("page b"));
    m_window->setCurrentIndex(1);

    // An existing match is activated without calling createPage.
    QVERIFY(m_window->open(QStringLiteral("page a")));
    QCOMPARE(m_window->currentIndex(), 0);
    QCOMPARE(m_window->created, 0);

    // A new descriptor goes to createPage once, and the result is appended after the existing
    // pages and shown.
    QVERIFY(m_window->open(QStringLiteral("page new")));
    QCOMPARE(m_window->created, 1);
    QCOMPARE(titles(), QStringList({QStringLiteral("page a"), QStringLiteral("page b"), QStringLiteral("page new")}));
    QVERIFY(m_window->subWindowList().last()->isVisible());
    // Opening it again finds the created page, because createPage set its descriptor, so created
    // stays 1.
    QVERIFY(m_window->open(QStringLiteral("page new")));
    QCOMPARE(m_window->created, 1);
    QCOMPARE(m_window->currentIndex(), 2);

    // When createPage returns nullptr, open returns false and neither the page list nor the
    // current index changes.
    QVERIFY(!m_window->open(QStringLiteral("nothing to make")));
    QCOMPARE(m_window->subWindowList().size(), 3);
    QCOMPARE(m_window->currentIndex(), 2);
}

void TestMdiWindow::defaultCreatePageMakesNothing()
{
    CMdiWindow window;
    // The base createPage makes nothing: open fails, and setDescriptorList adds no sub-window for
    // either descriptor.
    QVERIFY(!window.open(QStringLiteral("page a")));
    window.setDescriptorList({QStringLiteral("page a"), 2});
    QVERIFY(window.descriptorList().isEmpty());
    QVERIFY(window.findChildren<QMdiSubWindow *>().isEmpty());
}

void TestMdiWindow::descriptorListLeavesOutNullValues()
{
    m_window->addDescribedPage(QStringLiteral("page a"));
    m_window->addPage(QStringLiteral("without"));
    // A null string is left out of descriptorList just like a missing descriptor, while the int 5
    // is kept.
    m_window->addDescribedPage(QString());
    m_window->addDescribedPage(5);
    // A sub-window without a widget of its own.
    QVERIFY(m_window->m_mdiArea->addSubWindow(new QMdiSubWindow));

    // The order follows the pages; the plain page, the null-string page and the sub-window without
    // a widget contribute nothing.
    QCOMPARE(m_window->descriptorList(), QVariantList({QStringLiteral("page a"), 5}));
    QCOMPARE(m_window->property("descriptorList").toList(), QVariantList({QStringLiteral("page a"), 5}));
}

void TestMdiWindow::setDescriptorListCreatesMissingPages()
{
    m_window->addDescribedPage(QStringLiteral("page a"));
    m_window->addDescribedPage(QStringLiteral("page b"));
    m_window->setCurrentIndex(1);

    m_window->setDescriptorList({QStringLiteral("page a"), QStringLiteral("page new"), QStringLiteral("not made"),
                                 QStringLiteral("page new")});

    // Each list entry either reuses a page or gets a new one. "page a" reuses the existing page,
    // and both "page new" entries get pages of their own. "not made" costs a createPage call but
    // adds nothing, so created is 3. Page b is not in the list and stays.
    QCOMPARE(m_window->created, 3);
    QCOMPARE(titles(), QStringList({QStringLiteral("page a"), QStringLiteral("page b"), QStringLiteral("page new"),
                                    QStringLiteral("page new")}));

    // Through the property, "page b" matches the existing page and only "page c" is appended,
    // giving five pages.
    m_window->setProperty("descriptorList", QVariantList({QStringLiteral("page b"), QStringLiteral("page c")}));
    QCOMPARE(titles().size(), 5);
    QCOMPARE(titles().last(), QStringLiteral("page c"));
}

void TestMdiWindow::setCurrentWidget()
{
    m_window->addPage(QStringLiteral("a"));
    QMdiSubWindow *second = m_window->addPage(QStringLiteral("b"));
    m_window->setCurrentIndex(0);

    m_window->setCurrentWidget(second->widget());
    QCOMPARE(m_window->currentIndex(), 1);

    QWidget foreign;
    // A widget that is no page leaves the current page as it was.
    m_window->setCurrentWidget(&foreign);
    QCOMPARE(m_window->currentIndex(), 1);

    // nullptr, by contrast, clears the current page to -1.
    m_window->setCurrentWidget(nullptr);
    QCOMPARE(m_window->currentIndex(), -1);
}

void TestMdiWindow::tabProperties()
{
    // setProperty returns true only for declared properties, so these calls also check that both
    // exist as properties and reach the area.
    QVERIFY(m_window->setProperty("tabsClosable", true));
    QVERIFY(m_window->setProperty("tabsMovable", true));
    QVERIFY(m_window->m_mdiArea->tabsClosable());
    QVERIFY(m_window->m_mdiArea->tabsMovable());
    // Turning one off leaves the other as it was.
    m_window->setTabsClosable(false);
    QCOMPARE(m_window->property("tabsClosable").toBool(), false);
    QCOMPARE(m_window->property("tabsMovable").toBool(), true);
}

void TestMdiWindow::propertiesStoredOnlyForOwnMetaObject()
{
    QSettings settings(m_environment->path() + QStringLiteral("/mdi.ini"), QSettings::IniFormat);
    {
        // The window is shown, closed and destroyed inside this block, so whatever it stores is in
        // the settings object before the group is read.
        PlainMdiWindow plain(&settings);
        plain.setObjectName(QStringLiteral("plain"));
        plain.addPage(QStringLiteral("a"));
        plain.setTabsMovable(true);
        plain.show();
        QVERIFY(plain.close());
    }
    settings.beginGroup(QStringLiteral("plain"));
    QStringList keys = settings.childKeys();
    keys.sort();
    // Exactly the five CMdiWindow properties, read under the group named after objectName; no key
    // of an inherited property, such as objectName itself, may appear.
    QCOMPARE(keys, QStringList({QStringLiteral("currentDescriptor"), QStringLiteral("currentIndex"),
                                QStringLiteral("descriptorList"), QStringLiteral("tabsClosable"),
                                QStringLiteral("tabsMovable")}));
    QCOMPARE(settings.value(QStringLiteral("tabsMovable")).toBool(), true);
    settings.endGroup();
}

void TestMdiWindow::closedPageLeavesTheWindowWhole_data()
{
    QTest::addColumn<int>("way");
    // One row for each way PageCloser can close a page, named by PageCloser::name.
    for (PageCloser::Way way : PageCloser::ways())
        QTest::newRow(PageCloser::name(way)) << int(way);
}

// The pages of a window that lets them close go with their widgets; the window keeps no
// reference to them.
void TestMdiWindow::closedPageLeavesTheWindowWhole()
{
    QFETCH(int, way);
    m_window->addDescribedPage(QStringLiteral("page a"));
    // These QPointers become null when the sub-window and its content are deleted, which is how
    // the test sees them go.
    const QPointer<QMdiSubWindow> closing = m_window->addDescribedPage(QStringLiteral("page b"));
    const QPointer<QWidget> content = closing->widget();
    m_window->addDescribedPage(QStringLiteral("page c"));

    QVERIFY(PageCloser(closing).ask(PageCloser::Way(way)));
    // Closing may finish through the event loop, so the test waits for the sub-window to go; its
    // widget must be gone by then too.
    QTRY_VERIFY(!closing);
    QVERIFY(!content);

    // The remaining pages close up: page c moves to index 1, and no trace of page b is left in the
    // list or in the descriptors.
    QCOMPARE(titles(), QStringList({QStringLiteral("page a"), QStringLiteral("page c")}));
    QCOMPARE(m_window->property("descriptorList").toList(), QVariantList({QStringLiteral("page a"),
                                                                          QStringLiteral("page c")}));
    QVERIFY(!m_window->setCurrentDescriptor(QStringLiteral("page b")));
    m_window->setCurrentIndex(1);
    QCOMPARE(m_window->property("currentDescriptor"), QVariant(QStringLiteral("page c")));
    QCOMPARE(m_window->property("currentIndex"), QVariant(1));
    // Opening page b again creates a fresh page at the end.
    QVERIFY(m_window->open(QStringLiteral("page b")));
    QCOMPARE(titles().last(), QStringLiteral("page b"));
    // The window must still close normally with the remaining pages.
    QVERIFY(m_window->close());
}

int main(int argc, char **argv)
{
    TestEnvironment environment;
    COmnarApplication application(QStringLiteral("Quvra"), argc, argv);
    // Tests close windows of their own, which must not end the application.
    QApplication::setQuitOnLastWindowClosed(false);
    // Registered so QSignalSpy can hold the sub-window pointer of subWindowActivated in its
    // QVariants.
    qRegisterMetaType<QMdiSubWindow *>();
    TestMdiWindow test(&environment);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mdiwindow.moc"
