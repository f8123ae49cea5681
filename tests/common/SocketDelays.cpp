#include "SocketDelays.h"

QProcessEnvironment socketDelayEnvironment(int refusedConnectMs, int socketUnlinkMs, const QString &markFile)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString preloaded = environment.value(QStringLiteral("LD_PRELOAD"));
    environment.insert(QStringLiteral("LD_PRELOAD"),
                       preloaded.isEmpty() ? QStringLiteral(QUVRA_SOCKET_DELAY_SHIM)
                                           : QStringLiteral(QUVRA_SOCKET_DELAY_SHIM ":") + preloaded);
    environment.insert(QStringLiteral("QUVRA_DELAY_REFUSED_CONNECT_MS"), QString::number(refusedConnectMs));
    environment.insert(QStringLiteral("QUVRA_DELAY_SOCKET_UNLINK_MS"), QString::number(socketUnlinkMs));
    if (!markFile.isEmpty())
        environment.insert(QStringLiteral("QUVRA_DELAY_MARK_FILE"), markFile);
    return environment;
}
