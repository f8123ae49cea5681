#ifndef CSCREENDIALOG_H
#define CSCREENDIALOG_H

#include <QBasicTimer>
#include <QMessageBox>
#include <QPointer>

// Moves a window onto the screen with the given number (counted from 1; 0 is the first screen).
// While that screen is missing, the box says so; while it is shown it tries again on a timer
// and closes itself, with the result 0, once the window has been placed.
class CScreenDialog : public QMessageBox
{
    Q_OBJECT

public:
    CScreenDialog(QWidget *window, int screen, QWidget *parent = nullptr);
    ~CScreenDialog() override;

    // True when the window has been placed; otherwise the texts tell why not.
    bool placeWindow();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private slots:
    void placeWindowTick();

private:
    QPointer<QWidget> m_window;
    int m_screen;
    QBasicTimer m_tickTimer;
};

#endif
