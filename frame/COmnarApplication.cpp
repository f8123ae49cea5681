#include "COmnarApplication.h"

#include "CFontZoomer.h"
#include "CSettings.h"
#include "SystemUserName.h"

#include <QDir>
#include <QLibraryInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTranslator>
#include <QWidget>

namespace {

const char fontZoomFactorKey[] = "fontZoomFactor";

// Listens on name for this user only. The caller has found nobody answering there, so a socket
// file under the name is one that a crashed instance left behind; it would refuse every later
// start, and goes first.
bool listenForInstances(QLocalServer *server, const QString &name)
{
    QLocalServer::removeServer(name);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    return server->listen(name);
}

} // namespace

COmnarApplication::COmnarApplication(const QString &applicationName, int &argc, char **argv)
    : QApplication(argc, argv)
{
    initialize(applicationName);
}

COmnarApplication::~COmnarApplication() = default;

COmnarApplication *COmnarApplication::omnarInstance()
{
    return qobject_cast<COmnarApplication *>(QCoreApplication::instance());
}

void COmnarApplication::initialize(const QString &applicationName)
{
    setApplicationName(applicationName);
    setOrganizationDomain(QStringLiteral("omnar.example"));
    setOrganizationName(QStringLiteral("Omnar"));
    installTranslation(QStringLiteral("qtbase_ru"));
    QDir::setSearchPaths(QStringLiteral("files"),
                         {QDir::currentPath(), QCoreApplication::applicationDirPath(),
                          QStringLiteral(":/files")});
}

QTranslator *COmnarApplication::installTranslation(const QString &name)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return nullptr;
    auto *translator = new QTranslator(application);
    if (translator->isEmpty())
        translator->load(name, QCoreApplication::applicationDirPath());
    if (translator->isEmpty())
        translator->load(name, QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    // The toolkit refuses an empty translator, which is what neither folder holding it leaves.
    if (QCoreApplication::installTranslator(translator))
        return translator;
    delete translator;
    return nullptr;
}

void COmnarApplication::setMainWindow(QWidget *window)
{
    if (COmnarApplication *application = omnarInstance())
        application->m_mainWindow = window;
}

QWidget *COmnarApplication::mainWindow()
{
    COmnarApplication *application = omnarInstance();
    if (!application)
        return nullptr;
    if (application->m_mainWindow)
        return application->m_mainWindow;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    const QWidgetList topLevel = QApplication::topLevelWidgets();
    return topLevel.isEmpty() ? nullptr : topLevel.first();
}

CSettings *COmnarApplication::settings()
{
    COmnarApplication *application = omnarInstance();
    if (!application)
        return nullptr;
    if (!application->m_settings)
        application->m_settings = new CSettings(application);
    return application->m_settings;
}

CFontZoomer *COmnarApplication::fontZoomer()
{
    COmnarApplication *application = omnarInstance();
    if (!application)
        return nullptr;
    if (application->m_fontZoomer)
        return application->m_fontZoomer;
    CSettings settings;
    auto *zoomer = new CFontZoomer(application);
    zoomer->setZoomFactor(CSettings::readValue(&settings, QLatin1String(fontZoomFactorKey), 1).toDouble());
    // Connected only now, so that restoring the stored factor does not write it back.
    connect(zoomer, SIGNAL(zoomFactorChanged(qreal)), application, SLOT(zoomFactorChanged(qreal)));
    application->m_fontZoomer = zoomer;
    return zoomer;
}

void COmnarApplication::zoomFactorChanged(qreal nZoomFactor)
{
    // A settings object of its own, so that the change reaches the store at once.
    CSettings settings;
    settings.setValue(QLatin1String(fontZoomFactorKey), double(nZoomFactor));
}

bool COmnarApplication::startSingleInstance(const QString &serverName)
{
    COmnarApplication *application = omnarInstance();
    if (!application)
        return false;
    if (!application->m_localServer) {
        application->m_localServer = new QLocalServer(application);
        connect(application->m_localServer, SIGNAL(newConnection()),
                application, SLOT(anotherInstanceLaunched()));
    }
    if (application->m_localServer->isListening())
        return true;
    const QString name = !serverName.isEmpty()
            ? serverName
            : userName() + QLatin1Char('-') + QCoreApplication::applicationName();
    // The connection is the whole message: the running instance reacts to it alone.
    QLocalSocket probe;
    probe.connectToServer(name, QIODevice::ReadWrite);
    if (probe.waitForConnected(0))
        return false;
    return listenForInstances(application->m_localServer, name);
}

void COmnarApplication::anotherInstanceLaunched()
{
    // Nothing is read from the connections; dropping them keeps the server accepting, since it
    // stops announcing new ones once its pending list is full.
    while (m_localServer && m_localServer->hasPendingConnections())
        m_localServer->nextPendingConnection()->deleteLater();
    QWidget *window = mainWindow();
    if (!window)
        return;
    if (window->isMaximized())
        window->showMaximized();
    else
        window->showNormal();
    window->activateWindow();
    window->raise();
}

QString userName()
{
    char16_t buffer[260] = {};
    if (!systemUserName(buffer, 260))
        return QString();
    return QString::fromUtf16(buffer);
}
