/*
 * Puts the fault library first in LD_PRELOAD, with any list already there following after a colon,
 * so the loader binds the shim's definitions ahead of the others.
 */
#include "FaultShim.h"

QProcessEnvironment withFaultShim(QProcessEnvironment environment)
{
    const QString preloaded = environment.value(QStringLiteral("LD_PRELOAD"));
    environment.insert(QStringLiteral("LD_PRELOAD"),
                       preloaded.isEmpty() ? QStringLiteral(QUVRA_FAULT_SHIM)
                                           : QStringLiteral(QUVRA_FAULT_SHIM ":") + preloaded);
    return environment;
}
