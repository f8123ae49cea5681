#include "XsmpManager.h"

#include <QDir>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

// libICE's own switch of a transport, which its headers do not declare; before the first listen.
extern "C" int _IceTransNoListen(const char *protocol);

namespace {

// Every listener is a local one (listen() makes sure), so its peers are.
Bool acceptLocalPeer(char *)
{
    return True;
}

// libICE's default ends the process; a client that goes away is the test's to see.
void ignoreIoError(IceConn)
{
}

} // namespace

// The session manager's side of XSMP, as libSM calls it while it processes the client's messages;
// the manager data is the XsmpManager.
struct XsmpCallbacks
{
    static XsmpManager *manager(SmPointer data) { return static_cast<XsmpManager *>(data); }

    static Status newClient(SmsConn client, SmPointer data, unsigned long *mask, SmsCallbacks *callbacks, char **)
    {
        manager(data)->m_client = client;
        callbacks->register_client = {registerClient, data};
        callbacks->interact_request = {interactRequest, data};
        callbacks->interact_done = {interactDone, data};
        callbacks->save_yourself_request = {saveYourselfRequest, data};
        callbacks->save_yourself_phase2_request = {saveYourselfPhase2Request, data};
        callbacks->save_yourself_done = {saveYourselfDone, data};
        callbacks->close_connection = {closeConnection, data};
        callbacks->set_properties = {setProperties, data};
        callbacks->delete_properties = {deleteProperties, data};
        callbacks->get_properties = {getProperties, data};
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
                | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask
                | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask
                | SmsGetPropertiesProcMask;
        return 1;
    }

    // This session has no earlier clients: an identifier from one is refused (libSM answers
    // BadValue), and the client registers anew. A new client is asked for its state at once.
    static Status registerClient(SmsConn client, SmPointer data, char *previousId)
    {
        if (previousId) {
            std::free(previousId);
            return 0;
        }
        char *id = SmsGenerateClientID(client);
        if (!id)
            return 0;
        const Status registered = SmsRegisterClientReply(client, id);
        std::free(id);
        if (registered) {
            manager(data)->m_shutdown = false;
            SmsSaveYourself(client, SmSaveLocal, False, SmInteractStyleNone, False);
        }
        return registered;
    }

    // The only client may interact at once, and a cancelled shutdown is told back to it.
    static void interactRequest(SmsConn client, SmPointer, int) { SmsInteract(client); }
    static void interactDone(SmsConn client, SmPointer, Bool cancelShutdown)
    {
        if (cancelShutdown)
            SmsShutdownCancelled(client);
    }

    // The session is saved when the test asks, not when a client does.
    static void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
    // With one client, every other has finished its first phase.
    static void saveYourselfPhase2Request(SmsConn client, SmPointer) { SmsSaveYourselfPhase2(client); }

    static void saveYourselfDone(SmsConn client, SmPointer data, Bool success)
    {
        XsmpManager *session = manager(data);
        ++session->m_savesDone;
        if (!session->m_shutdown)
            SmsSaveComplete(client);
        emit session->saveDone(success);
    }

    static void closeConnection(SmsConn, SmPointer data, int count, char **reasons)
    {
        SmFreeReasons(count, reasons);
        manager(data)->closeConnection();
    }

    // No property is kept, and none is asked for.
    static void setProperties(SmsConn, SmPointer, int count, SmProp **properties)
    {
        for (int i = 0; i < count; ++i)
            SmFreeProperty(properties[i]);
        std::free(properties);
    }
    static void deleteProperties(SmsConn, SmPointer, int count, char **names)
    {
        for (int i = 0; i < count; ++i)
            std::free(names[i]);
        std::free(names);
    }
    static void getProperties(SmsConn client, SmPointer) { SmsReturnProperties(client, 0, nullptr); }
};

XsmpManager::XsmpManager(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_authority(QDir(folder).filePath(QStringLiteral("iceauthority")))
    , m_savedAuthority(qgetenv("ICEAUTHORITY"))
{
    // libICE reads it when a connection is set up.
    qputenv("ICEAUTHORITY", QFile::encodeName(m_authority));
    m_previousIoErrorHandler = IceSetIOErrorHandler(ignoreIoError);
    // libICE writes to a client that may have gone, which would end this process otherwise.
    m_previousPipeAction = ::signal(SIGPIPE, SIG_IGN);
}

XsmpManager::~XsmpManager()
{
    if (m_connection)
        closeConnection();
    if (m_listeners)
        IceFreeListenObjs(m_listenerCount, m_listeners);
    IceSetIOErrorHandler(m_previousIoErrorHandler);
    ::signal(SIGPIPE, m_previousPipeAction);
    if (m_savedAuthority.isNull())
        qunsetenv("ICEAUTHORITY");
    else
        qputenv("ICEAUTHORITY", m_savedAuthority);
}

bool XsmpManager::listen()
{
    char error[256] = {};
    // TCP (IPv4 and IPv6 alike) and the socket file in /tmp/.ICE-unix stay closed.
    if (_IceTransNoListen("tcp") != 0 || _IceTransNoListen("unix") != 0) {
        qWarning("ICE cannot keep its other transports closed");
        return false;
    }
    if (!SmsInitialize("quvra tests", "1", XsmpCallbacks::newClient, this, acceptLocalPeer, sizeof error, error)
        || !IceListenForConnections(&m_listenerCount, &m_listeners, sizeof error, error)) {
        qWarning("The session manager cannot listen: %s", error);
        return false;
    }
    for (int i = 0; i < m_listenerCount; ++i) {
        char *address = IceGetListenConnectionString(m_listeners[i]);
        const bool local = address && std::strncmp(address, "local/", 6) == 0;
        if (!local)
            qWarning("ICE listens beyond its local transport: %s", address);
        std::free(address);
        if (!local)
            return false;
        IceSetHostBasedAuthProc(m_listeners[i], acceptLocalPeer);
        auto *notifier = new QSocketNotifier(IceGetListenConnectionNumber(m_listeners[i]), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, i] { accept(i); });
        m_listenerNotifiers.append(notifier);
    }
    char *ids = IceComposeNetworkIdList(m_listenerCount, m_listeners);
    m_networkIds = QString::fromLatin1(ids);
    std::free(ids);
    return m_listenerCount > 0;
}

QProcessEnvironment XsmpManager::clientEnvironment() const
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("SESSION_MANAGER"), m_networkIds);
    environment.insert(QStringLiteral("ICEAUTHORITY"), m_authority);
    return environment;
}

bool XsmpManager::waitForClient(int timeoutMs)
{
    return QTest::qWaitFor([this] { return m_savesDone > 0; }, timeoutMs);
}

bool XsmpManager::save(bool shutdown, bool interaction, int timeoutMs)
{
    if (!m_client)
        return false;
    // An event loop of its own handles the answer as soon as it comes.
    QSignalSpy done(this, &XsmpManager::saveDone);
    m_shutdown = shutdown;
    SmsSaveYourself(m_client, SmSaveBoth, shutdown, interaction ? SmInteractStyleAny : SmInteractStyleNone, False);
    return done.wait(timeoutMs) && done.constFirst().constFirst().toBool();
}

void XsmpManager::die()
{
    if (m_client)
        SmsDie(m_client);
}

void XsmpManager::accept(int listener)
{
    IceAcceptStatus status = IceAcceptSuccess;
    IceConn connection = IceAcceptConnection(m_listeners[listener], &status);
    if (!connection)
        return;
    // One client; a later one waits unanswered.
    for (QSocketNotifier *notifier : qAsConst(m_listenerNotifiers))
        notifier->setEnabled(false);
    m_connection = connection;
    m_connectionNotifier = new QSocketNotifier(IceConnectionNumber(connection), QSocketNotifier::Read, this);
    connect(m_connectionNotifier, &QSocketNotifier::activated, this, &XsmpManager::processMessages);
}

void XsmpManager::processMessages()
{
    switch (IceProcessMessages(m_connection, nullptr, nullptr)) {
    case IceProcessMessagesSuccess:
        break;
    case IceProcessMessagesIOError:
        closeConnection();
        break;
    // Closed from within, on the client's own close.
    case IceProcessMessagesConnectionClosed:
        forgetConnection();
        break;
    }
}

void XsmpManager::closeConnection()
{
    if (m_client)
        SmsCleanUp(m_client);
    IceSetShutdownNegotiation(m_connection, False);
    IceCloseConnection(m_connection);
    forgetConnection();
}

// The notifier may be the one whose signal runs.
void XsmpManager::forgetConnection()
{
    if (m_connectionNotifier) {
        m_connectionNotifier->setEnabled(false);
        m_connectionNotifier->deleteLater();
    }
    m_connectionNotifier = nullptr;
    m_connection = nullptr;
    m_client = nullptr;
}
