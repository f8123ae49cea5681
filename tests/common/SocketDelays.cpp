/*
 * Returns this process's environment with the shim preloaded and the two delay variables set, zero
 * included; the mark file is set only when one is named.
 */
#include "SocketDelays.h"

#include "FaultShim.h"

QProcessEnvironment socketDelayEnvironment(int refusedConnectMs, int socketUnlinkMs, const QString &markFile)
{
    QProcessEnvironment environment = withFaultShim(QProcessEnvironment::systemEnvironment());
    environment.insert(QStringLiteral("QUVRA_DELAY_REFUSED_CONNECT_MS"), QString::number(refusedConnectMs));
    environment.insert(QStringLiteral("QUVRA_DELAY_SOCKET_UNLINK_MS"), QString::number(socketUnlinkMs));
    if (!markFile.isEmpty())
        environment.insert(QStringLiteral("QUVRA_DELAY_MARK_FILE"), markFile);
    return environment;
}
