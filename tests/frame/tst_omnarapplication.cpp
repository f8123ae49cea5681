/*
 * Checks what COmnarApplication sets up: names and the "files" search path, Russian toolkit texts,
 * translation loading, the font zoomer and its stored factor, the shared settings object, the
 * main-window lookup and the system user name. main writes a known settings file before the
 * application object exists, so the zoomer finds factor 2. It also passes in the working directory
 * from before the application started and the font as yet unzoomed. Order matters:
 * storedZoomFactorIsAppliedWithoutWritingIt runs first and needs the file untouched, and the later
 * zoom tests reset the factor when they end.
 */
#include "CFontZoomer.h"
#include "COmnarApplication.h"
#include "CSettings.h"
#include "FileContents.h"
#include "SystemUserName.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>
#include <memory>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {

// Spaced and commented as no settings object writes it, so that any rewrite of the file shows.
const QByteArray storedZoomFactor = QByteArrayLiteral("[General]\nfontZoomFactor = 2\n; untouched\n");

} // namespace

class TestOmnarApplication : public QObject
{
    Q_OBJECT

public:
    TestOmnarApplication(TestEnvironment *environment, const QString &startDirectory, const QFont &startFont)
        : m_environment(environment), m_startDirectory(startDirectory), m_startFont(startFont)
    {
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void namesAndSearchPath();
    void russianToolkitTexts();
    void installTranslation_data();
    void installTranslation();
    void storedZoomFactorIsAppliedWithoutWritingIt();
    void effectiveZoomChangesAreStored();
    void zoomChangeIsInTheFileAtOnce();
    void sharedSettingsObject();
    void mainWindowFallbacks();
    void activeWindowBeforeFirstTopLevel();
    void userNameFromUserDatabase();
    void userNameBufferBound();

private:
    QString translationCopy(const QString &name) const;

    TestEnvironment *m_environment;
    QString m_startDirectory;
    QFont m_startFont;
};

QString TestOmnarApplication::translationCopy(const QString &name) const
{
    // Path of a .qm file in the program's own folder, where the test plants catalogues.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name + QStringLiteral(".qm");
}

// The program's folder gets a German catalogue under the French name, which the toolkit's
// folder also holds: whichever text comes back tells which folder was used.
void TestOmnarApplication::initTestCase()
{
    const QString german = QLibraryInfo::location(QLibraryInfo::TranslationsPath)
            + QStringLiteral("/qtbase_de.qm");
    // A copy left by an earlier run is removed first, since QFile::copy does not overwrite an
    // existing file.
    QFile::remove(translationCopy(QStringLiteral("qtbase_fr")));
    QVERIFY(QFile::copy(german, translationCopy(QStringLiteral("qtbase_fr"))));
}

void TestOmnarApplication::cleanupTestCase()
{
    // Removing the planted copy leaves only the toolkit folder's own catalogue under that name.
    QFile::remove(translationCopy(QStringLiteral("qtbase_fr")));
}

void TestOmnarApplication::namesAndSearchPath()
{
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Quvra"));
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Omnar"));
    QCOMPARE(QCoreApplication::organizationDomain(), QStringLiteral("omnar.example"));
    // The expected order: the directory that was current before the application started, then the
    // program's folder, then the resources.
    QCOMPARE(QDir::searchPaths(QStringLiteral("files")),
             QStringList({m_startDirectory, QCoreApplication::applicationDirPath(), QStringLiteral(":/files")}));
}

void TestOmnarApplication::russianToolkitTexts()
{
    // The test expects the application to have installed a Russian toolkit catalogue when it
    // started.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
}

void TestOmnarApplication::installTranslation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cancelText");

    // qtbase_fr exists in both folders, so the German text coming back shows the program's folder
    // was searched first; the empty cancelText marks the row where no file exists and nothing may
    // be installed.
    QTest::newRow("toolkit folder") << QStringLiteral("qtbase_ru") << QStringLiteral("Отмена");
    QTest::newRow("program folder first") << QStringLiteral("qtbase_fr") << QStringLiteral("Abbrechen");
    QTest::newRow("in neither folder") << QStringLiteral("qtbase_xx") << QString();
}

void TestOmnarApplication::installTranslation()
{
    QFETCH(QString, name);
    QFETCH(QString, cancelText);
    // Counted so a failed load can be shown to leave no extra translator parented to the
    // application.
    const int translatorsBefore = qApp->findChildren<QTranslator *>().size();

    // Owned here so each row's translator is deleted when the row ends; deleting a QTranslator
    // removes it from the application, so the rows do not stack.
    std::unique_ptr<QTranslator> translator(COmnarApplication::installTranslation(name));

    if (cancelText.isEmpty()) {
        QVERIFY(!translator);
        QCOMPARE(qApp->findChildren<QTranslator *>().size(), translatorsBefore);
        return;
    }
    QVERIFY(translator);
    QCOMPARE(translator->parent(), qApp);
    QCOMPARE(translator->translate("QPlatformTheme", "Cancel"), cancelText);
    // The last installed translator is asked first.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancelText);
}

void TestOmnarApplication::storedZoomFactorIsAppliedWithoutWritingIt()
{
    // Before the zoomer is fetched, the file is still exactly as main wrote it.
    QCOMPARE(readFile(m_environment->settingsFile()), storedZoomFactor);

    // Fetching the zoomer is expected to apply the stored factor 2 to the font captured in main.
    CFontZoomer *zoomer = COmnarApplication::fontZoomer();

    QVERIFY(zoomer);
    QCOMPARE(zoomer->parent(), qApp);
    QCOMPARE(zoomer->zoomFactor(), 2.0);
    QCOMPARE(QApplication::font().pointSizeF(), m_startFont.pointSizeF() * 2.0);
    // Later calls return the same object, and applying a stored factor must not write the file
    // back.
    QCOMPARE(COmnarApplication::fontZoomer(), zoomer);
    QCOMPARE(readFile(m_environment->settingsFile()), storedZoomFactor);
}

void TestOmnarApplication::effectiveZoomChangesAreStored()
{
    CFontZoomer *zoomer = COmnarApplication::fontZoomer();
    QVERIFY(zoomer);
    const QString file = m_environment->settingsFile();

    // Setting the factor it already has counts as no change, so the hand-written file stays byte
    // for byte.
    zoomer->setZoomFactor(2.0);
    QCOMPARE(readFile(file), storedZoomFactor);

    // An effective change is written; it is read through QSettings because the toolkit writes the
    // file in its own layout.
    zoomer->setZoomFactor(3.0);
    QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("fontZoomFactor")).toDouble(), 3.0);

    // Hand-written again: only an effective change rewrites it.
    const QByteArray marked = QByteArrayLiteral("[General]\nfontZoomFactor = 3\n; marked\n");
    QVERIFY(writeFile(file, marked));
    // 3.0 is no change and 32 is stored; the file still holds 32 after the request for 100, so
    // that request is not an effective change.
    zoomer->setZoomFactor(3.0);
    zoomer->setZoomFactor(32.0);
    zoomer->setZoomFactor(100.0);
    QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("fontZoomFactor")).toDouble(), 32.0);

    QVERIFY(writeFile(file, marked));
    // With the factor already 32, setting it again leaves the marked file alone.
    zoomer->setZoomFactor(32.0);
    QCOMPARE(readFile(file), marked);

    // From factor 1 after zoomReset, one Ctrl+wheel notch of 120 sent to any widget is expected to
    // multiply the factor by the cube root of 2, about 1.26, and to store the new factor as well.
    zoomer->zoomReset();
    QWidget target;
    QWheelEvent wheel(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&target, &wheel);
    const double expected = std::pow(2.0, 1.0 / 3.0);
    QVERIFY(qFuzzyCompare(zoomer->zoomFactor(), expected));
    QVERIFY(qFuzzyCompare(QSettings(file, QSettings::IniFormat).value(QStringLiteral("fontZoomFactor")).toDouble(),
                          expected));
    // Restores factor 1 for the tests that follow.
    zoomer->zoomReset();
}

// The file itself, with no event loop run since the change: a crash right after it keeps the factor.
void TestOmnarApplication::zoomChangeIsInTheFileAtOnce()
{
    CFontZoomer *zoomer = COmnarApplication::fontZoomer();
    QVERIFY(zoomer);

    // The file is read before any event loop runs, so the factor must be written right away; the
    // reset comes before the check, so a failure still leaves factor 1 behind.
    zoomer->setZoomFactor(4.0);
    const QByteArray stored = readFile(m_environment->settingsFile());
    zoomer->zoomReset();
    // The spacing the toolkit writes, with no spaces round '=', shows that the file was rewritten
    // rather than left as hand-written.
    QVERIFY2(stored.contains("\nfontZoomFactor=4\n"), stored.constData());
}

void TestOmnarApplication::sharedSettingsObject()
{
    // Held in a QPointer so its deletion below can be seen.
    QPointer<CSettings> settings = COmnarApplication::settings();
    QVERIFY(settings);
    QCOMPARE(settings->parent(), qApp);
    QCOMPARE(COmnarApplication::settings(), settings.data());
    QCOMPARE(settings->fileName(), m_environment->settingsFile());

    // After the shared object is deleted, the next call makes a new one, again parented to the
    // application.
    delete settings.data();
    CSettings *again = COmnarApplication::settings();
    QVERIFY(again);
    QCOMPARE(again->parent(), qApp);
}

void TestOmnarApplication::mainWindowFallbacks()
{
    // With no top-level widgets at all, there is no main window.
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
    QCOMPARE(COmnarApplication::mainWindow(), nullptr);

    auto hidden = std::make_unique<QWidget>();
    // A hidden top-level widget is taken when nothing better exists.
    QCOMPARE(COmnarApplication::mainWindow(), hidden.get());

    QWidget active;
    active.show();
    active.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&active));
    // An active window is preferred over the hidden one.
    QCOMPARE(COmnarApplication::mainWindow(), &active);

    auto registered = std::make_unique<QWidget>();
    // A registered main window wins over the active one.
    COmnarApplication::setMainWindow(registered.get());
    QCOMPARE(COmnarApplication::mainWindow(), registered.get());

    // Once the registered widget is deleted, the lookup goes back to the active window.
    registered.reset();
    QCOMPARE(COmnarApplication::mainWindow(), &active);
    // With nothing active and the other hidden widget deleted, the only top-level widget left is
    // the former active one, now hidden, and it is returned.
    active.hide();
    QTRY_COMPARE(QApplication::activeWindow(), nullptr);
    hidden.reset();
    QCOMPARE(COmnarApplication::mainWindow(), &active);
}

void TestOmnarApplication::activeWindowBeforeFirstTopLevel()
{
    QWidget active;
    active.show();
    active.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&active));
    // The toolkit lists its top-level widgets in no fixed order: add hidden ones until one of
    // them comes before the active window.
    std::vector<std::unique_ptr<QWidget>> others;
    // Capped at 64 widgets, so a list order that never changes fails the check below instead of
    // looping forever.
    while (QApplication::topLevelWidgets().first() == &active && others.size() < 64)
        others.push_back(std::make_unique<QWidget>());
    QVERIFY2(QApplication::topLevelWidgets().first() != &active, "the active window stays first in the list");
    QVERIFY2(QApplication::activeWindow() == &active, "the window is no longer active");

    // The active window must be chosen even though it is not first in topLevelWidgets.
    QCOMPARE(COmnarApplication::mainWindow(), &active);
}

void TestOmnarApplication::userNameFromUserDatabase()
{
    // The expected name comes from the user database entry for the effective user id.
    const passwd *entry = getpwuid(geteuid());
    QVERIFY(entry);
    const QString expected = QFile::decodeName(entry->pw_name);
    QVERIFY(!expected.isEmpty());

    const QByteArray savedUser = qgetenv("USER");
    const QByteArray savedLogName = qgetenv("LOGNAME");
    // USER and LOGNAME are set to a false name and restored right after the call, so a name taken
    // from the environment would fail the comparison.
    qputenv("USER", "intruder");
    qputenv("LOGNAME", "intruder");
    const QString name = userName();
    qputenv("USER", savedUser);
    qputenv("LOGNAME", savedLogName);

    QCOMPARE(name, expected);
}

// The name must fit together with its terminating zero.
void TestOmnarApplication::userNameBufferBound()
{
    const QString expected = userName();
    // fitting is the name's length plus its terminating zero, for example 4 for a three-letter
    // name; the buffer is one element longer and filled with 'x', so only a zero written by the
    // call ends the string in the right place.
    const int fitting = expected.size() + 1;
    std::vector<char16_t> buffer(fitting + 1, u'x');

    QVERIFY(systemUserName(buffer.data(), fitting));
    QCOMPARE(QString::fromUtf16(buffer.data()), expected);
    // One element short, or no room at all, makes the call return false.
    QVERIFY(!systemUserName(buffer.data(), fitting - 1));
    QVERIFY(!systemUserName(buffer.data(), 0));
}

int main(int argc, char **argv)
{
    TestEnvironment environment;
    // The settings file is written before the application object exists, so its factor 2 is there
    // from the start; a failed write ends the run with 1.
    QDir().mkpath(QFileInfo(environment.settingsFile()).path());
    if (!writeFile(environment.settingsFile(), storedZoomFactor))
        return 1;
    // Taken before the application is made, because namesAndSearchPath expects this directory
    // first in the search path.
    const QString startDirectory = QDir::currentPath();
    COmnarApplication application(QStringLiteral("Quvra"), argc, argv);
    // The font here is still unzoomed, the base against which the doubled font is compared.
    TestOmnarApplication test(&environment, startDirectory, QApplication::font());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_omnarapplication.moc"
