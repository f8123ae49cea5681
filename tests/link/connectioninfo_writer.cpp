// Stores two connection values in the settings of "Omnar"/"Quvra" the way the program does, for
// tst_connectionregistration to read back in a process that never refers to the type itself.
#include "CConnectionInfo.h"

#include <QCoreApplication>
#include <QSettings>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);

    CConnectionInfo info = CConnectionInfo::serialConnection(4, 9600);
    info.setTarget(255);
    info.setHostAddress(QHostAddress(QStringLiteral("192.168.0.222")));
    info.setHostPort(500);

    QSettings settings(QStringLiteral("Omnar"), QStringLiteral("Quvra"));
    settings.beginGroup(QStringLiteral("mainWindow"));
    settings.setValue(QStringLiteral("connectionInfo"), QVariant::fromValue(info));
    settings.setValue(QStringLiteral("defaultConnectionInfo"), QVariant::fromValue(CConnectionInfo()));
    settings.endGroup();
    settings.sync();
    return settings.status() == QSettings::NoError ? 0 : 1;
}
