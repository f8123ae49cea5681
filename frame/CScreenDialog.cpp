/*
 * Centres a window's normal frame on the available area of a numbered screen and keeps its
 * full-screen or maximized state. The constructor tries once through placeWindow; while the box is
 * shown, a timer retries every 500 ms and closes the box with result 0 on the first success.
 * Hiding the box stops the timer. A missing window or screen leaves the box's texts saying why.
 */
#include "CScreenDialog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimerEvent>

namespace {

const int tickInterval = 500;

// The available area of the screen numbered from 1; number 0 stands for the default screen,
// which the toolkit keeps first in its list. Empty for a number without a screen.
QRect availableArea(int number)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // Numbers 0 and 1 both give index 0, number 3 gives index 2, and a negative number gives a
    // negative index that the check below turns away.
    const int index = number == 0 ? 0 : number - 1;
    if (index < 0 || index >= screens.size())
        return QRect();
    return screens.at(index)->availableGeometry();
}

} // namespace

CScreenDialog::CScreenDialog(QWidget *window, int screen, QWidget *parent)
    : QMessageBox(parent)
    , m_window(window)
    , m_screen(screen)
{
    setWindowTitle(QCoreApplication::applicationName());
    setIcon(QMessageBox::Information);
    setStandardButtons(QMessageBox::Cancel);
    placeWindow();
}

CScreenDialog::~CScreenDialog() = default;

bool CScreenDialog::placeWindow()
{
    if (!m_window) {
        setText(QStringLiteral("Нет окна для перемещения"));
        setInformativeText(QString());
        return false;
    }
    const QRect area = availableArea(m_screen);
    const bool fullScreen = m_window->isFullScreen();
    const bool maximized = m_window->isMaximized();
    if (!area.isValid()) {
        setText(QStringLiteral("Экран номер %1 сейчас недоступен.").arg(m_screen));
        setInformativeText(QStringLiteral("Пожалуйста подождите. Программа %1 будет перенесена "
                                          "на экран номер %2 при первой возможности.")
                                   .arg(QCoreApplication::applicationName())
                                   .arg(m_screen));
        return false;
    }
    // Restored first, so that the move acts on the normal frame; the former state is shown again
    // after it, now on the new screen.
    if (fullScreen || maximized)
        m_window->showNormal();
    QRect geometry = m_window->normalGeometry();
    // For an 800×600 frame and an area at 0,0 sized 1920×1080, the centre is (959,539), so the
    // frame starts near (560,240).
    geometry.moveCenter(area.center());
    m_window->setGeometry(geometry);
    if (fullScreen)
        m_window->showFullScreen();
    else if (maximized)
        m_window->showMaximized();
    return true;
}

void CScreenDialog::showEvent(QShowEvent *event)
{
    QMessageBox::showEvent(event);
    // Retries run only while the box is visible; hideEvent stops them.
    m_tickTimer.start(tickInterval, this);
}

void CScreenDialog::hideEvent(QHideEvent *event)
{
    m_tickTimer.stop();
    QMessageBox::hideEvent(event);
}

void CScreenDialog::timerEvent(QTimerEvent *event)
{
    // Timers other than the retry timer go on to the message box.
    if (event->timerId() == m_tickTimer.timerId())
        placeWindowTick();
    else
        QMessageBox::timerEvent(event);
}

void CScreenDialog::placeWindowTick()
{
    if (isHidden())
        return;
    if (placeWindow())
        done(0);
}
