#include "FileContents.h"
#include "FileFaults.h"
#include "OutputLines.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const int processTimeoutMs = 20000;

const QByteArray previousStore = "[General]\nfontZoomFactor=1.5\n\n[mainWindow]\nnote=the note of an earlier day\n";
const QString newNote = QStringLiteral("the note typed while the disk was full");

// Where the write of the new store file ends; all but the first leave the toolkit's own lock file
// its block, as a disk with one block free does.
enum Cut {
    NothingWritten,
    AtTheStart,
    InsideALine,
    AtALineEnd,
    BeforeTheLastLineEnd
};

// The number of bytes that the disk takes of the whole file before it is full.
qint64 cutOffset(Cut cut, const QByteArray &whole)
{
    const int middle = whole.size() / 2;
    switch (cut) {
    case NothingWritten:
    case AtTheStart:
        return 0;
    case InsideALine: {
        int offset = middle;
        while (offset > 1 && whole.at(offset - 1) == '\n')
            --offset;
        return offset;
    }
    case AtALineEnd: {
        const int after = whole.indexOf('\n', middle);
        return after >= 0 && after + 1 < whole.size() ? after + 1 : whole.lastIndexOf('\n', middle) + 1;
    }
    case BeforeTheLastLineEnd:
        return whole.size() - 1;
    }
    return 0;
}

} // namespace

// Each way in which the program writes its store, on a disk that fills up while the new file is
// written (a preloaded library makes the store's folder refuse writes beyond a number of bytes):
// the previous store must stay, whole, with one warning, and a save with room must then work.
class TestSettingsSave : public QObject
{
    Q_OBJECT

public:
    explicit TestSettingsSave(TestEnvironment *environment) : m_environment(environment) {}

private slots:
    void init();
    void cleanup();

    void fullDiskKeepsPreviousStore_data();
    void fullDiskKeepsPreviousStore();

private:
    QString storeFolder() const { return m_environment->configDir() + QStringLiteral("/Omnar"); }
    QString errorFile() const { return m_environment->path() + QStringLiteral("/helper-errors"); }
    bool putPreviousStore() const;
    QProcess *startHelper(const QString &way, const QProcessEnvironment &faults = QProcessEnvironment());
    // The store that a save of that way with room writes over the previous one.
    QByteArray wholeStore(const QString &way);
    // Whether the helper has made its save: said so, or ended when the way is "exit".
    static bool saved(QProcess *helper, const QString &way);
    static bool ended(QProcess *helper);

    TestEnvironment *m_environment;
    QHash<QString, QByteArray> m_wholeStores;
    std::unique_ptr<QProcess> m_helper;
};

bool TestSettingsSave::putPreviousStore() const
{
    QDir(storeFolder()).removeRecursively();
    return QDir().mkpath(storeFolder()) && writeFile(m_environment->settingsFile(), previousStore);
}

QProcess *TestSettingsSave::startHelper(const QString &way, const QProcessEnvironment &faults)
{
    m_helper = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(faults);
    m_helper->setProcessEnvironment(environment);
    m_helper->setStandardErrorFile(errorFile());
    m_helper->start(QStringLiteral(SETTINGS_SAVE_HELPER), {way, newNote});
    return m_helper.get();
}

bool TestSettingsSave::saved(QProcess *helper, const QString &way)
{
    if (way == QLatin1String("exit"))
        return ended(helper);
    const bool ready = QTest::qWaitFor(
        [helper] { return helper->canReadLine() || helper->state() == QProcess::NotRunning; }, processTimeoutMs);
    return ready && helper->readLine() == "saved\n";
}

bool TestSettingsSave::ended(QProcess *helper)
{
    helper->closeWriteChannel();
    return (helper->state() == QProcess::NotRunning || helper->waitForFinished(processTimeoutMs))
            && helper->exitStatus() == QProcess::NormalExit && helper->exitCode() == 0;
}

QByteArray TestSettingsSave::wholeStore(const QString &way)
{
    if (!m_wholeStores.contains(way)) {
        if (!putPreviousStore())
            return QByteArray();
        QProcess *helper = startHelper(way);
        if (!saved(helper, way) || !ended(helper))
            return QByteArray();
        m_wholeStores.insert(way, readFile(m_environment->settingsFile()));
    }
    return m_wholeStores.value(way);
}

void TestSettingsSave::init()
{
    QFile::remove(errorFile());
}

void TestSettingsSave::cleanup()
{
    if (m_helper && m_helper->state() != QProcess::NotRunning) {
        m_helper->kill();
        m_helper->waitForFinished(processTimeoutMs);
    }
    m_helper.reset();
}

void TestSettingsSave::fullDiskKeepsPreviousStore_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("cut");

    const QList<QPair<const char *, Cut>> cuts = {
        {"nothing written", NothingWritten},
        {"cut at the start", AtTheStart},
        {"cut inside a line", InsideALine},
        {"cut at a line end", AtALineEnd},
        {"cut before the last line end", BeforeTheLastLineEnd},
    };
    for (const char *way : {"close", "zoom", "exit"}) {
        for (const auto &cut : cuts)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(way), QLatin1String(cut.first))))
                    << QString::fromLatin1(way) << int(cut.second);
    }
}

void TestSettingsSave::fullDiskKeepsPreviousStore()
{
    QFETCH(QString, way);
    QFETCH(int, cut);
    const QString store = m_environment->settingsFile();
    const QByteArray whole = wholeStore(way);
    QVERIFY(!whole.isEmpty());
    QVERIFY(whole != previousStore);

    QVERIFY(putPreviousStore());
    const QString spared = cut == NothingWritten ? QString() : QStringLiteral(".lock");
    QProcess *helper = startHelper(way, noSpaceVariables(storeFolder(), cutOffset(Cut(cut), whole), spared));
    QVERIFY(saved(helper, way));
    QCOMPARE(linesWith(readFile(errorFile()), {store}), 1);
    QVERIFY2(readFile(errorFile()).contains("No space left on device"), readFile(errorFile()).constData());
    QCOMPARE(readFile(store), previousStore);
    // Nothing else is left beside it: no second name of the previous store, no temporary file.
    const QDir::Filters everything = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    QCOMPARE(QDir(storeFolder()).entryList(everything), QStringList(QStringLiteral("Quvra.conf")));

    // The same save with room: the object that failed writes again, or the next start does.
    if (way == QLatin1String("exit"))
        helper = startHelper(way);
    else
        QVERIFY(helper->write("\n") == 1);
    QVERIFY(saved(helper, way));
    if (way == QLatin1String("zoom")) {
        const QSettings stored(store, QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("fontZoomFactor")).toDouble(), 3.5);
        QCOMPARE(stored.value(QStringLiteral("mainWindow/note")).toString(),
                 QStringLiteral("the note of an earlier day"));
    } else {
        QCOMPARE(readFile(store), whole);
    }
    QVERIFY(ended(helper));
    QCOMPARE(linesWith(readFile(errorFile()), {store}), way == QLatin1String("exit") ? 0 : 1);
}

int main(int argc, char **argv)
{
    TestEnvironment environment;
    QCoreApplication application(argc, argv);
    TestSettingsSave test(&environment);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingssave.moc"
