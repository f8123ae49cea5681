/*
 * Parses the command line, prints help or version and exits with 0, or exits with 2 on a bad
 * command line or when the signal watcher or the simulator cannot start. SIGINT and SIGTERM end
 * the event loop with exit code 0.
 */
#include "CSignalWatcher.h"
#include "Console.h"
#include "Kx9Simulator.h"
#include "SimOptions.h"

#include <QCoreApplication>

#include <signal.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kx9sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUVRA_VERSION));

    SimOptions options;
    QString message;
    switch (SimOptions::parse(QCoreApplication::arguments(), options, message)) {
    case SimOptions::ParseResult::Help:
    case SimOptions::ParseResult::Version:
        Console::out(message);
        return 0;
    case SimOptions::ParseResult::Error:
        Console::err(QStringLiteral("kx9sim: %1\nTry 'kx9sim --help'.").arg(message));
        return 2;
    case SimOptions::ParseResult::Ok:
        break;
    }

    CSignalWatcher signalWatcher;
    if (!signalWatcher.watch({ SIGINT, SIGTERM }, message)) {
        Console::err(QStringLiteral("kx9sim: %1").arg(message));
        return 2;
    }
    // The exit runs through the event loop, so the simulator is destroyed normally when main
    // returns.
    QObject::connect(&signalWatcher, &CSignalWatcher::received, &app, [] { QCoreApplication::exit(0); });

    Kx9Simulator simulator(options);
    if (!simulator.start(message)) {
        Console::err(QStringLiteral("kx9sim: %1").arg(message));
        return 2;
    }
    return QCoreApplication::exec();
}
