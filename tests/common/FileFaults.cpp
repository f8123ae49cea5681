/*
 * Builds environments for the programs the tests start, each holding the fault library's
 * LD_PRELOAD plus the variables that switch on one fault: a byte limit in a folder, a failing
 * creation, a failing move, or refused no-replace renames.
 */
#include "FileFaults.h"

#include "FaultShim.h"

namespace {

QProcessEnvironment faultVariables(const QList<QPair<QString, QString>> &variables)
{
    const QString preload = QStringLiteral("LD_PRELOAD");
    QProcessEnvironment environment;
    // Only LD_PRELOAD is taken from the system environment; the returned environment holds nothing
    // else but the given variables.
    environment.insert(preload, withFaultShim(QProcessEnvironment::systemEnvironment()).value(preload));
    for (const auto &variable : variables)
        environment.insert(variable.first, variable.second);
    return environment;
}

} // namespace

QProcessEnvironment noSpaceVariables(const QString &folder, qint64 bytes, const QString &spared)
{
    // An empty spared suffix spares no file, since the shim ignores an empty value.
    return faultVariables({{QStringLiteral("QUVRA_NOSPACE_FOLDER"), folder},
                           {QStringLiteral("QUVRA_NOSPACE_BYTES"), QString::number(bytes)},
                           {QStringLiteral("QUVRA_NOSPACE_SPARED"), spared}});
}

QProcessEnvironment failedCreationVariables(const QString &path, int error)
{
    return faultVariables({{QStringLiteral("QUVRA_FAIL_CREATE_PATH"), path},
                           {QStringLiteral("QUVRA_FAIL_ERRNO"), QString::number(error)}});
}

QProcessEnvironment failedMoveVariables(const QString &path, int error)
{
    return faultVariables({{QStringLiteral("QUVRA_FAIL_MOVE_PATH"), path},
                           {QStringLiteral("QUVRA_FAIL_ERRNO"), QString::number(error)}});
}

QProcessEnvironment failedNoReplaceVariables(int error)
{
    return faultVariables({{QStringLiteral("QUVRA_FAIL_NOREPLACE_ERRNO"), QString::number(error)}});
}
