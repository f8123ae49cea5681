#ifndef COMNARAPPLICATION_H
#define COMNARAPPLICATION_H

#include <QApplication>
#include <QPointer>

class CFontZoomer;
class CSettings;
class QLocalServer;
class QTranslator;

// The application object: names the program and its maker (which address the settings store),
// installs the toolkit's Russian texts and offers the application-wide services below. Each
// static operation answers null or false, or does nothing, when the running application object
// is not a COmnarApplication.
class COmnarApplication : public QApplication
{
    Q_OBJECT

public:
    COmnarApplication(const QString &applicationName, int &argc, char **argv);
    ~COmnarApplication() override;

    static void setMainWindow(QWidget *window);
    // The registered window while it exists, else the active window, else a top-level widget.
    static QWidget *mainWindow();
    // Created on first use with the stored "fontZoomFactor"; every later change is stored.
    static CFontZoomer *fontZoomer();
    // The shared settings object, created on first use and owned by the application object.
    static CSettings *settings();
    // True when this process owns the single-instance server. An empty name stands for the user
    // name, a hyphen and the application name. When another instance listens under the name,
    // the connection made here brings its main window to the front, and the result is false.
    // Starts under one name take their turns; one that cannot have its turn within a few seconds
    // gets false as well. A turn that cannot be taken at all (no room or no permission for its
    // lock file) is skipped. Each of these, and a failed listen, is said in a warning.
    static bool startSingleInstance(const QString &serverName);
    // Looks the translation up in the program's folder, then in the toolkit's; the translator
    // is a child of the application. Null when neither folder holds it.
    static QTranslator *installTranslation(const QString &name);

private slots:
    void zoomFactorChanged(qreal nZoomFactor);
    void anotherInstanceLaunched();

private:
    static COmnarApplication *omnarInstance();
    void initialize(const QString &applicationName);

    QPointer<QWidget> m_mainWindow;
    QPointer<QLocalServer> m_localServer;
    QPointer<CFontZoomer> m_fontZoomer;
    QPointer<CSettings> m_settings;
};

// The login name of the user who runs the process; empty when it cannot be had.
QString userName();

#endif
