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

#include <functional>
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
    // Screens at the given places on one desktop, the first one primary, that a test can take
    // away while a program runs. Xvfb has a single output, and the screens of its +xinerama (or of
    // Xephyr's) are fixed for the server's life, which the toolkit reads once: this display runs
    // Xorg with its dummy driver instead, which needs neither root nor a console, and sets its
    // RandR outputs with xrandr. Each size must be one of the dummy's standard modes (such as 1280x800 or 800x600).
    explicit XvfbDisplay(const QList<QRect> &screens);
    ~XvfbDisplay();

    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    // Starts the server, with its screens in place, and connects to it; false when either fails.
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
    // Waits until the window's frame satisfies `place`, and checks that it stays so while nothing
    // changes; the last frame seen is in `frame`.
    bool frameStays(Window window, const std::function<bool(const QRect &)> &place, QRect *frame,
                    int timeoutMs) const;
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
    // Moves the window as a pager does for the operator (_NET_MOVERESIZE_WINDOW): its frame's
    // top-left corner to `topLeft`, and the window without its frame to `size`.
    void moveFrame(Window window, const QPoint &topLeft, const QSize &size);
    // Asks the window manager to maximize the window, or to restore it (_NET_WM_STATE).
    void setMaximized(Window window, bool maximized);
    // Whether the window manager tells the window that it is maximized both ways (_NET_WM_STATE).
    bool isMaximized(Window window) const;
    // The minimum size that the window declares (WM_NORMAL_HINTS); invalid while it declares none.
    QSize minimumSize(Window window) const;
    // Takes the screen `index` of those that the display was made with away, as when its monitor
    // is unplugged; false when the server refuses.
    bool removeScreen(int index);
    // One notch away from the user with Ctrl held, as core button events. The toolkit reads the
    // mouse through the input extension unless QT_XCB_NO_XI2 is set in the program's
    // environment, and only then sees these.
    void turnWheelWithCtrl(Window window);
    // One notch toward the user with Ctrl held; see turnWheelWithCtrl.
    void turnWheelBackWithCtrl(Window window);
    // The left button pressed and released at the position in the window, as core button events;
    // see turnWheelWithCtrl for the input extension.
    void click(Window window, const QPoint &position);
    // Each key pressed and released, as core events to the window, which the toolkit hands to the
    // window's focus widget, active or not. The names are X key symbol names ("Tab", "space", "7").
    void pressKeys(Window window, const QStringList &keyNames);
    // What a window manager sends when the user closes the window (WM_DELETE_WINDOW).
    void requestClose(Window window);

private:
    bool startServer(const QString &program, const QStringList &arguments);
    bool startXorg();
    bool runXrandr(const QStringList &arguments);
    void stop();
    void pressButton(Window window, unsigned int button, const QPoint &position, unsigned int state);

    QSize m_screenSize;
    QList<QRect> m_screens;
    QProcess m_server;
    // Xorg's configuration and log, kept from the system's.
    std::unique_ptr<QTemporaryDir> m_serverFiles;
    QProcess m_windowManager;
    // The window manager's own configuration and cache folders, kept from the user's.
    std::unique_ptr<QTemporaryDir> m_windowManagerHome;
    QString m_name;
    _XDisplay *m_display = nullptr;
    Window m_panel = 0;
};

// "WxH at X,Y", for a failure message.
QString describe(const QRect &rect);

#endif
