#include "CMainWindow.h"

#include "COmnarApplication.h"
#include "CSettings.h"

#include <QCloseEvent>
#include <QDataStream>
#include <QGuiApplication>
#include <QLayout>
#include <QRegion>
#include <QScopedValueRollback>
#include <QScreen>
#include <QWindow>

namespace {

const quint32 geometryMagic = 0x1D9D0CB;

struct GeometryHead
{
    quint32 magic = 0;
    quint16 majorVersion = 0;
    quint16 minorVersion = 0;
};

QDataStream &operator>>(QDataStream &in, GeometryHead &head)
{
    return in >> head.magic >> head.majorVersion >> head.minorVersion;
}

QDataStream &operator<<(QDataStream &out, const GeometryHead &head)
{
    return out << head.magic << head.majorVersion << head.minorVersion;
}

// The layout of the record after its head in the version that this toolkit release writes.
const quint16 fittedMajorVersion = 3;

// A window may span every screen, and a record may come from a larger desktop than this one (a
// laptop taken off its monitors): the toolkit restores such a window as it was, and so does this
// window. A rectangle beyond this many times the whole desktop is damage; a backing store of that
// size may not even be had.
const qint64 desktopMultiple = 4;

// Coordinates in 64 bits: a damaged record may span the whole int range.
struct StoredRect
{
    qint32 left = 0;
    qint32 top = 0;
    qint32 right = 0;
    qint32 bottom = 0;

    qint64 width() const { return qint64(right) - left + 1; }
    qint64 height() const { return qint64(bottom) - top + 1; }
    bool intersects(const QRect &area) const
    {
        return left <= area.right() && right >= area.left() && top <= area.bottom() && bottom >= area.top();
    }
};

QDataStream &operator>>(QDataStream &in, StoredRect &rect)
{
    return in >> rect.left >> rect.top >> rect.right >> rect.bottom;
}

QDataStream &operator<<(QDataStream &out, const StoredRect &rect)
{
    return out << rect.left << rect.top << rect.right << rect.bottom;
}

// The fields after the head, in the version that this toolkit release writes.
struct StoredGeometry
{
    StoredRect frame;
    StoredRect normal;
    qint32 screenNumber = 0;
    quint8 maximized = 0;
    quint8 fullScreen = 0;
    qint32 screenWidth = 0;
    StoredRect client;
};

QDataStream &operator>>(QDataStream &in, StoredGeometry &stored)
{
    return in >> stored.frame >> stored.normal >> stored.screenNumber >> stored.maximized >> stored.fullScreen
              >> stored.screenWidth >> stored.client;
}

QDataStream &operator<<(QDataStream &out, const StoredGeometry &stored)
{
    return out << stored.frame << stored.normal << stored.screenNumber << stored.maximized << stored.fullScreen
               << stored.screenWidth << stored.client;
}

// A geometry record as far as it could be read: its head, where a field that the record is too
// short for reads as 0, and for the version that this toolkit release writes, the fields after it,
// whole only when the record holds all of them.
struct ParsedGeometry
{
    GeometryHead head;
    StoredGeometry stored;
    bool whole = false;
};

ParsedGeometry parseGeometry(const QByteArray &geometry)
{
    QDataStream in(geometry);
    in.setVersion(QDataStream::Qt_4_0);
    ParsedGeometry parsed;
    in >> parsed.head;
    if (parsed.head.majorVersion == fittedMajorVersion) {
        in >> parsed.stored;
        parsed.whole = in.status() == QDataStream::Ok;
    }
    return parsed;
}

// The frame of a window shown normal, and its extent on each side, as the window system had told
// them when the record was written; false for a record of a maximized or full-screen window, whose
// frame differs, and for one whose frame does not lie around its client rectangle.
bool readStoredFrame(const ParsedGeometry &parsed, QRect *frame, QMargins *margins)
{
    const StoredGeometry &stored = parsed.stored;
    if (!parsed.whole || stored.maximized || stored.fullScreen)
        return false;
    const qint64 left = qint64(stored.client.left) - stored.frame.left;
    const qint64 top = qint64(stored.client.top) - stored.frame.top;
    const qint64 right = qint64(stored.frame.right) - stored.client.right;
    const qint64 bottom = qint64(stored.frame.bottom) - stored.client.bottom;
    // No frame is thicker than this; a record that says so is damaged.
    const qint64 thickest = 256;
    for (qint64 side : {left, top, right, bottom}) {
        if (side < 0 || side > thickest)
            return false;
    }
    *frame = QRect(QPoint(stored.frame.left, stored.frame.top), QPoint(stored.frame.right, stored.frame.bottom));
    *margins = QMargins(int(left), int(top), int(right), int(bottom));
    return true;
}

bool liesWithin(const QRect &rect, const QList<QRect> &areas)
{
    QRegion desktop;
    for (const QRect &area : areas)
        desktop += area;
    return QRegion(rect).subtracted(desktop).isEmpty();
}

bool isEmpty(const StoredRect &rect)
{
    return rect.width() <= 0 || rect.height() <= 0;
}

// An empty or inverted rectangle has no size to fit: it is the toolkit's to replace.
bool isPlausible(const StoredRect &rect, const QList<QRect> &screens, const QRect &desktop)
{
    if (isEmpty(rect))
        return true;
    if (rect.width() > desktopMultiple * desktop.width() || rect.height() > desktopMultiple * desktop.height())
        return false;
    for (const QRect &screen : screens) {
        if (rect.intersects(screen))
            return true;
    }
    return false;
}

// Into the area, at most as large as the area: the toolkit moves a window that would be lost back
// onto its screen, but keeps its size, however large.
void fitInto(StoredRect &rect, const QRect &area)
{
    const qint64 width = qMin(rect.width(), qint64(area.width()));
    const qint64 height = qMin(rect.height(), qint64(area.height()));
    const qint64 left = qBound(qint64(area.left()), qint64(rect.left), qint64(area.right()) - width + 1);
    const qint64 top = qBound(qint64(area.top()), qint64(rect.top), qint64(area.bottom()) - height + 1);
    rect.left = qint32(left);
    rect.top = qint32(top);
    rect.right = qint32(left + width - 1);
    rect.bottom = qint32(top + height - 1);
}

// See CMainWindow::fittedGeometry; the fields of `parsed` become those of the record returned.
QByteArray fitRecord(const QByteArray &geometry, ParsedGeometry *parsed, const QList<QRect> &availableScreens)
{
    if (parsed->head.majorVersion != fittedMajorVersion)
        return geometry;
    // Too short: the toolkit would apply the missing fields as zeros.
    if (!parsed->whole)
        return QByteArray();
    if (availableScreens.isEmpty())
        return geometry;

    StoredGeometry &stored = parsed->stored;
    QRect desktop;
    for (const QRect &screen : availableScreens)
        desktop |= screen;
    // A screen number that this desktop does not have stands for the primary screen, as for the toolkit.
    const QRect area = availableScreens.value(stored.screenNumber, availableScreens.first());
    bool changed = false;
    // A window that was maximized before it was ever shown normal has no normal geometry, and the
    // toolkit would give it its size hint instead, which grows with the font and with long texts
    // without bound: leaving the maximized state would then take the window far off its screen.
    // Its last client geometry serves as its normal geometry.
    if (isEmpty(stored.normal) && !isEmpty(stored.client)) {
        stored.normal = stored.client;
        changed = true;
    }
    for (StoredRect *rect : {&stored.frame, &stored.normal, &stored.client}) {
        if (isPlausible(*rect, availableScreens, desktop))
            continue;
        fitInto(*rect, area);
        changed = true;
    }
    if (!changed)
        return geometry;

    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    out << parsed->head << stored;
    // Whatever a later minor version appends is the toolkit's to read.
    return record + geometry.mid(record.size());
}

} // namespace

CMainWindow::CMainWindow(QWidget *parent)
    : QMainWindow(parent)
    , settingsFlags(0)
{
    // The window takes its layout's minimum size itself, bounded by its screen.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
}

CMainWindow::~CMainWindow() = default;

QByteArray CMainWindow::saveWindowGeometry() const
{
    return saveGeometry();
}

bool CMainWindow::restoreWindowGeometry(const QByteArray &geometry)
{
    if (geometry.size() < 4)
        return false;
    ParsedGeometry parsed = parseGeometry(geometry);
    if (parsed.head.magic != geometryMagic)
        return false;
    // The version that this toolkit release writes; a later release's format is not guessed at.
    if (parsed.head.majorVersion != parseGeometry(saveGeometry()).head.majorVersion)
        return false;
    QList<QRect> screens;
    const QList<QScreen *> desktop = QGuiApplication::screens();
    for (const QScreen *screen : desktop)
        screens.append(screen->availableGeometry());
    const QByteArray record = fitRecord(geometry, &parsed, screens);
    if (record.isEmpty() || !restoreGeometry(record))
        return false;
    // The window system tells the frame only once the window is shown; until then the frame of the
    // record stands for it. The toolkit places a restored window as if every frame were of its own
    // guess, which can put the title bar or the status bar of a window that lay within its screen
    // beyond the screen's edge: such a window comes back within the screen. Any other stays as the
    // toolkit restores it.
    QRect storedFrame;
    m_expectedFrame = QMargins();
    if (readStoredFrame(parsed, &storedFrame, &m_expectedFrame) && liesWithin(storedFrame, screens))
        moveFrameIntoScreen();
    return true;
}

QByteArray CMainWindow::fittedGeometry(const QByteArray &geometry, const QList<QRect> &availableScreens)
{
    ParsedGeometry parsed = parseGeometry(geometry);
    return fitRecord(geometry, &parsed, availableScreens);
}

void CMainWindow::toggleFullScreen()
{
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}

void CMainWindow::toggleMaximized()
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void CMainWindow::toggleMinimized()
{
    if (isMinimized())
        showNormal();
    else
        showMinimized();
}

QSettings *CMainWindow::settingsInUse() const
{
    if (m_settingsOverride)
        return m_settingsOverride;
    return COmnarApplication::settings();
}

// Empty when the window has no object name or no settings; the head test and restoreState
// refuse an empty value, so the window keeps what it has.
QByteArray CMainWindow::readGroupValue(const QString &key) const
{
    QSettings *settings = settingsInUse();
    if (!settings || objectName().isEmpty())
        return QByteArray();
    settings->beginGroup(objectName());
    const QByteArray value = CSettings::readValue(settings, key, QVariant()).toByteArray();
    settings->endGroup();
    return value;
}

void CMainWindow::writeGroupValue(const QString &key, const QByteArray &value)
{
    QSettings *settings = settingsInUse();
    if (!settings || objectName().isEmpty())
        return;
    settings->beginGroup(objectName());
    settings->setValue(key, value);
    settings->endGroup();
}

void CMainWindow::readGeometrySettings()
{
    restoreWindowGeometry(readGroupValue(QStringLiteral("geometry")));
}

void CMainWindow::writeGeometrySettings()
{
    writeGroupValue(QStringLiteral("geometry"), saveWindowGeometry());
}

void CMainWindow::readPropertySettings()
{
    CSettings::readProperties(settingsInUse(), objectName(), metaObject(), this);
}

void CMainWindow::writePropertySettings()
{
    CSettings::writeProperties(settingsInUse(), objectName(), metaObject(), this);
}

void CMainWindow::readStateSettings()
{
    restoreState(readGroupValue(QStringLiteral("state")), 0);
}

void CMainWindow::writeStateSettings()
{
    writeGroupValue(QStringLiteral("state"), saveState(0));
}

bool CMainWindow::event(QEvent *event)
{
    const bool result = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::Show:
        // The layout last asked the central widget for its minimum before the widget's children
        // were shown, and an MDI area does not tell when its pages' minimum changes: ask anew, so
        // that the window starts at the size that its content needs.
        if (QWidget *central = centralWidget())
            central->updateGeometry();
        followScreen();
        followMinimumSize();
        break;
    // The layout has been activated before the window sees the request.
    case QEvent::LayoutRequest:
        followMinimumSize();
        break;
    // The native window, whose screen the window is on, exists from here on; it is made anew
    // after a destroy.
    case QEvent::WinIdChange:
        if (const QWindow *handle = windowHandle())
            connect(handle, &QWindow::screenChanged, this, &CMainWindow::followScreenChange, Qt::UniqueConnection);
        break;
    // A window manager tells the frame of a window only once it has decorated it, after the
    // window was shown, with the move that places it; the frame changes again when the window
    // leaves the maximized state.
    case QEvent::Move:
        if (isVisible() && frameExtent() != m_countedFrame)
            followMinimumSize();
        break;
    // Each size is told apart as the window's own or not: a window manager may apply a size that
    // the window asked for before it knew its frame, or that a state gave it, after a later one.
    case QEvent::Resize:
        followMinimumSize();
        break;
    default:
        break;
    }
    return result;
}

QSize CMainWindow::frameExtent() const
{
    return frameGeometry().size() - size();
}

// The frame that the window system has told, else the one that the restored record held. While the
// window manager decorates the window, the toolkit may report a frame that does not even hold the
// window: that is no frame yet either.
QMargins CMainWindow::frameMargins() const
{
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    if (frame.size() == client.size() || !frame.contains(client))
        return m_expectedFrame;
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

// The window takes its layout's minimum size, bounded by its screen, and keeps its own size above
// it.
void CMainWindow::followMinimumSize()
{
    const QScreen *screen = this->screen();
    if (!isVisible() || !screen || m_followingMinimumSize)
        return;
    const QScopedValueRollback<bool> following(m_followingMinimumSize, true);
    m_countedFrame = frameExtent();
    keepOwnSizeAbove(boundedMinimumSize(*screen));
}

// The layout's minimum grows with the font and with long texts without any bound, and a window
// held to it grows off the screen, until no backing store can be had to paint it. So the minimum
// is bounded by the available area of the window's screen, less the window's frame as far as it is
// known: the content is cut instead, as in a window that the operator makes small.
QSize CMainWindow::boundedMinimumSize(const QScreen &screen) const
{
    const QMargins frame = frameMargins();
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize room = (screen.availableGeometry().size() - frameSize).expandedTo(QSize(0, 0));
    return layout()->totalMinimumSize().boundedTo(room);
}

// Sets the minimum size, and tells the window's size apart as its own or as one that the minimum
// or a state forced on it: a window that the minimum made larger goes back to its own size as the
// minimum shrinks again.
void CMainWindow::keepOwnSizeAbove(const QSize &minimum)
{
    const QSize size = this->size();
    const bool inState = windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    if (inState) {
        if (!m_stateSizes.contains(size))
            m_stateSizes.append(size);
        // A window shown in its state first has had no size of its own yet: its normal size, which
        // its stored geometry gave it, is its own.
        if (!m_ownSize.isValid())
            m_ownSize = normalGeometry().size();
    } else if (!m_forcedSizes.contains(size) && !m_stateSizes.contains(size)) {
        m_ownSize = size;
        m_stateSizes.clear();
        m_forcedSizes.clear();
    }
    setMinimumSize(minimum);
    // On leaving the state, a window manager gives the window back its normal size, enlarged to
    // the minimum declared meanwhile: that size is forced too.
    const QSize wanted = m_ownSize.expandedTo(minimum);
    if (wanted != m_ownSize && !m_forcedSizes.contains(wanted))
        m_forcedSizes.append(wanted);
    // A window manager may tell that the window left its state before it gives the window its
    // normal size and place back; a size asked for in between would keep the window where the
    // state had put it. A state's size that the minimum forced is already the one given back.
    const bool restoring = m_stateSizes.contains(size) && !m_forcedSizes.contains(size);
    if (!inState && !restoring && size != wanted)
        resize(wanted);
}

// A window on a screen that goes away is moved to another screen, maybe beyond its area.
void CMainWindow::followScreenChange()
{
    followScreen();
    followMinimumSize();
    moveFrameIntoScreen();
}

// The available area of the window's screen changes with the screen's size and with the panels
// on it: the window follows it at once.
void CMainWindow::followScreen()
{
    QScreen *screen = this->screen();
    if (screen == m_followedScreen)
        return;
    disconnect(m_screenConnection);
    m_followedScreen = screen;
    if (!screen)
        return;
    m_screenConnection = connect(screen, &QScreen::availableGeometryChanged, this, [this] {
        followMinimumSize();
        moveFrameIntoScreen();
    });
}

// A restored window, or one on a screen that has become smaller, can have part of its frame beyond
// the available area, the status bar first: the window then moves as little as takes it back within
// its screen's area. Only then: a window that the operator moves partly off the desktop stays where
// it is put, and so do one across several screens and one larger than its screen.
void CMainWindow::moveFrameIntoScreen()
{
    const QScreen *screen = this->screen();
    if (!screen || (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QMargins margins = frameMargins();
    const QRect frame = geometry().marginsAdded(margins);
    QList<QRect> desktop;
    const QList<QScreen *> siblings = screen->virtualSiblings();
    for (const QScreen *sibling : siblings)
        desktop.append(sibling->availableGeometry());
    const QRect area = screen->availableGeometry();
    if (liesWithin(frame, desktop) || frame.width() > area.width() || frame.height() > area.height())
        return;
    const QPoint topLeft(qBound(area.left(), frame.left(), area.right() - frame.width() + 1),
                         qBound(area.top(), frame.top(), area.bottom() - frame.height() + 1));
    setGeometry(geometry().translated(topLeft - frame.topLeft()));
}

void CMainWindow::saveSettings()
{
    const int flags = settingsFlags;
    if (flags & GeometrySettings)
        writeGeometrySettings();
    if (flags & PropertySettings)
        writePropertySettings();
    if (flags & StateSettings)
        writeStateSettings();
    // A settings object writes its changes back from an event that it posts to itself, on a later
    // pass of the event loop; a session manager that has been told the program saved may end it
    // before that pass.
    if (QSettings *settings = settingsInUse())
        QCoreApplication::sendPostedEvents(settings, QEvent::UpdateRequest);
}

void CMainWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        saveSettings();
}
