#include "CMainWindow.h"

#include "COmnarApplication.h"
#include "CSettings.h"

#include <QCloseEvent>
#include <QDataStream>
#include <QGuiApplication>
#include <QScreen>

namespace {

const quint32 geometryMagic = 0x1D9D0CB;

struct GeometryHead
{
    quint32 magic = 0;
    quint16 majorVersion = 0;
};

// A value too short for a field reads it as 0.
GeometryHead readGeometryHead(const QByteArray &geometry)
{
    QDataStream stream(geometry);
    stream.setVersion(QDataStream::Qt_4_0);
    GeometryHead head;
    quint16 minorVersion = 0;
    stream >> head.magic >> head.majorVersion >> minorVersion;
    return head;
}

// The layout of the record after its head in the version that this toolkit release writes.
const quint16 fittedMajorVersion = 3;

struct StoredRect
{
    qint32 left = 0;
    qint32 top = 0;
    qint32 right = 0;
    qint32 bottom = 0;
};

QDataStream &operator>>(QDataStream &in, StoredRect &rect)
{
    return in >> rect.left >> rect.top >> rect.right >> rect.bottom;
}

QDataStream &operator<<(QDataStream &out, const StoredRect &rect)
{
    return out << rect.left << rect.top << rect.right << rect.bottom;
}

// Coordinates in 64 bits: a damaged record may span the whole int range.
void fitSpan(qint32 &first, qint32 &last, int availableFirst, int availableLength)
{
    const qint64 length = qint64(last) - first + 1;
    if (length <= availableLength)
        return;
    first = availableFirst;
    last = availableFirst + availableLength - 1;
}

// The toolkit moves a window that would be lost off its screen back onto it, but keeps its size,
// however large; a window far larger than any screen cannot even get a backing store to paint
// into. So every rectangle of the record that is larger than the screen it names is cut down to
// that screen's available area before the record is applied; a record that fits is unchanged.
// False for a record too short for its fields, which the toolkit would apply as zeros.
bool fitToScreen(const QByteArray &geometry, QByteArray &fitted)
{
    QDataStream in(geometry);
    in.setVersion(QDataStream::Qt_4_0);
    GeometryHead head;
    quint16 minorVersion = 0;
    in >> head.magic >> head.majorVersion >> minorVersion;
    if (head.majorVersion != fittedMajorVersion) {
        fitted = geometry;
        return true;
    }
    StoredRect frame;
    StoredRect normal;
    qint32 screenNumber = 0;
    quint8 maximized = 0;
    quint8 fullScreen = 0;
    qint32 screenWidth = 0;
    StoredRect client;
    in >> frame >> normal >> screenNumber >> maximized >> fullScreen >> screenWidth >> client;
    if (in.status() != QDataStream::Ok)
        return false;

    const QScreen *screen = QGuiApplication::screens().value(screenNumber, QGuiApplication::primaryScreen());
    if (screen) {
        const QRect available = screen->availableGeometry();
        for (StoredRect *rect : {&frame, &normal, &client}) {
            fitSpan(rect->left, rect->right, available.left(), available.width());
            fitSpan(rect->top, rect->bottom, available.top(), available.height());
        }
    }

    fitted.clear();
    QDataStream out(&fitted, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    out << head.magic << head.majorVersion << minorVersion << frame << normal << screenNumber << maximized
        << fullScreen << screenWidth << client;
    // Whatever a later minor version appends is the toolkit's to read.
    fitted += geometry.mid(fitted.size());
    return true;
}

} // namespace

CMainWindow::CMainWindow(QWidget *parent)
    : QMainWindow(parent)
    , settingsFlags(0)
{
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
    const GeometryHead head = readGeometryHead(geometry);
    if (head.magic != geometryMagic)
        return false;
    // The version that this toolkit release writes; a later release's format is not guessed at.
    if (head.majorVersion != readGeometryHead(saveGeometry()).majorVersion)
        return false;
    QByteArray fitted;
    if (!fitToScreen(geometry, fitted))
        return false;
    return restoreGeometry(fitted);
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

void CMainWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    const int flags = settingsFlags;
    if (flags & GeometrySettings)
        writeGeometrySettings();
    if (flags & PropertySettings)
        writePropertySettings();
    if (flags & StateSettings)
        writeStateSettings();
}
