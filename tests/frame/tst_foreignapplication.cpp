/*
 * Checks that COmnarApplication's static services stay off when the running application object is
 * a plain QApplication. The main window setter is ignored, the accessors return null, and
 * single-instance start fails without leaving a socket file or a QLocalServer. A CMainWindow with
 * every settings part selected neither moves nor writes configuration. Installing a translation is
 * the one service expected to work with any application object.
 */
#include "COmnarApplication.h"
#include "CMainWindow.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QTest>
#include <QTranslator>

#include <memory>

// The application object here is a plain QApplication: the services are absent.
class TestForeignApplication : public QObject
{
    Q_OBJECT

public:
    explicit TestForeignApplication(TestEnvironment *environment) : m_environment(environment) {}

private slots:
    void servicesAreAbsent();
    void translationNeedsOnlySomeApplication();
    void windowWithoutSettingsIsLeftAlone();

private:
    TestEnvironment *m_environment;
};

void TestForeignApplication::servicesAreAbsent()
{
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    COmnarApplication::setMainWindow(&window);

    QCOMPARE(COmnarApplication::mainWindow(), nullptr);
    QCOMPARE(COmnarApplication::fontZoomer(), nullptr);
    QCOMPARE(COmnarApplication::settings(), nullptr);
    // Failing must also leave nothing behind: no file named after the key in the temporary
    // directory and no server object under the application.
    QVERIFY(!COmnarApplication::startSingleInstance(QStringLiteral("foreign")));
    QVERIFY(!QFileInfo::exists(m_environment->tempDir() + QStringLiteral("/foreign")));
    QVERIFY(qApp->findChildren<QLocalServer *>().isEmpty());
}

void TestForeignApplication::translationNeedsOnlySomeApplication()
{
    // The unique_ptr owns the returned translator and destroys it when the test ends.
    std::unique_ptr<QTranslator> translator(COmnarApplication::installTranslation(QStringLiteral("qtbase_ru")));
    QVERIFY(translator);
    // Passes only if the Russian Qt base catalogue was found and installed.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
}

class NamedWindow : public CMainWindow
{
public:
    NamedWindow()
    {
        setObjectName(QStringLiteral("window"));
        settingsFlags = GeometrySettings | PropertySettings | StateSettings;
    }
    using CMainWindow::readGeometrySettings;
    using CMainWindow::readPropertySettings;
    using CMainWindow::readStateSettings;
};

void TestForeignApplication::windowWithoutSettingsIsLeftAlone()
{
    NamedWindow window;
    const QRect geometry(10, 20, 200, 100);
    window.setGeometry(geometry);
    window.readGeometrySettings();
    window.readPropertySettings();
    window.readStateSettings();
    window.show();
    QVERIFY(window.close());
    QCOMPARE(window.geometry(), geometry);
    // Even a close, which would otherwise save the selected parts, leaves the configuration
    // directory empty.
    QVERIFY(QDir(m_environment->configDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

int main(int argc, char **argv)
{
    TestEnvironment environment;
    QApplication application(argc, argv);
    // Closing a test window must not quit the application.
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setOrganizationName(QStringLiteral("Omnar"));
    QCoreApplication::setApplicationName(QStringLiteral("Quvra"));
    TestForeignApplication test(&environment);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_foreignapplication.moc"
