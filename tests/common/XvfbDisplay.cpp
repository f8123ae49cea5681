#include "XvfbDisplay.h"

#include "FileContents.h"

#include <QTest>
#include <QVector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <climits>
#include <initializer_list>
#include <cstring>

namespace {

const int startTimeoutMs = 10000;
// A window manager may still apply a configuration that the window asked for earlier, after the
// window has taken its place: long enough for that to show, on a loaded machine too.
const int settleMs = 500;

// A window may be gone by the time a request for it arrives (the program has just closed it);
// Xlib's default handler would end this process for that.
int ignoreError(Display *, XErrorEvent *)
{
    return 0;
}

XErrorHandler previousErrorHandler = nullptr;

Atom atom(Display *display, const char *name)
{
    return XInternAtom(display, name, False);
}

// A client message about the window, with up to five 32-bit items, to the window itself or, for
// a request to the window manager, to the root window.
void sendMessage(Display *display, Window window, const char *type, std::initializer_list<long> items, bool toWindowManager)
{
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(display, type);
    event.xclient.format = 32;
    int i = 0;
    for (long item : items)
        event.xclient.data.l[i++] = item;
    if (toWindowManager)
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    else
        XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

// The 32-bit items of a property of the type, empty when the window has none; Xlib hands each
// over as a long.
QVector<long> items(Display *display, Window window, const char *name, Atom wantedType)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    QVector<long> items;
    if (XGetWindowProperty(display, window, atom(display, name), 0, 64, False, wantedType, &type, &format, &count,
                           &remaining, &data) == Success && data) {
        if (type == wantedType && format == 32) {
            const long *item = reinterpret_cast<const long *>(data);
            items = QVector<long>(item, item + count);
        }
        XFree(data);
    }
    return items;
}

QVector<long> cardinals(Display *display, Window window, const char *name)
{
    return items(display, window, name, XA_CARDINAL);
}

qint64 processIdOf(Display *display, Window window)
{
    const QVector<long> processId = cardinals(display, window, "_NET_WM_PID");
    return processId.size() == 1 ? qint64(processId.first()) : 0;
}

// Under a window manager a client window is a child of its frame, not of the root window. The
// server lists the children of a window from the bottom of the stack up.
void addShownWindowsOf(Display *display, Window parent, qint64 processId, QList<Window> *found)
{
    ::Window root = 0;
    ::Window grandParent = 0;
    ::Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &grandParent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        if (processIdOf(display, children[i]) == processId)
            found->append(children[i]);
        else
            addShownWindowsOf(display, children[i], processId, found);
    }
    if (children)
        XFree(children);
}

} // namespace

XvfbDisplay::XvfbDisplay(const QSize &screenSize) : m_screenSize(screenSize) {}

XvfbDisplay::XvfbDisplay(const QList<QRect> &screens) : m_screens(screens)
{
    QRect desktop;
    for (const QRect &screen : screens)
        desktop |= screen;
    m_screenSize = desktop.size();
}

XvfbDisplay::~XvfbDisplay()
{
    stop();
}

bool XvfbDisplay::start()
{
    if (!m_screens.isEmpty())
        return startXorg();
    return startServer(QStringLiteral("Xvfb"),
                       {QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("%1x%2x24").arg(m_screenSize.width()).arg(m_screenSize.height())});
}

bool XvfbDisplay::startServer(const QString &program, const QStringList &arguments)
{
    // The server picks a free display and writes its number to the given descriptor once it
    // accepts clients.
    m_server.start(program, QStringList({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                         QStringLiteral("tcp")})
                                    + arguments);
    if (!m_server.waitForStarted(startTimeoutMs)) {
        qWarning("%s did not start: %s", qPrintable(program), qPrintable(m_server.errorString()));
        return false;
    }
    QByteArray number;
    const bool named = QTest::qWaitFor([&] {
        number += m_server.readAllStandardOutput();
        return number.endsWith('\n') || m_server.state() != QProcess::Running;
    }, startTimeoutMs);
    if (!named || !number.endsWith('\n')) {
        qWarning("%s named no display: %s", qPrintable(program), m_server.readAllStandardError().constData());
        stop();
        return false;
    }
    m_name = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    m_display = XOpenDisplay(m_name.toLatin1().constData());
    if (!m_display) {
        qWarning("cannot connect to %s on %s", qPrintable(program), qPrintable(m_name));
        stop();
        return false;
    }
    previousErrorHandler = XSetErrorHandler(ignoreError);
    return true;
}

// The dummy driver has sixteen outputs, the first one on; the others are taken into use with one
// of the first one's modes.
bool XvfbDisplay::startXorg()
{
    m_serverFiles = std::make_unique<QTemporaryDir>();
    if (!m_serverFiles->isValid())
        return false;
    // No input device of the machine is taken, and the monitor takes every standard mode.
    const QByteArray text = "Section \"ServerFlags\"\n"
                            "    Option \"AutoAddDevices\" \"false\"\n"
                            "    Option \"AutoEnableDevices\" \"false\"\n"
                            "    Option \"DontVTSwitch\" \"true\"\n"
                            "EndSection\n"
                            "Section \"Device\"\n"
                            "    Identifier \"device\"\n"
                            "    Driver \"dummy\"\n"
                            "    VideoRam 65536\n"
                            "EndSection\n"
                            "Section \"Monitor\"\n"
                            "    Identifier \"monitor\"\n"
                            "    HorizSync 5.0-1000.0\n"
                            "    VertRefresh 5.0-200.0\n"
                            "EndSection\n"
                            "Section \"Screen\"\n"
                            "    Identifier \"screen\"\n"
                            "    Device \"device\"\n"
                            "    Monitor \"monitor\"\n"
                            "    DefaultDepth 24\n"
                            "EndSection\n";
    if (!writeFile(m_serverFiles->filePath(QStringLiteral("xorg.conf")), text))
        return false;
    // A user other than root may name only a configuration relative to the server's search path,
    // which begins with its working folder.
    m_server.setWorkingDirectory(m_serverFiles->path());
    if (!startServer(QStringLiteral("Xorg"), {QStringLiteral("-noreset"), QStringLiteral("-novtswitch"),
                                              QStringLiteral("-config"), QStringLiteral("xorg.conf"),
                                              QStringLiteral("-logfile"),
                                              m_serverFiles->filePath(QStringLiteral("Xorg.log"))}))
        return false;
    QStringList outputs;
    for (int i = 0; i < m_screens.size(); ++i) {
        const QRect &screen = m_screens.at(i);
        const QString output = QStringLiteral("DUMMY%1").arg(i);
        const QString mode = QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
        if (i > 0 && !runXrandr({QStringLiteral("--addmode"), output, mode}))
            return false;
        outputs << QStringLiteral("--output") << output << QStringLiteral("--mode") << mode << QStringLiteral("--pos")
                << QStringLiteral("%1x%2").arg(screen.x()).arg(screen.y());
        if (i == 0)
            outputs << QStringLiteral("--primary");
    }
    // The driver tells an output connected once it is on, but the server asks it only when a
    // client probes the outputs, as a query does; the toolkit takes no output that is not connected.
    return runXrandr(outputs) && runXrandr({QStringLiteral("--query")});
}

bool XvfbDisplay::runXrandr(const QStringList &arguments)
{
    QProcess xrandr;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_name);
    xrandr.setProcessEnvironment(environment);
    xrandr.start(QStringLiteral("xrandr"), arguments);
    if (!xrandr.waitForFinished(startTimeoutMs) || xrandr.exitStatus() != QProcess::NormalExit
        || xrandr.exitCode() != 0) {
        qWarning("xrandr %s failed: %s %s", qPrintable(arguments.join(QLatin1Char(' '))),
                 qPrintable(xrandr.errorString()), xrandr.readAllStandardError().constData());
        xrandr.kill();
        xrandr.waitForFinished(startTimeoutMs);
        return false;
    }
    return true;
}

bool XvfbDisplay::removeScreen(int index)
{
    return index >= 0 && index < m_screens.size() && m_display
            && runXrandr({QStringLiteral("--output"), QStringLiteral("DUMMY%1").arg(index), QStringLiteral("--off")});
}

bool XvfbDisplay::startWindowManager()
{
    m_windowManagerHome = std::make_unique<QTemporaryDir>();
    if (!m_display || !m_windowManagerHome->isValid())
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_name);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_windowManagerHome->filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_windowManagerHome->filePath(QStringLiteral("cache")));
    m_windowManager.setProcessEnvironment(environment);
    m_windowManager.setStandardOutputFile(QProcess::nullDevice());
    m_windowManager.setStandardErrorFile(QProcess::nullDevice());
    m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!m_windowManager.waitForStarted(startTimeoutMs)) {
        qWarning("openbox did not start: %s", qPrintable(m_windowManager.errorString()));
        return false;
    }
    const Window root = DefaultRootWindow(m_display);
    const bool managing = QTest::qWaitFor([&] {
        return m_windowManager.state() != QProcess::Running
                || (!cardinals(m_display, root, "_NET_WORKAREA").isEmpty()
                    && XGetSelectionOwner(m_display, atom(m_display, "WM_S0")) != None);
    }, startTimeoutMs);
    if (!managing || m_windowManager.state() != QProcess::Running) {
        qWarning("openbox does not manage the screen");
        return false;
    }
    return true;
}

void XvfbDisplay::stop()
{
    if (m_windowManager.state() != QProcess::NotRunning) {
        m_windowManager.terminate();
        if (!m_windowManager.waitForFinished(startTimeoutMs)) {
            m_windowManager.kill();
            m_windowManager.waitForFinished(startTimeoutMs);
        }
    }
    if (m_display) {
        XCloseDisplay(m_display);
        m_display = nullptr;
        m_panel = 0;
        XSetErrorHandler(previousErrorHandler);
    }
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(startTimeoutMs)) {
        m_server.kill();
        m_server.waitForFinished(startTimeoutMs);
    }
}

QProcessEnvironment XvfbDisplay::clientEnvironment() const
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), m_name);
    environment.insert(QStringLiteral("QT_XCB_NO_XI2"), QStringLiteral("1"));
    // The toolkit's keyboard library copies the atom names of an X reply with strndup and their
    // length, and the reply does not end them with a NUL; a strict string check reads on to one.
    const QString sanitizerOptions = qEnvironmentVariable("ASAN_OPTIONS");
    if (!sanitizerOptions.isEmpty())
        environment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizerOptions + QStringLiteral(":strict_string_checks=0"));
    return environment;
}

XvfbDisplay::Window XvfbDisplay::waitForWindowOf(const QProcess &process, int timeoutMs) const
{
    Window window = 0;
    const bool found = QTest::qWaitFor([&] {
        window = windowOf(process.processId());
        return window || process.state() != QProcess::Running;
    }, timeoutMs);
    return found ? window : 0;
}

XvfbDisplay::Window XvfbDisplay::windowOf(qint64 processId) const
{
    const QList<Window> windows = windowsOf(processId);
    return windows.isEmpty() ? 0 : windows.first();
}

QList<XvfbDisplay::Window> XvfbDisplay::windowsOf(qint64 processId) const
{
    QList<Window> windows;
    addShownWindowsOf(m_display, DefaultRootWindow(m_display), processId, &windows);
    return windows;
}

QSize XvfbDisplay::size(Window window) const
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return QSize();
    return QSize(attributes.width, attributes.height);
}

QRect XvfbDisplay::frameGeometry(Window window) const
{
    // Left, right, top and bottom.
    const QVector<long> extents = cardinals(m_display, window, "_NET_FRAME_EXTENTS");
    XWindowAttributes attributes;
    int x = 0;
    int y = 0;
    ::Window child = 0;
    if (extents.size() != 4 || !XGetWindowAttributes(m_display, window, &attributes)
        || !XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child))
        return QRect();
    return QRect(QPoint(x, y), QSize(attributes.width, attributes.height))
            .adjusted(int(-extents.at(0)), int(-extents.at(2)), int(extents.at(1)), int(extents.at(3)));
}

bool XvfbDisplay::frameStays(Window window, const std::function<bool(const QRect &)> &place, QRect *frame,
                             int timeoutMs) const
{
    const auto there = [&] {
        *frame = frameGeometry(window);
        return frame->isValid() && place(*frame);
    };
    return QTest::qWaitFor(there, timeoutMs) && !QTest::qWaitFor([&] { return !there(); }, settleMs);
}

QRect XvfbDisplay::workArea() const
{
    // x, y, width and height of each desktop; the first is the current one here.
    const QVector<long> area = cardinals(m_display, DefaultRootWindow(m_display), "_NET_WORKAREA");
    if (area.size() < 4)
        return QRect();
    return QRect(int(area.at(0)), int(area.at(1)), int(area.at(2)), int(area.at(3)));
}

void XvfbDisplay::setBottomPanel(int height)
{
    const Window root = DefaultRootWindow(m_display);
    if (height <= 0) {
        if (m_panel)
            XDestroyWindow(m_display, m_panel);
        m_panel = 0;
        XSync(m_display, False);
        return;
    }
    const int top = m_screenSize.height() - height;
    if (!m_panel) {
        m_panel = XCreateSimpleWindow(m_display, root, 0, top, unsigned(m_screenSize.width()), unsigned(height), 0, 0, 0);
        const long dock = long(atom(m_display, "_NET_WM_WINDOW_TYPE_DOCK"));
        XChangeProperty(m_display, m_panel, atom(m_display, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&dock), 1);
    } else {
        XMoveResizeWindow(m_display, m_panel, 0, top, unsigned(m_screenSize.width()), unsigned(height));
    }
    // Left, right, top and bottom; then the start and end of each along its edge.
    const long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, m_screenSize.width() - 1};
    XChangeProperty(m_display, m_panel, atom(m_display, "_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(strut), 12);
    XChangeProperty(m_display, m_panel, atom(m_display, "_NET_WM_STRUT"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(strut), 4);
    XMapWindow(m_display, m_panel);
    XSync(m_display, False);
}

QList<QImage> XvfbDisplay::icons(Window window) const
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    QList<QImage> images;
    if (XGetWindowProperty(m_display, window, atom(m_display, "_NET_WM_ICON"), 0, LONG_MAX / 4, False, XA_CARDINAL,
                           &type, &format, &count, &remaining, &data) != Success || !data)
        return images;
    // Each image is its width and height, then its pixels row by row as ARGB; Xlib hands every
    // 32-bit item over as a long.
    const unsigned long *item = reinterpret_cast<const unsigned long *>(data);
    const unsigned long *end = item + (type == XA_CARDINAL && format == 32 ? count : 0);
    while (end - item >= 2) {
        const unsigned long width = item[0];
        const unsigned long height = item[1];
        item += 2;
        const auto left = static_cast<unsigned long>(end - item);
        if (width == 0 || height == 0 || width > left || height > left / width)
            break;
        QImage image(int(width), int(height), QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = QRgb(*item++);
        }
        images.append(image);
    }
    XFree(data);
    return images;
}

void XvfbDisplay::resize(Window window, const QSize &size)
{
    XResizeWindow(m_display, window, unsigned(size.width()), unsigned(size.height()));
    XSync(m_display, False);
}

void XvfbDisplay::moveFrame(Window window, const QPoint &topLeft, const QSize &size)
{
    // The gravity that places the frame's corner, the fields given, and a pager as the source.
    const long northWest = NorthWestGravity;
    const long position = (1 << 8) | (1 << 9);
    const long extent = (1 << 10) | (1 << 11);
    const long pager = 2 << 12;
    sendMessage(m_display, window, "_NET_MOVERESIZE_WINDOW",
                {northWest | position | extent | pager, topLeft.x(), topLeft.y(), size.width(), size.height()}, true);
}

void XvfbDisplay::setMaximized(Window window, bool maximized)
{
    // Add or remove, both directions, and a pager as the source.
    sendMessage(m_display, window, "_NET_WM_STATE",
                {maximized ? 1 : 0, long(atom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT")),
                 long(atom(m_display, "_NET_WM_STATE_MAXIMIZED_HORZ")), 2},
                true);
}

bool XvfbDisplay::isMaximized(Window window) const
{
    const QVector<long> state = items(m_display, window, "_NET_WM_STATE", XA_ATOM);
    return state.contains(long(atom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT")))
            && state.contains(long(atom(m_display, "_NET_WM_STATE_MAXIMIZED_HORZ")));
}

QSize XvfbDisplay::minimumSize(Window window) const
{
    XSizeHints hints;
    long supplied = 0;
    if (!XGetWMNormalHints(m_display, window, &hints, &supplied) || !(hints.flags & PMinSize))
        return QSize();
    return QSize(hints.min_width, hints.min_height);
}

void XvfbDisplay::turnWheelWithCtrl(Window window)
{
    pressButton(window, Button4, QPoint(20, 20), ControlMask);
}

void XvfbDisplay::turnWheelBackWithCtrl(Window window)
{
    pressButton(window, Button5, QPoint(20, 20), ControlMask);
}

void XvfbDisplay::click(Window window, const QPoint &position)
{
    pressButton(window, Button1, position, 0);
}

// The release carries the button among the held ones, as the server's own does.
void XvfbDisplay::pressButton(Window window, unsigned int button, const QPoint &position, unsigned int state)
{
    const unsigned int buttonMask = Button1Mask << (button - Button1);
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent event;
        std::memset(&event, 0, sizeof event);
        event.xbutton.type = type;
        event.xbutton.window = window;
        event.xbutton.root = DefaultRootWindow(m_display);
        event.xbutton.x = event.xbutton.x_root = position.x();
        event.xbutton.y = event.xbutton.y_root = position.y();
        event.xbutton.state = state | (type == ButtonRelease ? buttonMask : 0);
        event.xbutton.button = button;
        event.xbutton.same_screen = True;
        XSendEvent(m_display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    XSync(m_display, False);
}

void XvfbDisplay::pressKeys(Window window, const QStringList &keyNames)
{
    for (const QString &name : keyNames) {
        const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(name.toLatin1().constData()));
        for (int type : {KeyPress, KeyRelease}) {
            XEvent event;
            std::memset(&event, 0, sizeof event);
            event.xkey.type = type;
            event.xkey.window = window;
            event.xkey.root = DefaultRootWindow(m_display);
            event.xkey.keycode = code;
            event.xkey.same_screen = True;
            XSendEvent(m_display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
        }
    }
    XSync(m_display, False);
}

void XvfbDisplay::requestClose(Window window)
{
    sendMessage(m_display, window, "WM_PROTOCOLS", {long(atom(m_display, "WM_DELETE_WINDOW")), CurrentTime}, false);
}

QString describe(const QRect &rect)
{
    return QStringLiteral("%1x%2 at %3,%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
}
