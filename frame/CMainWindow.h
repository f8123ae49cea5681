#ifndef CMAINWINDOW_H
#define CMAINWINDOW_H

#include <QList>
#include <QMainWindow>
#include <QMargins>
#include <QMetaObject>
#include <QPointer>
#include <QRect>
#include <QSettings>
#include <QSize>

class QScreen;

// A main window that keeps itself in the settings, under a group named after its object name:
// its geometry, the stored properties of its most-derived class and its main-window state. A
// derived class reads back what it wants once it is built; every accepted close writes the parts
// that settingsFlags selects. Its minimum size is its layout's, but never more than the available
// area of its screen, frame included, and it follows that area as it changes.
class CMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit CMainWindow(QWidget *parent = nullptr);
    ~CMainWindow() override;

    QByteArray saveWindowGeometry() const;
    // Applies a geometry only when its head is what this toolkit's saveGeometry writes and it holds
    // every field, through fittedGeometry on the screens of this desktop.
    bool restoreWindowGeometry(const QByteArray &geometry);
    // The geometry record as restoreWindowGeometry hands it to the toolkit on a desktop of the
    // given available screen areas, the primary screen first: the record itself, unless one of its
    // rectangles lies on none of the screens or is far larger than the whole desktop, each such
    // rectangle then fitted into the screen that the record names, or it has no normal geometry,
    // which then becomes its client geometry. Empty for a record too short for its fields.
    static QByteArray fittedGeometry(const QByteArray &geometry, const QList<QRect> &availableScreens);

    // Writes the parts that settingsFlags selects, as every accepted close does, and hands them to
    // the store at once: when this returns, the store on the disk holds them or has said why not.
    void saveSettings();

public slots:
    void toggleFullScreen();
    void toggleMaximized();
    void toggleMinimized();

protected:
    enum SettingsFlag {
        GeometrySettings = 1,
        PropertySettings = 2,
        StateSettings = 4
    };

    void readGeometrySettings();
    void writeGeometrySettings();
    void readPropertySettings();
    void writePropertySettings();
    void readStateSettings();
    void writeStateSettings();

    // Follows the layout's minimum size within the screen (see followMinimumSize), and the screen
    // that the native window is on once it exists.
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    // Which parts an accepted close writes: SettingsFlag values.
    int settingsFlags;
    // Used instead of the application's shared settings while it points to a live object.
    QPointer<QSettings> m_settingsOverride;

private:
    void followMinimumSize();
    QSize boundedMinimumSize(const QScreen &screen) const;
    void keepOwnSizeAbove(const QSize &minimum);
    void followScreenChange();
    void followScreen();
    void moveFrameIntoScreen();
    QSize frameExtent() const;
    QMargins frameMargins() const;
    QSettings *settingsInUse() const;
    QByteArray readGroupValue(const QString &key) const;
    void writeGroupValue(const QString &key, const QByteArray &value);

    // The size that the window has of its own, the larger ones that its minimum forced on it since,
    // and those that it had in a maximized, full-screen or minimized state since. A window manager
    // may apply a forced size after a later one, and it is still not the window's own; a state's
    // size that the window still has is not its own either, nor is it to be changed: the window
    // manager has yet to give back the normal one. While the window follows its minimum, the
    // sizes that it gives itself are not judged.
    QSize m_ownSize;
    QList<QSize> m_forcedSizes;
    QList<QSize> m_stateSizes;
    bool m_followingMinimumSize = false;
    // The frame's extent that the bound on the minimum last saw, the frame of the restored record
    // (null without one), and the screen whose area the window follows.
    QSize m_countedFrame;
    QMargins m_expectedFrame;
    QPointer<QScreen> m_followedScreen;
    QMetaObject::Connection m_screenConnection;
};

#endif
