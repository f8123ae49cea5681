// Start-up on the offscreen platform: the program's start (see startup_quvra.cpp) against a minimal
// Qt Widgets program, each started as a process in turn, timed from its start to its exit after the
// first pass of the event loop; both report their peak resident size.
#include "Samples.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Outcome of one start: wall time in milliseconds and the peak resident size in kB that the child
// printed.
struct Run
{
    bool ok = false;
    double milliseconds = 0;
    double residentKb = 0;
};

Run runOnce(const QString &program, const QStringList &args, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // The clock runs from before start() until waitForFinished() returns, so it covers process
    // creation, the whole program and its exit.
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    Run run;
    // A run that is not over within 30 s, a crash or a non-zero exit code returns ok as false.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return run;
    run.milliseconds = clock.nsecsElapsed() / 1e6;
    // The child's standard output is read as one number of kB; text that does not parse gives 0.
    run.residentKb = process.readAllStandardOutput().trimmed().toDouble();
    run.ok = true;
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Start-up time and memory against a minimal Widgets program."));
    parser.addHelpOption();
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Starts of each program."),
                                  QStringLiteral("n"), QStringLiteral("40"));
    parser.addOption(runs);
    parser.process(application);

    const QString directory = QCoreApplication::applicationDirPath();
    const QString quvra = directory + QStringLiteral("/bench_startup_quvra");
    const QString reference = directory + QStringLiteral("/bench_startup_reference");

    // A fresh temporary home for configuration, temporary and runtime files keeps the starts away
    // from the user's own settings; every start reads the store that --fill writes into it.
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("config"));
    QDir(home.path()).mkpath(QStringLiteral("tmp"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("TMPDIR"), home.filePath(QStringLiteral("tmp")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("tmp")));

    // Writes the settings that each later start of the program restores.
    if (!runOnce(quvra, {QStringLiteral("--fill")}, environment).ok) {
        std::printf("could not fill the settings store\n");
        return 1;
    }

    Samples programTime, referenceTime, programMemory, referenceMemory;
    const int count = parser.value(runs).toInt();
    // The first starts warm the caches and are not counted.
    for (int i = -3; i < count; ++i) {
        // The program goes first for even i and the reference for odd i; -3 % 2 is -1 in C++, so i
        // = -3 starts with the reference and i = -2 with the program.
        const bool programFirst = i % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool isProgram = (turn == 0) == programFirst;
            const Run run = runOnce(isProgram ? quvra : reference, {}, environment);
            if (!run.ok) {
                std::printf("a start failed\n");
                return 1;
            }
            // The three warm-up pairs, i = -3 to -1, are still run and checked for failure.
            if (i < 0)
                continue;
            (isProgram ? programTime : referenceTime).add(run.milliseconds);
            (isProgram ? programMemory : referenceMemory).add(run.residentKb / 1024.0);
        }
    }

    std::printf("| start-up | starts | median ms | p99 ms | peak resident MB (median) |\n|---|---|---|---|---|\n");
    std::printf("| minimal Widgets program | %d | %.1f | %.1f | %.1f |\n", referenceTime.count(), referenceTime.median(),
                referenceTime.p99(), referenceMemory.median());
    std::printf("| the program, restored from a filled store | %d | %.1f | %.1f | %.1f |\n", programTime.count(),
                programTime.median(), programTime.p99(), programMemory.median());
    // Only the medians are compared: 300 ms against 150 ms gives 2.00, which still meets the
    // target.
    const double timeRatio = programTime.median() / referenceTime.median();
    const double memoryRatio = programMemory.median() / referenceMemory.median();
    std::printf("\n| ratio | value | target | |\n|---|---|---|---|\n");
    std::printf("| start-up time | %.2f | at most 2.00 | %s |\n", timeRatio, timeRatio <= 2.0 ? "met" : "missed");
    std::printf("| resident memory | %.2f | at most 1.25 | %s |\n", memoryRatio, memoryRatio <= 1.25 ? "met" : "missed");
    return 0;
}
