#include "CConnectionGui.h"
#include "CFontZoomer.h"
#include "COmnarApplication.h"
#include "CQuvraWindow.h"
#include "CSettings.h"
#include "QuvraActionHelpers.h"
#include "QuvraWindowProbe.h"
#include "TestEnvironment.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QRandomGenerator>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <iterator>
#include <memory>

namespace {

// The suite's run: about half a minute in the plain build and under a minute in the sanitized one.
const int defaultEvents = 400;
// Dialogs and menus are looked at this often while an event waits in their loop.
const int answerTickMs = 25;
// The operator's pause between two events, at most.
const int thinkTimeMs = 40;
// Enough for a backlog of actions whose commands meet the worst faults.
const int idleWaitMs = 180000;
// The line edit's own limit; a longer paste is cut to it.
const int longTextSize = 32767;

const QString sendButtons[] = {
    QStringLiteral("Установить значения"), QStringLiteral("Установить дату и время"),
    QStringLiteral("Установить режим"), QStringLiteral("Установить мигание"), QStringLiteral("Установить"),
};

struct KeyStroke
{
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char *name;
};

// The window manager's and the toolkit's shortcuts first, then the keys of every form.
const KeyStroke keyStrokes[] = {
    {Qt::Key_W, Qt::ControlModifier, "Ctrl+W"},
    {Qt::Key_F4, Qt::ControlModifier, "Ctrl+F4"},
    {Qt::Key_Tab, Qt::ControlModifier, "Ctrl+Tab"},
    {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+Tab"},
    {Qt::Key_F4, Qt::AltModifier, "Alt+F4"},
    {Qt::Key_Escape, Qt::NoModifier, "Esc"},
    {Qt::Key_Return, Qt::NoModifier, "Enter"},
    {Qt::Key_Enter, Qt::KeypadModifier, "keypad Enter"},
    {Qt::Key_Tab, Qt::NoModifier, "Tab"},
    {Qt::Key_Backtab, Qt::ShiftModifier, "Shift+Tab"},
    {Qt::Key_Space, Qt::NoModifier, "Space"},
    {Qt::Key_Up, Qt::NoModifier, "Up"},
    {Qt::Key_Down, Qt::NoModifier, "Down"},
    {Qt::Key_PageUp, Qt::NoModifier, "PageUp"},
    {Qt::Key_PageDown, Qt::NoModifier, "PageDown"},
    {Qt::Key_A, Qt::ControlModifier, "Ctrl+A"},
    {Qt::Key_Z, Qt::ControlModifier, "Ctrl+Z"},
    {Qt::Key_X, Qt::ControlModifier, "Ctrl+X"},
};

// The product's own debug lines are built as always but not printed: they would bury the
// events, and the toolkit's test log stops printing after a few thousand messages.
QtMessageHandler toolkitHandler = nullptr;

void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtDebugMsg && qstrcmp(context.category, "default") == 0)
        return;
    toolkitHandler(type, context, text);
}

// A text short enough for a log line, with control characters made visible.
QString shown(const QString &text, int length = 24)
{
    QString result;
    for (const QChar c : text.left(length)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            result += c;
    }
    if (text.size() > length)
        result += QStringLiteral("...(%1 characters)").arg(text.size());
    return QLatin1Char('"') + result + QLatin1Char('"');
}

QString describe(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("nothing");
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        text += QLatin1Char(' ') + shown(button->text());
    return text;
}

QString connectionText(const CConnectionInfo &info)
{
    return variantListToStringList(QuvraWindowProbe::fieldsOf(info)).join(QLatin1Char(' '));
}

// The stored properties as texts that compare exactly, entry by entry for the lists (the fields
// of the connection among them).
using StoredValues = QMap<QString, QStringList>;

StoredValues storedValues(CQuvraWindow *window)
{
    StoredValues values;
    const QVariantMap properties = QuvraWindowProbe(window).storedProperties();
    for (auto property = properties.cbegin(); property != properties.cend(); ++property) {
        const QVariant &value = property.value();
        values.insert(property.key(), value.userType() == QMetaType::QVariantList
                                              ? variantListToStringList(value.toList())
                                              : QStringList(value.toString()));
    }
    return values;
}

QString difference(const QStringList &before, const QStringList &after)
{
    for (int i = 0; i < qMax(before.size(), after.size()); ++i) {
        if (before.value(i) != after.value(i))
            return QStringLiteral("entry %1 was %2, is %3").arg(i).arg(shown(before.value(i)), shown(after.value(i)));
    }
    return QString();
}

} // namespace

// A seeded operator: clicks, typing and pasting, shortcuts, menus, the mouse wheel with and
// without Ctrl, page switches, the window's size, the connection dialog and the five buttons,
// against kx9sim with random faults. A timer answers the dialogs and menus that an event opens.
// Now and then, and after the last event, the window is closed once its actions have ended, and a
// new window on the same store must show what the old one held.
class TestQuvraExplore : public QObject
{
    Q_OBJECT

public:
    explicit TestQuvraExplore(const TestEnvironment *environment) : m_environment(environment) {}

    // The operator's events; each tells what it did, for the log.
    QString clickWidget();
    QString pressSendButton();
    QString typeText();
    QString paste();
    QString pressRandomKey();
    QString openTabMenu();
    QString turnWheel();
    QString switchPage();
    QString changeConnection();
    QString resizeWindow();
    QString pause();

private slots:
    void initTestCase();
    void cleanupTestCase();

    void randomOperator();

private:
    bool moreEvents(int index, const QElapsedTimer &clock) const;
    // Where a failure happened, and how to replay the run up to it.
    QString where() const;
    static void settle();
    QString brokenInvariant() const;
    void checkActions();
    void adopt(std::unique_ptr<CQuvraWindow> window);
    void restart();

    // What the operator can reach: the part of the window on the screen.
    QRect reachable() const;
    QList<QWidget *> visibleWidgets() const;
    QLineEdit *editInReach();
    QString clickAt(const QPoint &point, Qt::MouseButton button);
    QString clickCentre(QWidget *widget);
    QString clickButton(QPushButton *button);
    QWidget *wheelAt(const QPoint &point, const QPoint &angle, Qt::KeyboardModifiers modifiers);
    QString focusSomeEdit();
    QWidget *keyTarget() const;
    QString pressKey(const KeyStroke &stroke);
    QString clickTab(int tab, Qt::MouseButton button);
    QString showPage(const QString &title);
    QTabBar *tabBar() const;

    QString randomText(int length, bool controls);
    QString pasteText();
    void dismissPopups();

    void answerTick();
    QString answerPopup(QWidget *popup, QRandomGenerator &random);
    QString answerModal(QWidget *modal);
    QString answerConnectionDialog(CConnectionDialog *dialog);
    QString enterConnection(CConnectionDialog *dialog);
    void typeInto(QWidget *field, const QString &text);

    bool writeDamagedStore() const;

    const TestEnvironment *m_environment;
    quint32 m_seed = 0;
    int m_event = 0;
    int m_eventLimit = 0;
    int m_secondLimit = 0;
    QRandomGenerator m_random;
    QRandomGenerator m_answerRandom;
    SignController m_controller;
    std::unique_ptr<ActionCompletions> m_completions;
    std::unique_ptr<CQuvraWindow> m_window;
    QList<QPair<QString, QPointer<QWidget>>> m_valueWidgets;

    // The answerer acts only while an event runs: the loop it waits in is the dialog's or menu's.
    QTimer m_answerer;
    bool m_inEvent = false;
    QPointer<QWidget> m_awaited;
    int m_awaitTicks = 0;
    QStringList m_answers;
    QStringList m_unexpected;

    // What the last answer to the connection dialog leaves as the window's connection.
    bool m_connectionExpected = false;
    CConnectionInfo m_expectedConnection;

    QHash<QString, int> m_counts;
    // By the final state of each action, and the two ways of being dropped.
    enum DroppedOutcome { WithoutConnection = -1, Dropped = -2 };
    QHash<int, int> m_outcomes;
    qreal m_largestZoom = 1.0;
    QSize m_largestWindow {0, 0};
};

namespace {

// The kinds of event with their weights in the draw; a restart is the test's own step.
struct EventKind
{
    const char *name;
    int weight;
    QString (TestQuvraExplore::*run)();
};

const EventKind eventKinds[] = {
    {"click", 22, &TestQuvraExplore::clickWidget},
    {"button", 14, &TestQuvraExplore::pressSendButton},
    {"type", 12, &TestQuvraExplore::typeText},
    {"paste", 7, &TestQuvraExplore::paste},
    {"key", 12, &TestQuvraExplore::pressRandomKey},
    {"tab menu", 3, &TestQuvraExplore::openTabMenu},
    {"wheel", 10, &TestQuvraExplore::turnWheel},
    {"page", 8, &TestQuvraExplore::switchPage},
    {"connection", 6, &TestQuvraExplore::changeConnection},
    {"window", 2, &TestQuvraExplore::resizeWindow},
    {"pause", 2, &TestQuvraExplore::pause},
    {"restart", 1, nullptr},
};

} // namespace

void TestQuvraExplore::initTestCase()
{
    m_seed = qEnvironmentVariableIsSet("QUVRA_EXPLORE_SEED") ? environmentNumber("QUVRA_EXPLORE_SEED", 0)
                                                             : QRandomGenerator::system()->generate();
    m_secondLimit = int(environmentNumber("QUVRA_EXPLORE_SECONDS", 0));
    m_eventLimit = int(environmentNumber("QUVRA_EXPLORE_EVENTS", m_secondLimit > 0 ? 0 : defaultEvents));
    qInfo("explore: seed %u; replay with QUVRA_EXPLORE_SEED=%u", m_seed, m_seed);
    m_random.seed(m_seed);
    m_answerRandom.seed(m_seed ^ 0x5eed);
    toolkitHandler = qInstallMessageHandler(quietHandler);

    // The first window starts on a store that the toolkit cannot parse, as a damaged file leaves
    // it: the window has to run on it as on a missing one, and its close has to replace the
    // damage with what the operator entered. The windows after it open on the stores they wrote.
    QVERIFY(writeDamagedStore());

    QVERIFY(m_controller.start(QStringLiteral("tcp"), {QStringLiteral("--fault"), QStringLiteral("random"),
                                                       QStringLiteral("--seed"), QString::number(m_seed)}));
    CFontZoomer *zoomer = COmnarApplication::fontZoomer();
    QVERIFY(zoomer);
    zoomer->setEnabled(true);

    std::unique_ptr<CQuvraWindow> window;
    QVERIFY(showNewWindow(window, m_controller.info));
    adopt(std::move(window));
    if (QTest::currentTestFailed())
        return;

    m_answerer.setInterval(answerTickMs);
    connect(&m_answerer, &QTimer::timeout, this, &TestQuvraExplore::answerTick);
    m_answerer.start();
}

// A stored list whose count the toolkit cannot allocate, and a connection cut inside its head.
bool TestQuvraExplore::writeDamagedStore() const
{
    QFile store(m_environment->settingsFile());
    return QDir().mkpath(QFileInfo(store).path()) && store.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && store.write("[mainWindow]\n"
                           "petrolValues=@Variant(\\0\\0\\0\\x9\\x10\\0\\0\\0)\n"
                           "connectionInfo=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\0\\x10\\x43\\x43)\n") > 0;
}

void TestQuvraExplore::adopt(std::unique_ptr<CQuvraWindow> window)
{
    m_window = std::move(window);
    m_completions = std::make_unique<ActionCompletions>(m_window->findChild<CKx9Manager *>());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

    const QuvraWindowProbe probe(m_window.get());
    const QList<QPair<QString, QWidget *>> widgets = {
        {QStringLiteral("the temperature"), probe.temperatureSpin()},
        {QStringLiteral("the date box"), probe.dateCheck()},
        {QStringLiteral("the time box"), probe.timeCheck()},
        {QStringLiteral("the mode"), probe.modeCombo()},
        {QStringLiteral("the level"), probe.levelSpin()},
        {QStringLiteral("the effect"), probe.effectCombo()},
        {QStringLiteral("the period"), probe.periodSpin()},
        {QStringLiteral("the duration"), probe.speedSpin()},
        {QStringLiteral("the blinking"), probe.blinkSpin()},
        {QStringLiteral("the connection"), probe.connectionLabel()},
        {QStringLiteral("the serial number"), probe.serialEdit()},
        {QStringLiteral("the function"), probe.functionCombo()},
        {QStringLiteral("the title"), probe.titleEdit()},
    };
    m_valueWidgets.clear();
    for (const auto &widget : widgets)
        m_valueWidgets.append({widget.first, widget.second});
    for (int line = 0; line < 8; ++line) {
        m_valueWidgets.append({QStringLiteral("the price of line %1").arg(line + 1), probe.priceEdits().value(line)});
        m_valueWidgets.append({QStringLiteral("the fuel of line %1").arg(line + 1), probe.iconCombos().value(line)});
        m_valueWidgets.append({QStringLiteral("the name of line %1").arg(line + 1), probe.nameEdits().value(line)});
    }
    for (const auto &widget : qAsConst(m_valueWidgets))
        QVERIFY2(widget.second, qPrintable(widget.first));
}

void TestQuvraExplore::cleanupTestCase()
{
    m_answerer.stop();
    m_window.reset();
    m_completions.reset();
    qInstallMessageHandler(toolkitHandler);
}

QString TestQuvraExplore::where() const
{
    return QStringLiteral("at event #%1 (seed %2; replay with QUVRA_EXPLORE_SEED=%2 QUVRA_EXPLORE_EVENTS=%3)")
            .arg(m_event).arg(m_seed).arg(m_event + 1);
}

bool TestQuvraExplore::moreEvents(int index, const QElapsedTimer &clock) const
{
    if (m_eventLimit > 0 && index >= m_eventLimit)
        return false;
    return m_secondLimit == 0 || clock.elapsed() < qint64(m_secondLimit) * 1000;
}

void TestQuvraExplore::randomOperator()
{
    int totalWeight = 0;
    for (const EventKind &kind : eventKinds)
        totalWeight += kind.weight;

    QElapsedTimer clock;
    clock.start();
    int index = 0;
    for (; moreEvents(index, clock); ++index) {
        m_event = index;
        dismissPopups();
        int draw = m_random.bounded(totalWeight);
        const EventKind *kind = eventKinds;
        while (draw >= kind->weight)
            draw -= (kind++)->weight;
        ++m_counts[QString::fromLatin1(kind->name)];

        if (!kind->run) {
            qInfo("explore #%d restart", index);
            restart();
            if (QTest::currentTestFailed())
                return;
            continue;
        }

        m_inEvent = true;
        const QString what = (this->*kind->run)();
        m_inEvent = false;
        const QString answers = m_answers.join(QStringLiteral(", "));
        qInfo("explore #%d %s: %s%s", index, kind->name, qPrintable(what),
              qPrintable(answers.isEmpty() ? QString() : QStringLiteral("; answered: ") + answers));
        m_answers.clear();

        settle();
        const QString broken = brokenInvariant();
        QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("%1, %2: %3").arg(where(), what, broken)));
        m_largestWindow = m_largestWindow.expandedTo(m_window->frameGeometry().size());
        // Closed by the event itself (Alt+F4 where a window manager acts on it): the operator
        // starts the program again.
        if (!m_window->isVisible()) {
            restart();
            if (QTest::currentTestFailed())
                return;
        }
        QTest::qWait(m_random.bounded(thinkTimeMs));
    }
    const qint64 eventSeconds = clock.elapsed() / 1000;
    dismissPopups();
    restart();
    if (QTest::currentTestFailed())
        return;

    QStringList kinds;
    for (const EventKind &kind : eventKinds)
        kinds << QStringLiteral("%1 %2").arg(QLatin1String(kind.name)).arg(m_counts.value(QLatin1String(kind.name)));
    qInfo("explore passed: %d events (%s) in %lld s, %lld s in all; %d actions: %d completed, %d failed, "
          "%d without a connection, %d dropped behind a failure; the window closed and opened again on its "
          "store %d times; "
          "dialogs %d accepted, %d cancelled; largest zoom %.2f, largest window %dx%d; seed %u",
          index, qPrintable(kinds.join(QStringLiteral(", "))), eventSeconds, clock.elapsed() / 1000,
          m_counts.value(QStringLiteral("actions")), m_outcomes.value(CAbstractRequest::Completed),
          m_outcomes.value(CAbstractRequest::Failed), m_outcomes.value(WithoutConnection),
          m_outcomes.value(Dropped), m_counts.value(QStringLiteral("reopened")),
          m_counts.value(QStringLiteral("accepted")), m_counts.value(QStringLiteral("cancelled")), m_largestZoom,
          m_largestWindow.width(), m_largestWindow.height(), m_seed);
}

// Lets every action end, closes the window as the operator does (unless an event closed it) and
// opens a new one on the same store, which must show the values that the old one had at its close.
void TestQuvraExplore::restart()
{
    CKx9Manager *manager = m_window->findChild<CKx9Manager *>();
    // Whatever was handed over runs to its end (or is dropped) before the window is closed.
    QVERIFY2(QTest::qWaitFor([manager] { return managerIsIdle(manager); }, idleWaitMs),
             qPrintable(QStringLiteral("%1: the actions never ended").arg(where())));
    checkActions();
    if (QTest::currentTestFailed())
        return;

    const StoredValues atClose = storedValues(m_window.get());
    QCOMPARE(atClose.size(), 14);
    if (m_window->isVisible())
        QVERIFY2(m_window->close(), "the window refused to close");
    m_window.reset();
    m_completions.reset();

    // Drops the shared settings object: the new window reads the store from its file.
    delete COmnarApplication::settings();
    std::unique_ptr<CQuvraWindow> reopened = std::make_unique<CQuvraWindow>();
    reopened->show();
    QVERIFY(QTest::qWaitForWindowExposed(reopened.get()));
    const StoredValues restored = storedValues(reopened.get());
    QStringList lost;
    for (auto value = atClose.cbegin(); value != atClose.cend(); ++value) {
        if (restored.value(value.key()) != value.value())
            lost << value.key() + QStringLiteral(": ") + difference(value.value(), restored.value(value.key()));
    }
    QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("%1: the new window lost values: %2")
                                                .arg(where(), lost.join(QStringLiteral("; ")))));
    ++m_counts[QStringLiteral("reopened")];
    adopt(std::move(reopened));
}

// What the event loop does next with what the event left: the layouts grow the window, a closed
// page goes by deferred deletion. Then a broken invariant is the event's.
void TestQuvraExplore::settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString TestQuvraExplore::brokenInvariant() const
{
    for (const auto &widget : m_valueWidgets) {
        if (!widget.second)
            return QStringLiteral("%1 is gone: a page was closed and its widgets deleted").arg(widget.first);
    }
    const QSize window = m_window->frameGeometry().size();
    const QSize screen = m_window->screen()->availableGeometry().size();
    if (window.width() > screen.width() || window.height() > screen.height())
        return QStringLiteral("the window (%1x%2) outgrew the screen (%3x%4) at zoom %5")
                .arg(window.width()).arg(window.height()).arg(screen.width()).arg(screen.height())
                .arg(COmnarApplication::fontZoomer()->zoomFactor());
    for (int action = 0; action < m_completions->actions(); ++action) {
        if (m_completions->results(action).size() > 1)
            return QStringLiteral("action %1 ended %2 times").arg(action).arg(m_completions->results(action).size());
    }
    if (!m_unexpected.isEmpty())
        return QStringLiteral("a dialog that the window does not have: ") + m_unexpected.join(QStringLiteral(", "));
    const QString connection = connectionText(m_window->connectionInfo());
    if (m_connectionExpected && connection != connectionText(m_expectedConnection))
        return QStringLiteral("the connection is %1, the dialog left %2")
                .arg(connection, connectionText(m_expectedConnection));
    return QString();
}

// Every action that the manager ran ended exactly once; every other one was dropped, either
// because it found no connection or because an action before it failed.
void TestQuvraExplore::checkActions()
{
    for (int action = 0; action < m_completions->actions(); ++action) {
        const QString where = QStringLiteral("%1: action %2").arg(this->where()).arg(action);
        const int ends = m_completions->results(action).size();
        if (m_completions->started(action))
            QVERIFY2(ends == 1, qPrintable(QStringLiteral("%1 ran and ended %2 times").arg(where).arg(ends)));
        else
            QVERIFY2(ends == 0, qPrintable(QStringLiteral("%1 never ran but ended %2 times").arg(where).arg(ends)));
        QVERIFY2(m_completions->released(action), qPrintable(where + QStringLiteral(" was never released")));
        if (!m_completions->started(action))
            ++m_outcomes[m_completions->cameToIdleManager(action) ? WithoutConnection : Dropped];
        else
            ++m_outcomes[m_completions->results(action).constFirst()];
    }
    m_counts[QStringLiteral("actions")] += m_completions->actions();
}

QRect TestQuvraExplore::reachable() const
{
    const QRect screen = m_window->screen()->availableGeometry();
    const QRect onScreen(m_window->mapFromGlobal(screen.topLeft()), screen.size());
    return onScreen & m_window->rect();
}

// The window's widgets that are shown; on the stacked pages, those of the pages behind as well.
QList<QWidget *> TestQuvraExplore::visibleWidgets() const
{
    QList<QWidget *> widgets;
    const QList<QWidget *> children = m_window->findChildren<QWidget *>();
    for (QWidget *widget : children) {
        if (widget->isVisible() && widget->window() == m_window.get() && !widget->size().isEmpty())
            widgets << widget;
    }
    return widgets;
}

// One of the edits that a click reaches: on the page in front, on the screen (those of a spin
// box among them).
QLineEdit *TestQuvraExplore::editInReach()
{
    QList<QLineEdit *> candidates;
    const QList<QWidget *> widgets = visibleWidgets();
    for (QWidget *widget : widgets) {
        auto *edit = qobject_cast<QLineEdit *>(widget);
        if (!edit)
            continue;
        const QPoint centre = edit->mapTo(m_window.get(), edit->rect().center());
        QWidget *onTop = m_window->childAt(centre);
        if (reachable().contains(centre) && (onTop == edit || edit->isAncestorOf(onTop)))
            candidates << edit;
    }
    return candidates.isEmpty() ? nullptr : candidates.at(m_random.bounded(int(candidates.size())));
}

// As the platform does: the widget on top at the point gets the click, or the context menu.
QString TestQuvraExplore::clickAt(const QPoint &point, Qt::MouseButton button)
{
    if (!reachable().contains(point))
        return QStringLiteral("out of reach");
    // A click into an inactive window activates it first, as the window system does.
    QString activated;
    if (QApplication::activeWindow() != m_window.get()) {
        m_window->activateWindow();
        activated = QTest::qWaitForWindowActive(m_window.get()) ? QStringLiteral("activated, ")
                                                                  : QStringLiteral("could not activate, ");
    }
    QWidget *target = m_window->childAt(point);
    if (!target)
        target = m_window.get();
    const QPoint local = target->mapFrom(m_window.get(), point);
    const QString page = QuvraWindowProbe(m_window.get()).pageOf(target);
    const QString what = describe(target) + QStringLiteral(" (%1)").arg(page);
    if (button == Qt::RightButton) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, local, target->mapToGlobal(local));
        QApplication::sendEvent(target, &event);
        return activated + QStringLiteral("context menu of ") + what;
    }
    QTest::mouseClick(target, button, Qt::NoModifier, local);
    return activated + (button == Qt::MiddleButton ? QStringLiteral("middle click on ") : QString()) + what;
}

QString TestQuvraExplore::clickCentre(QWidget *widget)
{
    return clickAt(widget->mapTo(m_window.get(), widget->rect().center()), Qt::LeftButton);
}

// The window cuts off the content that outgrows the screen. For a button cut off, the operator
// makes the text smaller, notch by notch, then gives the window the whole screen.
QString TestQuvraExplore::clickButton(QPushButton *button)
{
    const auto inReach = [this, button] {
        return reachable().contains(button->mapTo(m_window.get(), button->rect().center()));
    };
    QString what;
    CFontZoomer *zoomer = COmnarApplication::fontZoomer();
    for (int notch = 0; notch < 16 && !inReach() && zoomer->zoomFactor() > 1; ++notch) {
        wheelAt(reachable().center(), QPoint(0, -120), Qt::ControlModifier);
        settle();
        what = QStringLiteral("zoomed back to %1, ").arg(zoomer->zoomFactor());
    }
    if (!inReach() && !m_window->isMaximized()) {
        m_window->showMaximized();
        QCoreApplication::processEvents();
        what += QStringLiteral("maximized, ");
    }
    return what + clickCentre(button);
}

QTabBar *TestQuvraExplore::tabBar() const
{
    return m_window->findChild<QMdiArea *>()->findChild<QTabBar *>();
}

QString TestQuvraExplore::clickTab(int tab, Qt::MouseButton button)
{
    QTabBar *tabs = tabBar();
    const QString where = QStringLiteral("tab %1: ").arg(tabs->tabText(tab));
    return where + clickAt(tabs->mapTo(m_window.get(), tabs->tabRect(tab).center()), button);
}

// Clicks the page's tab unless the page is shown already; the text says what that took.
QString TestQuvraExplore::showPage(const QString &title)
{
    QTabBar *tabs = tabBar();
    for (int tab = 0; tab < tabs->count(); ++tab) {
        if (tabs->tabText(tab) != title)
            continue;
        return tab == tabs->currentIndex() ? QString() : clickTab(tab, Qt::LeftButton) + QStringLiteral(", then ");
    }
    return QStringLiteral("no tab %1, then ").arg(title);
}

QString TestQuvraExplore::clickWidget()
{
    const QList<QWidget *> widgets = visibleWidgets();
    QWidget *widget = widgets.at(m_random.bounded(int(widgets.size())));
    // The part of it inside the window and on the screen; a page behind may stick out.
    const QRect rect = QRect(widget->mapTo(m_window.get(), QPoint()), widget->size()) & reachable();
    const Qt::MouseButton button = m_random.bounded(8) == 0 ? Qt::RightButton : Qt::LeftButton;
    if (rect.isEmpty())
        return describe(widget) + QStringLiteral(" out of reach");
    const QPoint point(rect.left() + m_random.bounded(rect.width()), rect.top() + m_random.bounded(rect.height()));
    return clickAt(point, button);
}

QString TestQuvraExplore::pressSendButton()
{
    const QString &text = sendButtons[m_random.bounded(int(std::size(sendButtons)))];
    const QuvraWindowProbe probe(m_window.get());
    QPushButton *button = probe.button(text);
    if (!button)
        return QStringLiteral("no button ") + text;
    const QString page = showPage(probe.pageOf(button));
    return page + clickButton(button);
}

QString TestQuvraExplore::focusSomeEdit()
{
    // Half the time on another page first, as the field the operator has in mind may be there.
    QString what;
    if (m_random.bounded(2)) {
        QTabBar *tabs = tabBar();
        what = showPage(tabs->tabText(m_random.bounded(tabs->count())));
    }
    QLineEdit *edit = editInReach();
    if (!edit)
        return what + QStringLiteral("no edit in reach");
    what += clickCentre(edit);
    switch (m_random.bounded(4)) {
    case 0:
        what += QLatin1String(", ") + pressKey({Qt::Key_A, Qt::ControlModifier, "Ctrl+A"});
        break;
    case 1:
        what += QLatin1String(", ") + pressKey({Qt::Key_End, Qt::NoModifier, "End"});
        break;
    default:
        break;
    }
    return what;
}

QWidget *TestQuvraExplore::keyTarget() const
{
    QWidget *focus = QApplication::focusWidget();
    return focus ? focus : m_window.get();
}

QString TestQuvraExplore::pressKey(const KeyStroke &stroke)
{
    QTest::keyClick(keyTarget(), stroke.key, stroke.modifiers);
    return QString::fromLatin1(stroke.name);
}

QString TestQuvraExplore::randomText(int length, bool controls)
{
    static const QString printable = QStringLiteral("0123456789.,-+ abcxyzABCXYZ@#%&\"'\\/;:=[]()АБВЖЯабвжя№ё");
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i) {
        if (controls && m_random.bounded(5) == 0) {
            const int control = m_random.bounded(33);
            text += QChar(control == 32 ? 0x7f : control);
        } else {
            text += printable.at(m_random.bounded(int(printable.size())));
        }
    }
    return text;
}

QString TestQuvraExplore::typeText()
{
    const QString where = focusSomeEdit();
    const QString text = randomText(1 + m_random.bounded(12), false);
    QWidget *target = keyTarget();
    for (const QChar c : text) {
        // Keys of the Latin range carry their own code, as a keyboard sends them.
        const bool latin = c.unicode() < 0x7f;
        const Qt::Key key = latin ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, target, key, QString(c), Qt::NoModifier);
    }
    if (m_random.bounded(4) == 0)
        QTest::keyClick(target, m_random.bounded(2) ? Qt::Key_Backspace : Qt::Key_Delete);
    return where + QStringLiteral(", typed ") + shown(text) + QStringLiteral(" into ") + describe(target);
}

// Mostly a few characters, control characters among them; now and then a text as long as a
// line edit holds, or longer.
QString TestQuvraExplore::pasteText()
{
    const int draw = m_random.bounded(20);
    if (draw == 0)
        return randomText(m_random.bounded(2) ? longTextSize : longTextSize + 5000, true);
    if (draw < 5)
        return randomText(13 + m_random.bounded(300), true);
    return randomText(1 + m_random.bounded(12), true);
}

QString TestQuvraExplore::paste()
{
    const QString text = pasteText();
    QGuiApplication::clipboard()->setText(text);
    const QString where = focusSomeEdit();
    const bool insertKey = m_random.bounded(4) == 0;
    QTest::keyClick(keyTarget(), insertKey ? Qt::Key_Insert : Qt::Key_V,
                    insertKey ? Qt::ShiftModifier : Qt::ControlModifier);
    return where + QStringLiteral(", pasted ") + shown(text) + QStringLiteral(" into ") + describe(keyTarget());
}

QString TestQuvraExplore::pressRandomKey()
{
    const KeyStroke &stroke = keyStrokes[m_random.bounded(int(std::size(keyStrokes)))];
    const QString target = describe(keyTarget());
    return pressKey(stroke) + QStringLiteral(" on ") + target;
}

QString TestQuvraExplore::openTabMenu()
{
    return clickTab(m_random.bounded(tabBar()->count()), Qt::RightButton);
}

// The wheel over the widget on top at the point; the zoomer sees it first, as every event.
QWidget *TestQuvraExplore::wheelAt(const QPoint &point, const QPoint &angle, Qt::KeyboardModifiers modifiers)
{
    QWidget *target = m_window->childAt(point);
    if (!target)
        target = m_window.get();
    const QPoint local = target->mapFrom(m_window.get(), point);
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
    m_largestZoom = qMax(m_largestZoom, COmnarApplication::fontZoomer()->zoomFactor());
    return target;
}

QString TestQuvraExplore::turnWheel()
{
    const QRect area = reachable();
    const QPoint point(area.left() + m_random.bounded(area.width()), area.top() + m_random.bounded(area.height()));
    // Mostly whole notches; a fine-resolution wheel sends less, a fast turn several notches at
    // once. With the text far larger than usual, the operator mostly zooms back.
    const bool large = COmnarApplication::fontZoomer()->zoomFactor() > 2;
    const bool control = large || m_random.bounded(5) < 3;
    const int draw = m_random.bounded(20);
    int delta = draw < 6 ? 15 * (1 + m_random.bounded(7)) : draw == 6 ? 120 * (4 + m_random.bounded(12)) : 120;
    if (m_random.bounded(5) < (large ? 4 : 2))
        delta = -delta;
    const bool horizontal = m_random.bounded(8) == 0;
    const QPoint angle = horizontal ? QPoint(delta, 0) : QPoint(0, delta);
    const QWidget *target = wheelAt(point, angle, control ? Qt::ControlModifier : Qt::NoModifier);
    const qreal zoom = COmnarApplication::fontZoomer()->zoomFactor();
    return QStringLiteral("%1%2 %3 over %4, zoom %5")
            .arg(control ? QStringLiteral("Ctrl+") : QString(), horizontal ? QStringLiteral("horizontal")
                                                                            : QStringLiteral("wheel"))
            .arg(delta).arg(describe(target)).arg(zoom);
}

// Now and then with the middle button, which closes a tab in many programs.
QString TestQuvraExplore::switchPage()
{
    const Qt::MouseButton button = m_random.bounded(8) == 0 ? Qt::MiddleButton : Qt::LeftButton;
    return clickTab(m_random.bounded(tabBar()->count()), button);
}

QString TestQuvraExplore::changeConnection()
{
    const QuvraWindowProbe probe(m_window.get());
    QPushButton *button = probe.button(QStringLiteral("Изменить"));
    if (!button)
        return QStringLiteral("no button Изменить");
    const QString page = showPage(probe.pageOf(button));
    return page + clickButton(button);
}

// What the window manager does for the operator: a new size within the screen, or the whole
// screen and back.
QString TestQuvraExplore::resizeWindow()
{
    if (m_window->isMaximized()) {
        m_window->showNormal();
        return QStringLiteral("restored");
    }
    if (m_random.bounded(3) == 0) {
        m_window->showMaximized();
        return QStringLiteral("maximized");
    }
    // The size without the frame, which the platform adds.
    const QSize frame = m_window->frameGeometry().size() - m_window->size();
    const QSize screen = m_window->screen()->availableGeometry().size() - frame;
    const QSize size(200 + m_random.bounded(screen.width() - 199), 150 + m_random.bounded(screen.height() - 149));
    m_window->resize(size);
    return QStringLiteral("resized to %1x%2").arg(size.width()).arg(size.height());
}

QString TestQuvraExplore::pause()
{
    const int ms = 300 + m_random.bounded(2000);
    QTest::qWait(ms);
    return QStringLiteral("%1 ms").arg(ms);
}

// The operator deals with an open list or menu before anything else.
void TestQuvraExplore::dismissPopups()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup)
            return;
        qInfo("explore: %s", qPrintable(answerPopup(popup, m_random)));
    }
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

// Looks at what an event waits for; a dialog or menu is left open for a while, as an operator
// reads it, while the actions go on.
void TestQuvraExplore::answerTick()
{
    if (!m_inEvent)
        return;
    QWidget *waitingFor = QApplication::activePopupWidget();
    if (!waitingFor)
        waitingFor = QApplication::activeModalWidget();
    if (!waitingFor) {
        m_awaited = nullptr;
        return;
    }
    if (waitingFor != m_awaited) {
        m_awaited = waitingFor;
        m_awaitTicks = m_answerRandom.bounded(16);
        return;
    }
    if (m_awaitTicks-- > 0)
        return;
    m_awaited = nullptr;
    if (waitingFor->windowType() == Qt::Popup)
        m_answers << answerPopup(waitingFor, m_answerRandom);
    else
        m_answers << answerModal(waitingFor);
}

QString TestQuvraExplore::answerPopup(QWidget *popup, QRandomGenerator &random)
{
    const int draw = random.bounded(10);
    if (draw < 3) {
        QTest::keyClick(popup, Qt::Key_Escape);
        return QStringLiteral("Esc on ") + describe(popup);
    }
    if (draw == 3) {
        popup->close();
        return QStringLiteral("closed ") + describe(popup);
    }
    if (auto *menu = qobject_cast<QMenu *>(popup)) {
        QList<QAction *> choices;
        const QList<QAction *> actions = menu->actions();
        for (QAction *action : actions) {
            if (action->isVisible() && action->isEnabled() && !action->isSeparator())
                choices << action;
        }
        if (choices.isEmpty()) {
            menu->close();
            return QStringLiteral("closed an empty menu");
        }
        QAction *choice = choices.at(random.bounded(int(choices.size())));
        const QString text = choice->text();
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(choice).center());
        return QStringLiteral("menu item ") + shown(text);
    }
    if (auto *view = popup->findChild<QAbstractItemView *>()) {
        const int rows = view->model()->rowCount(view->rootIndex());
        if (rows > 0) {
            const QModelIndex item = view->model()->index(random.bounded(rows), 0, view->rootIndex());
            view->scrollTo(item);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(item).center());
            return QStringLiteral("list item ") + shown(item.data().toString());
        }
    }
    popup->close();
    return QStringLiteral("closed ") + describe(popup);
}

QString TestQuvraExplore::answerModal(QWidget *modal)
{
    if (auto *dialog = qobject_cast<CConnectionDialog *>(modal))
        return answerConnectionDialog(dialog);
    // Nothing else of the window is modal: say what it was, then get rid of it.
    const QString what = QStringLiteral("unexpected %1 %2").arg(describe(modal), shown(modal->windowTitle()));
    m_unexpected << what;
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
    else
        modal->close();
    return what;
}

// The operator cancels in one of three ways, or enters a connection and confirms it.
QString TestQuvraExplore::answerConnectionDialog(CConnectionDialog *dialog)
{
    m_connectionExpected = true;
    const int draw = m_answerRandom.bounded(100);
    if (draw < 30) {
        ++m_counts[QStringLiteral("cancelled")];
        m_expectedConnection = m_window->connectionInfo();
        if (draw < 12) {
            QPushButton *cancel = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel);
            QTest::mouseClick(cancel, Qt::LeftButton);
            return QStringLiteral("dialog: Отмена");
        }
        if (draw < 24) {
            QWidget *focus = dialog->focusWidget();
            QTest::keyClick(focus ? focus : dialog, Qt::Key_Escape);
            return QStringLiteral("dialog: Esc");
        }
        dialog->close();
        return QStringLiteral("dialog: closed");
    }
    ++m_counts[QStringLiteral("accepted")];
    const QString entered = enterConnection(dialog);
    m_expectedConnection = dialog->connectionInfo();
    if (m_answerRandom.bounded(3) == 0) {
        QWidget *focus = dialog->focusWidget();
        QTest::keyClick(focus ? focus : dialog, Qt::Key_Return);
        return QStringLiteral("dialog: ") + entered + QStringLiteral(", Enter");
    }
    QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    return QStringLiteral("dialog: ") + entered + QStringLiteral(", OK");
}

// Mostly the simulator over TCP or UDP, sometimes nowhere: an address that is none, a TCP port
// where nothing listens, a UDP port where nothing answers. Never the serial page: its ports are
// this machine's real ones.
QString TestQuvraExplore::enterConnection(CConnectionDialog *dialog)
{
    const int draw = m_answerRandom.bounded(100);
    const bool udp = (draw >= 45 && draw < 80) || draw >= 94;
    QString address = QStringLiteral("127.0.0.1");
    int port = udp ? m_controller.sim.udpPort() : m_controller.sim.tcpPort();
    QString where = udp ? QStringLiteral("UDP to the simulator") : QStringLiteral("TCP to the simulator");
    if (draw >= 80 && draw < 88) {
        address = m_answerRandom.bounded(2) ? QStringLiteral("sign.local") : QStringLiteral("127.0.0.300");
        where = QStringLiteral("TCP to no address");
    } else if (draw >= 88 && draw < 94) {
        port = m_controller.sim.udpPort();
        where = QStringLiteral("TCP to a closed port");
    } else if (draw >= 94) {
        port = m_controller.sim.tcpPort();
        where = QStringLiteral("UDP to a silent port");
    }

    auto *tabs = dialog->findChild<QTabWidget *>();
    QTabBar *tabBar = tabs->findChild<QTabBar *>();
    if (m_answerRandom.bounded(5) == 0)
        QTest::mouseClick(tabBar, Qt::LeftButton, Qt::NoModifier, tabBar->tabRect(0).center());
    const int page = udp ? 2 : 1;
    QTest::mouseClick(tabBar, Qt::LeftButton, Qt::NoModifier, tabBar->tabRect(page).center());
    QWidget *current = tabs->widget(page);
    typeInto(current->findChild<QLineEdit *>(), address);
    typeInto(current->findChild<QSpinBox *>(), QString::number(port));
    if (m_answerRandom.bounded(8) == 0) {
        const int target = m_answerRandom.bounded(400);
        typeInto(dialog->findChild<QSpinBox *>(QString(), Qt::FindDirectChildrenOnly), QString::number(target));
        where += QStringLiteral(", device %1").arg(target);
    }
    return where;
}

// Click, select all, type: what an operator does to replace a field's text.
void TestQuvraExplore::typeInto(QWidget *field, const QString &text)
{
    QWidget *edit = field->focusProxy() ? field->focusProxy() : field;
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(field))
        edit = spin->findChild<QLineEdit *>();
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
}

int main(int argc, char **argv)
{
    // Before the application object: the settings and the temp folder are the test's own.
    const TestEnvironment environment;
    // A long run outlasts the toolkit's five minutes for one test function.
    const qint64 seconds = environmentNumber("QUVRA_EXPLORE_SECONDS", 0)
            + environmentNumber("QUVRA_EXPLORE_EVENTS", 0) * 2;
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(qMax<qint64>(300, seconds + 300) * 1000));
    COmnarApplication application(QStringLiteral("Quvra"), argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TestQuvraExplore test(&environment);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quvraexplore.moc"
