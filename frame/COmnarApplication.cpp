#include "COmnarApplication.h"

#include "CFontZoomer.h"
#include "CSettings.h"
#include "SystemUserName.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLibraryInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTranslator>
#include <QWidget>

#include <sys/stat.h>

namespace {

const char fontZoomFactorKey[] = "fontZoomFactor";

// Long enough for a start that holds the lock to probe and listen even on a loaded machine, short
// enough that a start never seems to hang.
const int instanceLockTimeoutMs = 3000;
const int instanceLockRetryMs = 10;

// Where the toolkit puts the socket file of a server name on this platform.
QString socketPath(const QString &name)
{
    return name.startsWith(QLatin1Char('/')) ? name : QDir::tempPath() + QLatin1Char('/') + name;
}

// Beside the socket, so that every start for one name meets the same lock. A lock whose holder
// was killed counts as stale, since its process is gone.
QString instanceLockPath(const QString &socketFile)
{
    return socketFile + QStringLiteral(".lock");
}

enum class LockResult {
    Locked,
    // Another start holds it, and has not let it go in time.
    Held,
    // It cannot be made at all: no room or no permission in the folder.
    Unavailable
};

// The lock is held only for a probe and a listen. QLockFile::tryLock with a time-out sleeps ever
// longer between its tries, up to seconds, so that a few overlapping starts would wait far longer
// than the holder needs; this tries again at a short, even pace instead.
LockResult lockWithin(QLockFile *lock, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError)
            return LockResult::Unavailable;
        if (deadline.hasExpired())
            return LockResult::Held;
        QThread::msleep(instanceLockRetryMs);
    }
    return LockResult::Locked;
}

QString lockFailureReason(QLockFile::LockError error)
{
    return error == QLockFile::PermissionError ? QStringLiteral("no permission")
                                               : QStringLiteral("it cannot be created or written");
}

// A socket file whose listener is gone refuses connections; so does any file that is no socket,
// which must stay. Anything else (a live instance busy, no access, no file) is not stale either.
bool isStaleSocket(const QLocalSocket &probe, const QString &socketFile)
{
    if (probe.error() != QLocalSocket::ConnectionRefusedError)
        return false;
    struct stat status;
    return ::lstat(QFile::encodeName(socketFile).constData(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// Listens on name for this user only. A connection needs write access to the socket file, which
// takes its mode from the umask at the moment it is bound: a mask for group and others around
// listen() keeps them out from the file's first moment, where a chmod after listen() would leave a
// moment open to everybody. (The toolkit's socket options avoid that moment only by binding at
// another path and renaming the file over the name, which replaces a live instance's socket.) The
// mask is the whole process's; a file that another thread makes meanwhile only becomes more
// private, never less.
bool listenForThisUser(QLocalServer *server, const QString &name)
{
    const mode_t previousMask = ::umask(S_IRWXG | S_IRWXO);
    const bool listening = server->listen(name);
    ::umask(previousMask);
    return listening;
}

} // namespace

COmnarApplication::COmnarApplication(const QString &applicationName, int &argc, char **argv)
    : QApplication(argc, argv)
{
    initialize(applicationName);
}

COmnarApplication::~COmnarApplication()
{
    // The toolkit removes the socket file only after it has closed the socket. A start in between
    // would find the file refusing, take it for stale and listen anew, and then lose its own socket
    // to that removal; under the lock no start probes in between. The server closes without the
    // lock as well when it cannot be had in time, since the process ends either way.
    if (m_localServer && m_localServer->isListening()) {
        QLockFile lock(instanceLockPath(m_localServer->fullServerName()));
        lockWithin(&lock, instanceLockTimeoutMs);
        m_localServer->close();
    }
    // While the write-back that it may still owe is posted: the toolkit drops the posted events
    // before it destroys the children, and the settings object would then write unchecked.
    delete m_settings;
}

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
    // Probe, removal of a stale socket and listen are one step for all starts under the name:
    // otherwise two starts that both found a stale socket could each remove it and listen, the
    // later one removing the other's fresh socket. A start that cannot have the lock in time
    // cannot claim the name safely and counts as one that failed to listen. A lock that cannot be
    // made at all (a full temporary folder, no permission) is no sign of another start, and would
    // otherwise keep every start from the window: this one goes on without it, and only starts
    // that overlap while the lock cannot be made are left unordered.
    const QString socketFile = socketPath(name);
    const QString lockFile = instanceLockPath(socketFile);
    QLockFile lock(lockFile);
    switch (lockWithin(&lock, instanceLockTimeoutMs)) {
    case LockResult::Locked:
        break;
    case LockResult::Held:
        qWarning("Instance lock %s is still held by another start after %d ms; giving up the single instance",
                 qUtf8Printable(lockFile), instanceLockTimeoutMs);
        return false;
    case LockResult::Unavailable:
        qWarning("Instance lock %s cannot be taken (%s); going on without it", qUtf8Printable(lockFile),
                 qUtf8Printable(lockFailureReason(lock.error())));
        break;
    }
    // The connection is the whole message: the running instance reacts to it alone.
    QLocalSocket probe;
    probe.connectToServer(name, QIODevice::ReadWrite);
    if (probe.waitForConnected(0))
        return false;
    // A socket left by a killed instance would refuse every later start.
    if (isStaleSocket(probe, socketFile))
        QLocalServer::removeServer(name);
    if (listenForThisUser(application->m_localServer, name))
        return true;
    qWarning("Cannot listen under %s for later starts: %s", qUtf8Printable(name),
             qUtf8Printable(application->m_localServer->errorString()));
    return false;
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
