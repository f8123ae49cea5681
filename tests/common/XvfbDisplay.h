#ifndef XVFBDISPLAY_H
#define XVFBDISPLAY_H

#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

struct _XDisplay;

// An X server of its own on a free display, for a test that must give another process's window
// what only a window system gives: a close request, a new size, a wheel turn. No window manager
// runs there unless the test starts one, so a top-level window is a child of the root window and
// takes a size as asked. The destructor stops the window manager, then the server.
class XvfbDisplay
{
public:
    // An X window id.
    using Window = unsigned long;

    // The default screen is larger than any window of the program.
    explicit XvfbDisplay(const QSize &screenSize = QSize(2048, 1536));
    ~XvfbDisplay();

    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    // Starts the server and connects to it; false when either fails.
    bool start();
    // Starts a window manager (openbox) on the started server and waits until it manages the
    // screen and has published its work area; false when it does not.
    bool startWindowManager();
    // The value for DISPLAY.
    QString name() const { return m_name; }
    // What a program started by the test needs to show its windows here, through the toolkit's
    // xcb platform.
    QProcessEnvironment clientEnvironment() const;

    // The shown top-level window that the process declares its own (_NET_WM_PID), 0 while none.
    Window windowOf(qint64 processId) const;
    // Every shown top-level window that the process declares its own (its dialogs too), from the
    // bottom of the stack up.
    QList<Window> windowsOf(qint64 processId) const;
    // Waits until the running process shows its window and returns it; 0 when the process ends
    // first or the time runs out.
    Window waitForWindowOf(const QProcess &process, int timeoutMs) const;
    QSize size(Window window) const;
    // The window with its frame on the screen, as the window manager tells the window
    // (_NET_FRAME_EXTENTS); invalid while it has told none.
    QRect frameGeometry(Window window) const;
    // The screen less what panels reserve, as the window manager publishes it (_NET_WORKAREA);
    // invalid while it publishes none.
    QRect workArea() const;
    // A panel along the bottom edge of the screen that reserves `height` pixels (a dock with a
    // strut), made, resized or, for 0, taken away.
    void setBottomPanel(int height);
    // The images of the window's icon (_NET_WM_ICON) in the order the window gives them; none
    // while it has no icon.
    QList<QImage> icons(Window window) const;
    void resize(Window window, const QSize &size);
    // One notch away from the user with Ctrl held, as core button events. The toolkit reads the
    // mouse through the input extension unless QT_XCB_NO_XI2 is set in the program's
    // environment, and only then sees these.
    void turnWheelWithCtrl(Window window);
    // The left button pressed and released at the position in the window, as core button events;
    // see turnWheelWithCtrl for the input extension.
    void click(Window window, const QPoint &position);
    // Each key pressed and released, as core events to the window, which the toolkit hands to the
    // window's focus widget, active or not. The names are X key symbol names ("Tab", "space", "7").
    void pressKeys(Window window, const QStringList &keyNames);
    // What a window manager sends when the user closes the window (WM_DELETE_WINDOW).
    void requestClose(Window window);

private:
    void stop();
    void pressButton(Window window, unsigned int button, const QPoint &position, unsigned int state);

    QSize m_screenSize;
    QProcess m_server;
    QProcess m_windowManager;
    // The window manager's own configuration and cache folders, kept from the user's.
    std::unique_ptr<QTemporaryDir> m_windowManagerHome;
    QString m_name;
    _XDisplay *m_display = nullptr;
    Window m_panel = 0;
};

#endif
