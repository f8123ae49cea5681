/*
 * Checks CFontZoomer's zoom factor, which stays between 1 and 32 and scales the application font.
 * Also checked are its steps of a cube root of two, the Ctrl+wheel events it takes out of the
 * application's event filter chain, and the accepted flag it leaves on the wheel events it passes
 * on. init gives each test a new zoomer between two AcceptedFlagFilter objects and a WheelProbe as
 * the target of sendWheel. It also restores the font taken in initTestCase, so every point size is
 * compared against the same base.
 */
#include "CFontZoomer.h"
#include "COmnarApplication.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>
#include <limits>

// Records the wheel events that reach it and leaves their accepted flag as it came.
class WheelProbe : public QWidget
{
public:
    int received = 0;

protected:
    void wheelEvent(QWheelEvent *) override { ++received; }
};

// An application event filter around the zoomer's: installed after it, it runs before it and
// sets the accepted flag that the zoomer gets; installed before it, it runs after it and notes
// the flag that the zoomer left.
class AcceptedFlagFilter : public QObject
{
public:
    bool setFlag = false;
    bool flag = false;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Wheel) {
            if (setFlag)
                event->setAccepted(flag);
            else
                flag = event->isAccepted();
        }
        // The event is never stopped here, so the zoomer, the later filters and the widget still
        // get it.
        return false;
    }
};

class TestFontZoomer : public QObject
{
    Q_OBJECT

public:
    explicit TestFontZoomer(TestEnvironment *environment) : m_environment(environment) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void applicationZoomerWithoutStoredFactor();
    void requestsAreBounded_data();
    void requestsAreBounded();
    void unchangedFactorEmitsNothing();
    void zoomStepsDoubleAndHalve();
    void ctrlWheelZooms_data();
    void ctrlWheelZooms();
    void threeNotchesForthAndBack();
    void filterRules_data();
    void filterRules();
    void disablingKeepsFactorAndSlots();

private:
    qreal pointSize() const { return QApplication::font().pointSizeF(); }
    void sendWheel(const QPoint &angleDelta, Qt::KeyboardModifiers modifiers);

    TestEnvironment *m_environment;
    QFont m_baseFont;
    QScopedPointer<CFontZoomer> m_zoomer;
    QScopedPointer<WheelProbe> m_probe;
    AcceptedFlagFilter m_beforeZoomer;
    AcceptedFlagFilter m_afterZoomer;
};

void TestFontZoomer::sendWheel(const QPoint &angleDelta, Qt::KeyboardModifiers modifiers)
{
    // Local and global position (5,5), no pixel delta, no buttons, not inverted; only the angle
    // delta and the modifiers vary.
    QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), angleDelta, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    // Even though it is sent straight to the probe, the event passes through the application's
    // event filters first, since QApplication::notify runs them before the receiver.
    QCoreApplication::sendEvent(m_probe.data(), &event);
}

void TestFontZoomer::initTestCase()
{
    m_baseFont = QApplication::font();
    // Every expectation multiplies this point size, and a font set in pixels would report -1 here.
    QVERIFY(m_baseFont.pointSizeF() > 0);
}

void TestFontZoomer::init()
{
    QApplication::setFont(m_baseFont);
    // Only the filter in front of the zoomer sets the flag; the one behind it records the flag.
    m_beforeZoomer.setFlag = true;
    // The zoomer is made between the two installs, so the later-installed m_beforeZoomer runs
    // before the zoomer's filter and m_afterZoomer runs after it.
    qApp->installEventFilter(&m_afterZoomer);
    m_zoomer.reset(new CFontZoomer(qApp));
    qApp->installEventFilter(&m_beforeZoomer);
    m_probe.reset(new WheelProbe);
}

void TestFontZoomer::cleanup()
{
    // Taken down in the reverse order of init.
    m_probe.reset();
    qApp->removeEventFilter(&m_beforeZoomer);
    m_zoomer.reset();
    qApp->removeEventFilter(&m_afterZoomer);
}

// Runs first, while the application has no zoomer of its own yet.
void TestFontZoomer::applicationZoomerWithoutStoredFactor()
{
    m_zoomer.reset();
    CFontZoomer *zoomer = COmnarApplication::fontZoomer();
    QVERIFY(zoomer);
    QCOMPARE(zoomer->parent(), qApp);
    QCOMPARE(COmnarApplication::fontZoomer(), zoomer);
    // Without a stored factor the application's zoomer starts at 1 and leaves the font alone, and
    // asking for it writes no settings file.
    QCOMPARE(zoomer->zoomFactor(), 1.0);
    QCOMPARE(pointSize(), m_baseFont.pointSizeF());
    QVERIFY(!QFile::exists(m_environment->settingsFile()));
    // Out of the way of the zoomers that the other tests make.
    zoomer->setEnabled(false);
}

void TestFontZoomer::requestsAreBounded_data()
{
    QTest::addColumn<qreal>("request");
    QTest::addColumn<qreal>("expected");

    // Requests are clamped to the range 1 to 32: 100 and infinity give 32, while 0.5, 0, -3 and
    // NaN give 1.
    QTest::newRow("inside") << 2.5 << 2.5;
    QTest::newRow("maximum") << 32.0 << 32.0;
    QTest::newRow("above maximum") << 100.0 << 32.0;
    QTest::newRow("infinity") << std::numeric_limits<qreal>::infinity() << 32.0;
    QTest::newRow("below minimum") << 0.5 << 1.0;
    QTest::newRow("zero") << 0.0 << 1.0;
    QTest::newRow("negative") << -3.0 << 1.0;
    QTest::newRow("not a number") << std::numeric_limits<qreal>::quiet_NaN() << 1.0;
}

void TestFontZoomer::requestsAreBounded()
{
    QFETCH(qreal, request);
    QFETCH(qreal, expected);
    QSignalSpy changed(m_zoomer.data(), SIGNAL(zoomFactorChanged(qreal)));

    m_zoomer->setZoomFactor(request);

    QCOMPARE(m_zoomer->zoomFactor(), expected);
    QCOMPARE(pointSize(), m_baseFont.pointSizeF() * expected);
    // 1 is the starting factor, so a request clamped to 1 changes nothing and emits nothing. Any
    // other request emits once with the bounded value; for example, 100 emits 32.
    if (expected == 1.0) {
        QCOMPARE(changed.count(), 0);
    } else {
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toReal(), expected);
    }
}

void TestFontZoomer::unchangedFactorEmitsNothing()
{
    m_zoomer->setZoomFactor(3.0);
    QSignalSpy changed(m_zoomer.data(), SIGNAL(zoomFactorChanged(qreal)));
    QFont other = QApplication::font();
    other.setFamily(QStringLiteral("marker family"));
    QApplication::setFont(other);

    // The marker family survives this call, which shows that an unchanged factor does not set the
    // application font.
    m_zoomer->setZoomFactor(3.0);

    QCOMPARE(changed.count(), 0);
    QCOMPARE(QApplication::font().family(), QStringLiteral("marker family"));
}

void TestFontZoomer::zoomStepsDoubleAndHalve()
{
    QSignalSpy changed(m_zoomer.data(), SIGNAL(zoomFactorChanged(qreal)));
    // At the minimum of 1, zoomOut changes nothing and emits nothing.
    m_zoomer->zoomOut();
    QCOMPARE(changed.count(), 0);

    m_zoomer->zoomIn();
    // Each step multiplies by the cube root of two, so three steps double the factor: 1, 1.26,
    // 1.587, 2.
    QVERIFY(qFuzzyCompare(m_zoomer->zoomFactor(), std::pow(2.0, 1.0 / 3.0)));
    m_zoomer->zoomIn();
    m_zoomer->zoomIn();
    QVERIFY(qFuzzyCompare(m_zoomer->zoomFactor(), 2.0));
    QVERIFY(qFuzzyCompare(pointSize(), m_baseFont.pointSizeF() * 2.0));
    m_zoomer->zoomOut();
    m_zoomer->zoomOut();
    m_zoomer->zoomOut();
    QVERIFY(qFuzzyCompare(m_zoomer->zoomFactor(), 1.0));
    // Three steps in and three out; the first zoomOut added no emission.
    QCOMPARE(changed.count(), 6);

    m_zoomer->setZoomFactor(5.0);
    m_zoomer->zoomReset();
    QCOMPARE(m_zoomer->zoomFactor(), 1.0);
    QCOMPARE(pointSize(), m_baseFont.pointSizeF());
}

void TestFontZoomer::ctrlWheelZooms_data()
{
    QTest::addColumn<QPoint>("angleDelta");
    QTest::addColumn<int>("events");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<qreal>("expected");

    const int control = Qt::ControlModifier;
    // The factor is multiplied by 2 to the power of the delta over 360. Three notches of 120
    // double it, and so do nine fine steps of 40.
    QTest::newRow("one notch") << QPoint(0, 120) << 1 << control << std::pow(2.0, 1.0 / 3.0);
    QTest::newRow("three notches") << QPoint(0, 120) << 3 << control << 2.0;
    QTest::newRow("fine wheel") << QPoint(0, 40) << 9 << control << 2.0;
    QTest::newRow("horizontal wheel") << QPoint(120, 0) << 3 << control << 2.0;
    // The larger delta by magnitude is used, with the vertical one winning a tie: (-120, 120)
    // takes 120, (200, 40) takes 200 for 2^(200/360), and (360, -40) takes 360 for 2.
    QTest::newRow("vertical wins a tie") << QPoint(-120, 120) << 3 << control << 2.0;
    QTest::newRow("larger horizontal wins over vertical") << QPoint(200, 40) << 1 << control
                                                          << std::pow(2.0, 200.0 / 360.0);
    QTest::newRow("larger horizontal against vertical") << QPoint(360, -40) << 1 << control << 2.0;
    QTest::newRow("more modifiers") << QPoint(0, 120) << 3 << int(Qt::ControlModifier | Qt::ShiftModifier) << 2.0;
    // A notch toward the user at the minimum stays at 1, and without Ctrl nothing zooms, even with
    // other modifiers held.
    QTest::newRow("towards the user at start") << QPoint(0, -120) << 1 << control << 1.0;
    QTest::newRow("without control") << QPoint(0, 120) << 3 << int(Qt::ShiftModifier) << 1.0;
}

void TestFontZoomer::ctrlWheelZooms()
{
    QFETCH(QPoint, angleDelta);
    QFETCH(int, events);
    QFETCH(int, modifiers);
    QFETCH(qreal, expected);
    QSignalSpy changed(m_zoomer.data(), SIGNAL(zoomFactorChanged(qreal)));

    for (int i = 0; i < events; ++i)
        sendWheel(angleDelta, Qt::KeyboardModifiers(modifiers));

    QVERIFY2(qFuzzyCompare(m_zoomer->zoomFactor(), expected),
             qPrintable(QString::number(m_zoomer->zoomFactor())));
    QVERIFY(qFuzzyCompare(pointSize(), m_baseFont.pointSizeF() * expected));
    // Each event that changes the factor emits once, and rows that stay at 1 emit nothing.
    QCOMPARE(changed.count(), expected == 1.0 ? 0 : events);
}

void TestFontZoomer::threeNotchesForthAndBack()
{
    for (int i = 0; i < 3; ++i)
        sendWheel(QPoint(0, 120), Qt::ControlModifier);
    QVERIFY(qFuzzyCompare(m_zoomer->zoomFactor(), 2.0));
    for (int i = 0; i < 3; ++i)
        sendWheel(QPoint(0, -120), Qt::ControlModifier);
    QVERIFY(qFuzzyCompare(m_zoomer->zoomFactor(), 1.0));
    QVERIFY(qFuzzyCompare(pointSize(), m_baseFont.pointSizeF()));
    // The zoomer consumed all six Ctrl+wheel events, so none reached the widget.
    QCOMPARE(m_probe->received, 0);
}

void TestFontZoomer::filterRules_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("acceptedBefore");
    QTest::addColumn<bool>("reachesWidget");
    QTest::addColumn<bool>("acceptedAfter");
    QTest::addColumn<bool>("zooms");

    const int control = Qt::ControlModifier;
    const int none = Qt::NoModifier;
    // A disabled zoomer passes the event on with its accepted flag untouched.
    QTest::newRow("disabled, accepted event") << false << control << true << true << true << false;
    QTest::newRow("disabled, ignored event") << false << control << false << true << false << false;
    // An enabled zoomer passes a wheel event without Ctrl on, but clears its accepted flag
    // whatever it was before.
    QTest::newRow("enabled, no control") << true << none << true << true << false << false;
    QTest::newRow("enabled, no control, ignored event") << true << none << false << true << false << false;
    // With Ctrl the event stops at the zoomer and reaches neither m_afterZoomer nor the widget, so
    // the acceptedAfter column goes unchecked.
    QTest::newRow("enabled, control") << true << control << false << false << true << true;
}

void TestFontZoomer::filterRules()
{
    QFETCH(bool, enabled);
    QFETCH(int, modifiers);
    QFETCH(bool, acceptedBefore);
    QFETCH(bool, reachesWidget);
    QFETCH(bool, acceptedAfter);
    QFETCH(bool, zooms);
    m_zoomer->setEnabled(enabled);
    m_beforeZoomer.flag = acceptedBefore;
    // The flag is preset to the opposite of the expected value, so a match shows that the filter
    // behind the zoomer ran and recorded it.
    m_afterZoomer.flag = !acceptedAfter;

    sendWheel(QPoint(0, 120), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(m_probe->received, reachesWidget ? 1 : 0);
    // Only an event that reached the widget has gone through m_afterZoomer.
    if (reachesWidget)
        QCOMPARE(m_afterZoomer.flag, acceptedAfter);
    QCOMPARE(m_zoomer->zoomFactor() > 1.0, zooms);
}

void TestFontZoomer::disablingKeepsFactorAndSlots()
{
    m_zoomer->setZoomFactor(4.0);
    // Disabling stops only the wheel handling: the factor of 4 and the scaled font stay, and
    // zoomIn still steps to 4 times the cube root of two.
    m_zoomer->setEnabled(false);
    QVERIFY(!m_zoomer->isEnabled());
    QCOMPARE(m_zoomer->zoomFactor(), 4.0);
    QCOMPARE(pointSize(), m_baseFont.pointSizeF() * 4.0);
    m_zoomer->zoomIn();
    QVERIFY(qFuzzyCompare(m_zoomer->zoomFactor(), 4.0 * std::pow(2.0, 1.0 / 3.0)));
}

int main(int argc, char **argv)
{
    // The environment is made before the application object and, because locals are destroyed in
    // reverse order, outlives it. qExec runs the slots in declaration order, which puts
    // applicationZoomerWithoutStoredFactor first.
    TestEnvironment environment;
    COmnarApplication application(QStringLiteral("Quvra"), argc, argv);
    TestFontZoomer test(&environment);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fontzoomer.moc"
