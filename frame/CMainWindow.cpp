#include "CMainWindow.h"

#include "COmnarApplication.h"
#include "CSettings.h"

#include <QCloseEvent>
#include <QDataStream>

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
    return restoreGeometry(geometry);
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
    const QByteArray value = settings->value(key, QVariant()).toByteArray();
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
