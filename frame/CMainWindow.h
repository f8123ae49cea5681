#ifndef CMAINWINDOW_H
#define CMAINWINDOW_H

#include <QMainWindow>
#include <QPointer>
#include <QSettings>

// A main window that keeps itself in the settings, under a group named after its object name:
// its geometry, the stored properties of its most-derived class and its main-window state. A
// derived class reads back what it wants once it is built; every accepted close writes the parts
// that settingsFlags selects.
class CMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit CMainWindow(QWidget *parent = nullptr);
    ~CMainWindow() override;

    QByteArray saveWindowGeometry() const;
    // Applies a geometry only when its head is what this toolkit's saveGeometry writes and it holds
    // every field; a window larger than the screen it was stored for is made to fit that screen.
    bool restoreWindowGeometry(const QByteArray &geometry);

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

    void closeEvent(QCloseEvent *event) override;

    // Which parts an accepted close writes: SettingsFlag values.
    int settingsFlags;
    // Used instead of the application's shared settings while it points to a live object.
    QPointer<QSettings> m_settingsOverride;

private:
    QSettings *settingsInUse() const;
    QByteArray readGroupValue(const QString &key) const;
    void writeGroupValue(const QString &key, const QByteArray &value);
};

#endif
