#include "ProgramRun.h"
#include "TestEnvironment.h"
#include "XvfbDisplay.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <iterator>

namespace {

// Ample for a program to start and show its window, sanitized on a loaded machine.
const int processTimeoutMs = 20000;
// Ample for a window manager and a running program to follow a change of the screen.
const int followTimeoutMs = 10000;
// The wheel's notches with Ctrl that double the font, and so the minimum of the window's content.
const int notchesToDouble = 3;
// The height of a panel that a case puts along the screen's bottom edge.
const int appearingPanelHeight = 60;

// When a cycle asks the window manager to restore the maximized window: the window manager's
// events and the program's own requests cross in another order each time.
enum RestoreMoment {
    StateMaximized,
    FrameMaximized,
    FrameSettledMaximized
};
const RestoreMoment restoreMoments[] = {StateMaximized, FrameMaximized, FrameSettledMaximized, StateMaximized,
                                        FrameMaximized};

// What changes under a window.
enum Change {
    PanelAppears,
    // The first screen of two, as when its monitor is unplugged.
    FirstScreenRemoved
};

// The program under a window manager on a screen of its own size, on the store under root.
class ManagedRun
{
public:
    ManagedRun(XvfbDisplay &display, const QString &root, const QString &scaleFactor)
        : m_display(display), m_run(root), m_scaleFactor(scaleFactor)
    {
    }

    // Starts the program and waits for its window; false when the program does not show one.
    bool start()
    {
        QProcessEnvironment environment = m_display.clientEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), m_scaleFactor);
        if (!m_run.start(environment))
            return false;
        m_window = m_display.waitForWindowOf(m_run.process(), processTimeoutMs);
        return m_window != 0;
    }

    // Starts the program and waits until its window lies within the work area, as frameWithinWorkArea.
    bool startWithinWorkArea(QRect *frame) { return start() && frameWithinWorkArea(frame); }

    // Places the window with its frame at `placed`, as a pager does for the operator, and waits
    // until it stays there; the last frame seen is in `frame`.
    bool placeAt(const QRect &placed, QRect *frame)
    {
        m_display.moveFrame(m_window, placed.topLeft(), placed.size() - frameExtent());
        return frameStaysAt(placed, frame);
    }

    XvfbDisplay::Window window() const { return m_window; }
    QRect frame() const { return m_display.frameGeometry(m_window); }
    // What the window manager's frame adds to the window.
    QSize frameExtent() const { return frame().size() - m_display.size(m_window); }

    // Waits until the window with its frame lies within the work area, and checks that it stays
    // there while nothing changes; the last frame seen is in `frame`.
    bool frameWithinWorkArea(QRect *frame)
    {
        return m_display.frameStays(m_window, [&](const QRect &seen) { return m_display.workArea().contains(seen); },
                                    frame, followTimeoutMs);
    }

    // Waits until the frame is `expected`, and checks that it stays so while nothing changes; the
    // last frame seen is in `frame`.
    bool frameStaysAt(const QRect &expected, QRect *frame)
    {
        return m_display.frameStays(m_window, [&](const QRect &seen) { return seen == expected; }, frame,
                                    followTimeoutMs);
    }

    // Waits until the minimum size that the window declares leaves its frame within the work area:
    // the program has bounded its minimum by a change of that area.
    bool minimumWithinWorkArea()
    {
        return QTest::qWaitFor([&] {
            const QSize minimum = m_display.minimumSize(m_window);
            const QSize needed = minimum + frameExtent();
            const QSize room = m_display.workArea().size();
            return minimum.isValid() && needed.width() <= room.width() && needed.height() <= room.height();
        }, followTimeoutMs);
    }

    // What a window manager sends when the operator closes the window; true when the program
    // then ends as it should.
    bool close()
    {
        m_display.requestClose(m_window);
        return m_run.process().waitForFinished(processTimeoutMs) && m_run.process().exitStatus() == QProcess::NormalExit
                && m_run.process().exitCode() == 0 && !m_run.hasSanitizerFinding();
    }

    ProgramRun &run() { return m_run; }

private:
    XvfbDisplay &m_display;
    ProgramRun m_run;
    QString m_scaleFactor;
    XvfbDisplay::Window m_window = 0;
};

// The frame rectangle of the stored geometry record; invalid without one.
QRect savedFrame(const QString &store)
{
    const QSettings settings(store, QSettings::IniFormat);
    QDataStream stream(settings.value(QStringLiteral("mainWindow/geometry")).toByteArray());
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    stream >> magic >> major >> minor >> frame;
    return stream.status() == QDataStream::Ok ? frame : QRect();
}

} // namespace

// The whole window, status bar included, on a small or a scaled screen under a window manager,
// which adds its frame only after the window is shown.
class TestQuvraScreen : public QObject
{
    Q_OBJECT

private slots:
    void frameWithinTheScreen_data();
    void frameWithinTheScreen();
    void panelResizeIsFollowedAtOnce();
    void changeUnderAPlacedWindow_data();
    void changeUnderAPlacedWindow();
    void maximizeAndRestore_data();
    void maximizeAndRestore();
};

void TestQuvraScreen::frameWithinTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("scaleFactor");

    // The window's content needs more height than either screen has.
    QTest::newRow("640x480") << QSize(640, 480) << 1;
    QTest::newRow("1280x800 at scale 2") << QSize(1280, 800) << 2;
}

// A first start on an empty store, then a start on the store that its close wrote.
void TestQuvraScreen::frameWithinTheScreen()
{
    QFETCH(QSize, screen);
    QFETCH(int, scaleFactor);
    XvfbDisplay display(screen);
    QVERIFY2(display.start() && display.startWindowManager(), "Xvfb and openbox are needed for a window's frame");
    QTemporaryDir root;
    QVERIFY(root.isValid());

    for (const char *start : {"first start", "restore"}) {
        ManagedRun program(display, root.path(), QString::number(scaleFactor));
        QCOMPARE(QFileInfo::exists(program.run().settingsFile()), QByteArray(start) == "restore");
        QVERIFY2(program.start(), program.run().errors().constData());
        QRect frame;
        QVERIFY2(program.frameWithinWorkArea(&frame),
                 qPrintable(QStringLiteral("%1: frame %2 on a work area of %3")
                                    .arg(QLatin1String(start), describe(frame), describe(display.workArea()))));
        // The content needs more than the screen has: the window takes all of its height, but for
        // the rounding of a scaled frame.
        QVERIFY2(display.workArea().bottom() - frame.bottom() < scaleFactor, qPrintable(describe(frame)));
        QVERIFY2(program.close(), program.run().errors().constData());
        // The frame as the program saw it at its close, in its own pixels, scaled.
        const QRect saved = savedFrame(program.run().settingsFile());
        QVERIFY2(QRect(display.workArea().topLeft() / scaleFactor, display.workArea().size() / scaleFactor).contains(saved),
                 qPrintable(QStringLiteral("%1: saved frame %2").arg(QLatin1String(start), describe(saved))));
    }
}

// A panel that grows takes room from the window at once, and gives it back as it shrinks.
void TestQuvraScreen::panelResizeIsFollowedAtOnce()
{
    const QSize screen(640, 480);
    XvfbDisplay display(screen);
    QVERIFY2(display.start() && display.startWindowManager(), "Xvfb and openbox are needed for a work area");
    QTemporaryDir root;
    QVERIFY(root.isValid());
    ManagedRun program(display, root.path(), QStringLiteral("1"));
    QRect frame;
    QVERIFY2(program.startWithinWorkArea(&frame), program.run().errors().constData());

    for (int panelHeight : {60, 120, 0}) {
        display.setBottomPanel(panelHeight);
        const QRect workArea(QPoint(0, 0), QSize(screen.width(), screen.height() - panelHeight));
        QTRY_COMPARE_WITH_TIMEOUT(display.workArea(), workArea, followTimeoutMs);
        // The window's content needs more height than the screen has, whatever the panel leaves.
        QTRY_COMPARE_WITH_TIMEOUT(program.frame().bottom(), workArea.bottom(), followTimeoutMs);
        QVERIFY2(program.frameWithinWorkArea(&frame),
                 qPrintable(QStringLiteral("panel of %1 px: frame %2").arg(panelHeight).arg(describe(frame))));
    }
    QVERIFY2(program.close(), program.run().errors().constData());
}

void TestQuvraScreen::changeUnderAPlacedWindow_data()
{
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QRect>("placed");
    QTest::addColumn<int>("change");
    QTest::addColumn<QRect>("expected");

    // Its frame's bottom on the screen's last row; the window needs less room than it has.
    const QRect atBottom(300, 800 - 560, 620, 560);
    QTest::newRow("larger than its minimum, at the bottom edge, a panel appears")
            << QList<QRect>({QRect(0, 0, 1280, 800)}) << atBottom << int(PanelAppears)
            << atBottom.translated(0, -appearingPanelHeight);
    // Its content needs more height than the screen has: its minimum follows the panel.
    const QRect offAndLarger(-50, 20, 820, 640);
    QTest::newRow("larger than its screen, partly off it, a panel appears")
            << QList<QRect>({QRect(0, 0, 640, 480)}) << offAndLarger << int(PanelAppears) << offAndLarger;
    // The window manager keeps only a strip of the window on the remaining screen: the window
    // comes to its right edge, and up from below its bottom edge.
    QTest::newRow("on the larger of two screens, which goes away")
            << QList<QRect>({QRect(800, 0, 1280, 800), QRect(0, 0, 800, 600)}) << QRect(1000, 100, 600, 520)
            << int(FirstScreenRemoved) << QRect(200, 80, 600, 520);
}

// A change of the free area or of the screens moves a window that the operator has placed as
// little as takes its whole frame within the free area of its screen; a window that the operator
// made larger than the screen stays where it is.
void TestQuvraScreen::changeUnderAPlacedWindow()
{
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, placed);
    QFETCH(int, change);
    QFETCH(QRect, expected);
    // Only a display of Xorg's dummy driver can take a screen away.
    XvfbDisplay display = screens.size() == 1 ? XvfbDisplay(screens.first().size()) : XvfbDisplay(screens);
    QVERIFY2(display.start() && display.startWindowManager(),
             screens.size() == 1 ? "Xvfb and openbox are needed for a work area"
                                 : "Xorg with its dummy driver, xrandr and openbox are needed for a screen that goes away");
    QTemporaryDir root;
    QVERIFY(root.isValid());
    ManagedRun program(display, root.path(), QStringLiteral("1"));
    QRect frame;
    QVERIFY2(program.startWithinWorkArea(&frame), program.run().errors().constData());
    QVERIFY2(program.placeAt(placed, &frame), qPrintable(QStringLiteral("placed at %1").arg(describe(frame))));

    QRect workArea = screens.first().adjusted(0, 0, 0, -appearingPanelHeight);
    if (change == PanelAppears) {
        display.setBottomPanel(appearingPanelHeight);
    } else {
        QVERIFY(display.removeScreen(0));
        workArea = screens.last();
    }
    QTRY_COMPARE_WITH_TIMEOUT(display.workArea(), workArea, followTimeoutMs);
    QVERIFY(program.minimumWithinWorkArea());
    QVERIFY2(program.frameStaysAt(expected, &frame),
             qPrintable(QStringLiteral("frame %1 on a work area of %2").arg(describe(frame), describe(workArea))));
    QVERIFY2(program.close(), program.run().errors().constData());
}

void TestQuvraScreen::maximizeAndRestore_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QRect>("placed");
    QTest::addColumn<bool>("startMaximized");
    QTest::addColumn<int>("cycles");

    const QSize large(1280, 800);
    const QRect placedOnLarge(200, 120, 860, 560);
    // The window's content needs more height than the screen has: the window takes all of it.
    // Maximized, its frame has no borders and its minimum grows by them; the restore gives the
    // normal size back enlarged to that minimum.
    const QSize small(640, 480);
    const QRect placedOnSmall(20, 0, 600, 480);
    QTest::newRow("placed, maximized and restored five times") << large << placedOnLarge << false << 5;
    QTest::newRow("placed, started maximized from the store, restored") << large << placedOnLarge << true << 2;
    QTest::newRow("taller than its screen, maximized and restored five times") << small << placedOnSmall << false << 5;
    QTest::newRow("taller than its screen, started maximized from the store, restored")
            << small << placedOnSmall << true << 2;
}

// The status bar's size grip asks for a layout as the window leaves the maximized state, before
// the window manager gives back the normal geometry: each restore brings the window back where
// the operator placed it in an earlier run, as large as it was, and so does a restore of a window
// that the store started maximized, whose normal geometry is the store's. (Under openbox, the
// first maximize and restore after a pager's move puts any window of this toolkit where its frame
// was with its client: the window is placed in the run before.)
void TestQuvraScreen::maximizeAndRestore()
{
    QFETCH(QSize, screen);
    QFETCH(QRect, placed);
    QFETCH(bool, startMaximized);
    QFETCH(int, cycles);
    XvfbDisplay display(screen);
    QVERIFY2(display.start() && display.startWindowManager(), "Xvfb and openbox are needed for a maximized window");
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QRect maximized = display.workArea();
    QRect frame;
    {
        ManagedRun placing(display, root.path(), QStringLiteral("1"));
        QVERIFY2(placing.startWithinWorkArea(&frame), placing.run().errors().constData());
        QVERIFY2(placing.placeAt(placed, &frame), qPrintable(QStringLiteral("placed at %1").arg(describe(frame))));
        if (startMaximized) {
            display.setMaximized(placing.window(), true);
            QVERIFY2(placing.frameStaysAt(maximized, &frame),
                     qPrintable(QStringLiteral("maximized at %1").arg(describe(frame))));
        }
        QVERIFY2(placing.close(), placing.run().errors().constData());
    }

    ManagedRun program(display, root.path(), QStringLiteral("1"));
    QVERIFY2(program.start(), program.run().errors().constData());
    QVERIFY2(program.frameStaysAt(startMaximized ? maximized : placed, &frame),
             qPrintable(QStringLiteral("started at %1").arg(describe(frame))));
    const XvfbDisplay::Window window = program.window();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        if (cycle > 0 || !startMaximized) {
            display.setMaximized(window, true);
            switch (restoreMoments[cycle % std::size(restoreMoments)]) {
            case StateMaximized:
                QTRY_VERIFY_WITH_TIMEOUT(display.isMaximized(window), followTimeoutMs);
                break;
            case FrameMaximized:
                QTRY_COMPARE_WITH_TIMEOUT(program.frame(), maximized, followTimeoutMs);
                break;
            case FrameSettledMaximized:
                QVERIFY2(program.frameStaysAt(maximized, &frame),
                         qPrintable(QStringLiteral("maximized %1: at %2").arg(cycle).arg(describe(frame))));
                break;
            }
        }
        display.setMaximized(window, false);
        QVERIFY2(program.frameStaysAt(placed, &frame),
                 qPrintable(QStringLiteral("restored %1: at %2").arg(cycle).arg(describe(frame))));
    }
    // The restored size is the window's own: a content grown beyond it and shrunk again gives it back.
    for (int notch = 0; notch < notchesToDouble; ++notch)
        display.turnWheelWithCtrl(window);
    QTRY_VERIFY_WITH_TIMEOUT(program.frame().width() > placed.width(), followTimeoutMs);
    for (int notch = 0; notch < notchesToDouble; ++notch)
        display.turnWheelBackWithCtrl(window);
    QVERIFY2(program.frameStaysAt(placed, &frame), qPrintable(QStringLiteral("zoomed out: at %1").arg(describe(frame))));
    QVERIFY2(program.close(), program.run().errors().constData());
    QCOMPARE(savedFrame(program.run().settingsFile()), placed);
}

int main(int argc, char **argv)
{
    TestEnvironment environment;
    QCoreApplication application(argc, argv);
    TestQuvraScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quvrascreen.moc"
