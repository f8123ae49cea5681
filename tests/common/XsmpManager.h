#ifndef XSMPMANAGER_H
#define XSMPMANAGER_H

#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

class QSocketNotifier;
struct _IceConn;
struct _IceListenObj;
struct _SmsConn;

// A session manager of the test's own, speaking XSMP through the server side of libSM, for one
// program that the test starts with clientEnvironment; its messages are handled on the event loop.
// It listens on ICE's local transport only, a socket in the abstract namespace: no port of any
// network and no file. Its ICE authority, and the client's, is a file in the given folder that
// does not exist, so that neither reads the user's; a client that thus comes without
// authentication data is taken as the local peer that it is. One at a time in a process.
class XsmpManager : public QObject
{
    Q_OBJECT

public:
    explicit XsmpManager(const QString &folder, QObject *parent = nullptr);
    ~XsmpManager() override;

    // False, with a warning, when it cannot listen on the local transport alone.
    bool listen();
    // SESSION_MANAGER and ICEAUTHORITY for the client.
    QProcessEnvironment clientEnvironment() const;

    // Waits until a client has registered and has saved its state, which a new client is asked
    // for at once; false when none has in time.
    bool waitForClient(int timeoutMs);
    // Asks the client to save its data and its state, as a checkpoint or before a shutdown, and
    // lets it interact with the user or not; true when it answers in time that it has saved.
    bool save(bool shutdown, bool interaction, int timeoutMs);
    // Tells the client to end, as after a save before a shutdown.
    void die();

signals:
    // Emitted as the client's answer to a save comes in, before anything else is handled.
    void saveDone(bool success);

private:
    friend struct XsmpCallbacks;

    void accept(int listener);
    void processMessages();
    void closeConnection();
    void forgetConnection();

    QString m_authority;
    QByteArray m_savedAuthority;
    void (*m_previousIoErrorHandler)(_IceConn *) = nullptr;
    void (*m_previousPipeAction)(int) = nullptr;
    int m_listenerCount = 0;
    _IceListenObj **m_listeners = nullptr;
    QList<QSocketNotifier *> m_listenerNotifiers;
    QString m_networkIds;
    _IceConn *m_connection = nullptr;
    QSocketNotifier *m_connectionNotifier = nullptr;
    _SmsConn *m_client = nullptr;
    bool m_shutdown = false;
    int m_savesDone = 0;
};

#endif
