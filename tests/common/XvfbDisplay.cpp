#include "XvfbDisplay.h"

#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <climits>
#include <cstring>

namespace {

const int startTimeoutMs = 10000;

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

qint64 processIdOf(Display *display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    qint64 processId = 0;
    if (XGetWindowProperty(display, window, atom(display, "_NET_WM_PID"), 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &remaining, &data) == Success && data) {
        if (type == XA_CARDINAL && format == 32 && count == 1)
            processId = qint64(*reinterpret_cast<unsigned long *>(data));
        XFree(data);
    }
    return processId;
}

} // namespace

XvfbDisplay::XvfbDisplay() = default;

XvfbDisplay::~XvfbDisplay()
{
    stop();
}

bool XvfbDisplay::start()
{
    // The server picks a free display and writes its number to the given descriptor once it
    // accepts clients.
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                            QStringLiteral("-screen"), QStringLiteral("0"),
                                            QStringLiteral("2048x1536x24")});
    if (!m_server.waitForStarted(startTimeoutMs)) {
        qWarning("Xvfb did not start: %s", qPrintable(m_server.errorString()));
        return false;
    }
    QByteArray number;
    const bool named = QTest::qWaitFor([&] {
        number += m_server.readAllStandardOutput();
        return number.endsWith('\n') || m_server.state() != QProcess::Running;
    }, startTimeoutMs);
    if (!named || !number.endsWith('\n')) {
        qWarning("Xvfb named no display: %s", m_server.readAllStandardError().constData());
        stop();
        return false;
    }
    m_name = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    m_display = XOpenDisplay(m_name.toLatin1().constData());
    if (!m_display) {
        qWarning("cannot connect to Xvfb on %s", qPrintable(m_name));
        stop();
        return false;
    }
    previousErrorHandler = XSetErrorHandler(ignoreError);
    return true;
}

void XvfbDisplay::stop()
{
    if (m_display) {
        XCloseDisplay(m_display);
        m_display = nullptr;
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
    ::Window root = 0;
    ::Window parent = 0;
    ::Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(m_display, children[i], &attributes) && attributes.map_state == IsViewable
            && processIdOf(m_display, children[i]) == processId)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

QSize XvfbDisplay::size(Window window) const
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return QSize();
    return QSize(attributes.width, attributes.height);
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

void XvfbDisplay::turnWheelWithCtrl(Window window)
{
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent event;
        std::memset(&event, 0, sizeof event);
        event.xbutton.type = type;
        event.xbutton.window = window;
        event.xbutton.root = DefaultRootWindow(m_display);
        event.xbutton.x = event.xbutton.x_root = 20;
        event.xbutton.y = event.xbutton.y_root = 20;
        event.xbutton.state = ControlMask | (type == ButtonRelease ? Button4Mask : 0);
        event.xbutton.button = Button4;
        event.xbutton.same_screen = True;
        XSendEvent(m_display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    XSync(m_display, False);
}

void XvfbDisplay::requestClose(Window window)
{
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(m_display, "WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(atom(m_display, "WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, window, False, NoEventMask, &event);
    XSync(m_display, False);
}
