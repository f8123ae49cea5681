#ifndef XVFBDISPLAY_H
#define XVFBDISPLAY_H

#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>

struct _XDisplay;

// An X server of its own on a free display, for a test that must give another process's window
// what only a window system gives: a close request, a new size, a wheel turn. No window manager
// runs there, so a top-level window is a child of the root window and takes a size as asked.
// The destructor stops the server.
class XvfbDisplay
{
public:
    // An X window id.
    using Window = unsigned long;

    XvfbDisplay();
    ~XvfbDisplay();

    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    // Starts the server and connects to it; false when either fails.
    bool start();
    // The value for DISPLAY.
    QString name() const { return m_name; }
    // What a program started by the test needs to show its windows here, through the toolkit's
    // xcb platform.
    QProcessEnvironment clientEnvironment() const;

    // The shown top-level window that the process declares its own (_NET_WM_PID), 0 while none.
    Window windowOf(qint64 processId) const;
    // The same for a running process, once it has shown one; 0 when the process ends first or
    // the time runs out.
    Window waitForWindowOf(const QProcess &process, int timeoutMs) const;
    QSize size(Window window) const;
    // The images of the window's icon (_NET_WM_ICON) in the order the window gives them; none
    // while it has no icon.
    QList<QImage> icons(Window window) const;
    void resize(Window window, const QSize &size);
    // One notch away from the user with Ctrl held, as core button events. The toolkit reads the
    // mouse through the input extension unless QT_XCB_NO_XI2 is set in the program's
    // environment, and only then sees these.
    void turnWheelWithCtrl(Window window);
    // What a window manager sends when the user closes the window (WM_DELETE_WINDOW).
    void requestClose(Window window);

private:
    void stop();

    QProcess m_server;
    QString m_name;
    _XDisplay *m_display = nullptr;
};

#endif
