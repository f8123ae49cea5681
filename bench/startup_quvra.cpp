// The program's start-up as its entry runs it (application object, font zoom, icon, single
// instance, the control window restored from the settings, shown), ended after the first pass of
// the event loop; prints its peak resident size. With --fill it stores a filled-in window instead.
#include "CFontZoomer.h"
#include "COmnarApplication.h"
#include "CQuvraWindow.h"
#include "ProcessMemory.h"

#include <QHostAddress>
#include <QIcon>
#include <QTimer>

#include <cstdio>

static void fillSettings(CQuvraWindow &window)
{
    CConnectionInfo info;
    info.setType(CConnectionInfo::Tcp);
    info.setTarget(42);
    info.setHostAddress(QHostAddress(QHostAddress::LocalHost));
    info.setHostPort(5000);
    window.setConnectionInfo(info);
    window.setPetrolTypes({1, 2, 3, 4, 5, 6, 7, 2});
    window.setPetrolNames({QStringLiteral("АИ-80"), QString(), QString(), QString(), QString(), QString(),
                           QStringLiteral("ДТ зимнее"), QStringLiteral("АИ-92 Экто")});
    window.setPetrolValues({QStringLiteral("28.10"), QStringLiteral("31.92"), QStringLiteral("32.95"),
                            QStringLiteral("33.98"), QStringLiteral("30.07"), QStringLiteral("31.50"),
                            QStringLiteral("32.10"), QStringLiteral("33.33")});
    window.setPetrolTemperature(-7);
    window.setBrightnessMode(0x94);
    window.setEffectType(2);
    window.setEffectPeriod(30);
    window.setPanelSerial(QStringLiteral("A12345"));
    window.close();
}

int main(int argc, char *argv[])
{
    COmnarApplication application(QStringLiteral("Quvra"), argc, argv);
    if (CFontZoomer *zoomer = COmnarApplication::fontZoomer())
        zoomer->setEnabled(true);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/panel.png")));
    if (!COmnarApplication::startSingleInstance(QString()))
        return 1;

    CQuvraWindow window;
    if (QCoreApplication::arguments().contains(QStringLiteral("--fill"))) {
        fillSettings(window);
        return 0;
    }
    window.show();
    COmnarApplication::setMainWindow(&window);
    QTimer::singleShot(0, &application, &QCoreApplication::quit);
    const int result = QApplication::exec();
    std::printf("%lld\n", peakResidentKb());
    return result;
}
