#include "XvfbDisplay.h"

#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

namespace {

// Ample for a program to start and show its window, sanitized on a loaded machine.
const int processTimeoutMs = 20000;
// Ample for a window manager and a running program to follow a change.
const int followTimeoutMs = 10000;

} // namespace

// A window that needs more height than its screen has, under a window manager that changes its
// frame after it was shown.
class TestManagedMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void frameFollowedThroughMaximize();
};

// The frame of a maximized window is thinner than a normal one's; a restore brings the normal
// frame back, with a resize, after the window was shown.
void TestManagedMainWindow::frameFollowedThroughMaximize()
{
    XvfbDisplay display(QSize(640, 480));
    QVERIFY2(display.start() && display.startWindowManager(), "Xvfb and openbox are needed for a window's frame");
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(display.clientEnvironment());
    helper.setProcessEnvironment(environment);
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(MANAGED_WINDOW_HELPER), QStringList());
    const auto stop = qScopeGuard([&] {
        helper.kill();
        helper.waitForFinished(processTimeoutMs);
    });
    QVERIFY2(helper.waitForStarted(processTimeoutMs), qPrintable(helper.errorString()));
    const XvfbDisplay::Window window = display.waitForWindowOf(helper, processTimeoutMs);
    QVERIFY(window);
    const auto withinWorkArea = [&](const QRect &frame) { return display.workArea().contains(frame); };
    QRect frame;
    QVERIFY2(display.frameStays(window, withinWorkArea, &frame, followTimeoutMs), qPrintable(describe(frame)));

    // The window manager's events and the window's own requests cross in another order each time.
    for (int cycle = 1; cycle <= 3; ++cycle) {
        display.setMaximized(window, true);
        const QRect maximized = display.workArea();
        QVERIFY2(display.frameStays(window, [&](const QRect &seen) { return seen == maximized; }, &frame, followTimeoutMs),
                 qPrintable(QStringLiteral("maximized %1: frame %2").arg(cycle).arg(describe(frame))));
        display.setMaximized(window, false);
        // The window manager restores the window to the minimum that it declared while maximized
        // first.
        QTRY_VERIFY_WITH_TIMEOUT(display.frameGeometry(window) != maximized, followTimeoutMs);
        QVERIFY2(display.frameStays(window, withinWorkArea, &frame, followTimeoutMs),
                 qPrintable(QStringLiteral("restored %1: frame %2 on a work area of %3")
                                    .arg(cycle)
                                    .arg(describe(frame), describe(display.workArea()))));
    }

    display.requestClose(window);
    QVERIFY(helper.waitForFinished(processTimeoutMs));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestManagedMainWindow)

#include "tst_managedmainwindow.moc"
