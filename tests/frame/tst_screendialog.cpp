/*
 * Tests CScreenDialog, which moves a given window onto a numbered screen and stays open with a
 * waiting notice while that screen is missing. The tests require exactly one screen, so numbers 1
 * and 0 are available and 2 and -1 are not. placeWindowTick is invoked by name through the
 * meta-object to make one placement attempt without waiting for a timer. A shown dialog is
 * expected to finish with result 0 once the window has been placed.
 */
#include "CScreenDialog.h"

#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestScreenDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void screenNumbers_data();
    void screenNumbers();
    void keepsStateOnTheTargetScreen_data();
    void keepsStateOnTheTargetScreen();
    void closesItselfOncePlaced();
    void staysOpenWhileScreenIsMissing();
    void windowDestroyedWhileOpen();
    void hiddenBoxDoesNothing();

private:
    // The available area of the single screen; a placed window is expected to share its centre.
    static QRect firstScreenArea() { return QGuiApplication::screens().first()->availableGeometry(); }
    static void tick(CScreenDialog *dialog) { QVERIFY(QMetaObject::invokeMethod(dialog, "placeWindowTick")); }

    std::unique_ptr<QWidget> m_window;
};

// An odd size and an offset origin, so a window that was moved or resized is easy to tell from one
// left alone.
const QRect startGeometry(3, 4, 201, 101);

void TestScreenDialog::init()
{
    // Every expectation below assumes a single screen.
    QCOMPARE(QGuiApplication::screens().size(), 1);
    m_window = std::make_unique<QWidget>();
    m_window->setGeometry(startGeometry);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestScreenDialog::cleanup()
{
    m_window.reset();
}

void TestScreenDialog::screenNumbers_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<bool>("available");

    QTest::newRow("first") << 1 << true;
    QTest::newRow("zero means the first") << 0 << true;
    QTest::newRow("past the last") << 2 << false;
    QTest::newRow("below zero") << -1 << false;
}

void TestScreenDialog::screenNumbers()
{
    QFETCH(int, screen);
    QFETCH(bool, available);
    CScreenDialog dialog(m_window.get(), screen);

    QCOMPARE(dialog.placeWindow(), available);

    if (available) {
        // Placing keeps the window's size and centres it on the screen's available area.
        QCOMPARE(m_window->geometry().size(), startGeometry.size());
        QCOMPARE(m_window->geometry().center(), firstScreenArea().center());
        return;
    }
    // A missing screen leaves the geometry unchanged and gives texts that name the requested
    // number as given, -1 included.
    QCOMPARE(m_window->geometry(), startGeometry);
    QCOMPARE(dialog.text(), QStringLiteral("Экран номер %1 сейчас недоступен.").arg(screen));
    QCOMPARE(dialog.informativeText(),
             QStringLiteral("Пожалуйста подождите. Программа %1 будет перенесена на экран номер %2 "
                            "при первой возможности.")
                     .arg(QCoreApplication::applicationName())
                     .arg(screen));
}

void TestScreenDialog::keepsStateOnTheTargetScreen_data()
{
    QTest::addColumn<int>("state");

    QTest::newRow("maximized") << int(Qt::WindowMaximized);
    QTest::newRow("full screen") << int(Qt::WindowFullScreen);
}

void TestScreenDialog::keepsStateOnTheTargetScreen()
{
    QFETCH(int, state);
    m_window->setWindowState(Qt::WindowState(state));
    // The state is applied asynchronously, so the test waits for it; WindowActive is masked off
    // because it is not part of what was set.
    QTRY_COMPARE(int(m_window->windowState() & ~Qt::WindowActive), state);

    CScreenDialog dialog(m_window.get(), 1);
    QVERIFY(dialog.placeWindow());

    // The state survives placement, and the normal geometry underneath it is the centred one.
    QCOMPARE(int(m_window->windowState() & ~Qt::WindowActive), state);
    m_window->showNormal();
    QTRY_COMPARE(m_window->geometry().center(), firstScreenArea().center());
    QCOMPARE(m_window->geometry().size(), startGeometry.size());
}

void TestScreenDialog::closesItselfOncePlaced()
{
    CScreenDialog dialog(m_window.get(), 1);
    m_window->setGeometry(startGeometry);
    QSignalSpy finished(&dialog, SIGNAL(finished(int)));

    dialog.show();

    // Showing the dialog starts the attempts; finished(0) and a hidden dialog show that it closed
    // itself after placing the window.
    QVERIFY(finished.wait());
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QVERIFY(dialog.isHidden());
    QCOMPARE(m_window->geometry().center(), firstScreenArea().center());
}

void TestScreenDialog::staysOpenWhileScreenIsMissing()
{
    CScreenDialog dialog(m_window.get(), 2);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // One tick against the missing screen 2 leaves the dialog visible and the window where it was.
    tick(&dialog);

    QVERIFY(dialog.isVisible());
    QCOMPARE(m_window->geometry(), startGeometry);
    QCOMPARE(dialog.text(), QStringLiteral("Экран номер 2 сейчас недоступен."));
}

void TestScreenDialog::windowDestroyedWhileOpen()
{
    CScreenDialog dialog(m_window.get(), 2);
    dialog.show();
    QVERIFY(!dialog.informativeText().isEmpty());
    m_window.reset();

    // After the window has been deleted, a tick switches the text to say there is no window,
    // clears the informative text, and placeWindow returns false from then on.
    tick(&dialog);

    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.text(), QStringLiteral("Нет окна для перемещения"));
    QCOMPARE(dialog.informativeText(), QString());
    QVERIFY(!dialog.placeWindow());
}

void TestScreenDialog::hiddenBoxDoesNothing()
{
    CScreenDialog dialog(m_window.get(), 1);
    m_window->setGeometry(startGeometry);
    QSignalSpy finished(&dialog, SIGNAL(finished(int)));

    // A tick on a dialog that was never shown neither moves the window nor finishes the dialog.
    tick(&dialog);

    QCOMPARE(m_window->geometry(), startGeometry);
    QCOMPARE(finished.count(), 0);
}

QTEST_MAIN(TestScreenDialog)

#include "tst_screendialog.moc"
