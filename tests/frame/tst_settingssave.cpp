#include "FileContents.h"
#include "FileFaults.h"
#include "NamesInTheWay.h"
#include "OutputLines.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

#include <unistd.h>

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

// How the store is there before the save.
enum Shape {
    PlainFile,
    // None yet: the first save ever.
    NoStore,
    // A symbolic link to the previous store in another folder, the one that fills up.
    LinkElsewhere,
    // A symbolic link to a file not made yet in another folder, the one that fills up.
    DanglingLinkElsewhere,
    // A symbolic link to a link in another folder that points back: the toolkit writes at the
    // store's own name, in the folder that fills up.
    LinkLoop
};

bool hasPrevious(Shape shape)
{
    return shape == PlainFile || shape == LinkElsewhere;
}

// Whether the toolkit writes the store at the end of a link, in the other folder.
bool isLinkedElsewhere(Shape shape)
{
    return shape == LinkElsewhere || shape == DanglingLinkElsewhere;
}

// What has the name of the second name of the store as a save left it.
enum LeftOver {
    // A copy of a store, the content of the row.
    Copy,
    // A second name of the store itself, as a save that ended before the toolkit's rename leaves.
    SecondName,
    FolderInTheWay,
    LinkInTheWay
};

// What keeps the store's folder from being made, or where the toolkit would need one.
enum StoreFolderBlock {
    FileAsFolder,
    FileAsFolderAbove,
    FolderAboveReadOnly,
    // The store is a link into another folder that is not there.
    LinkIntoNoFolder
};

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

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
    void interruptedSaveIsTakenBack_data();
    void interruptedSaveIsTakenBack();
    void unmakeableStoreFolderIsNamed_data();
    void unmakeableStoreFolderIsNamed();

private:
    QString storeFolder() const { return m_environment->configDir() + QStringLiteral("/Omnar"); }
    QString elsewhere() const { return m_environment->path() + QStringLiteral("/elsewhere"); }
    QString linkTarget() const { return elsewhere() + QStringLiteral("/quvra.ini"); }
    QString errorFile() const { return m_environment->path() + QStringLiteral("/helper-errors"); }
    bool putStore(Shape shape) const;
    bool isStillLinked() const;
    QProcess *startHelper(const QString &way, const QProcessEnvironment &faults = QProcessEnvironment());
    // The store that a save of that way with room writes, over the previous one or as the first.
    QByteArray wholeStore(const QString &way, bool overPrevious);
    // Whether the helper has made its save: said so, or ended when the way is "exit".
    static bool saved(QProcess *helper, const QString &way);
    static bool ended(QProcess *helper);

    TestEnvironment *m_environment;
    QHash<QString, QByteArray> m_wholeStores;
    std::unique_ptr<QProcess> m_helper;
};

bool TestSettingsSave::putStore(Shape shape) const
{
    QDir(storeFolder()).removeRecursively();
    QDir(elsewhere()).removeRecursively();
    if (!QDir().mkpath(storeFolder()) || !QDir().mkpath(elsewhere()))
        return false;
    const QString store = m_environment->settingsFile();
    switch (shape) {
    case PlainFile:
        return writeFile(store, previousStore);
    case NoStore:
        return true;
    case LinkElsewhere:
        if (!writeFile(linkTarget(), previousStore))
            return false;
        Q_FALLTHROUGH();
    case DanglingLinkElsewhere:
        return QFile::link(QDir(storeFolder()).relativeFilePath(linkTarget()), store);
    case LinkLoop:
        return QFile::link(store, linkTarget()) && QFile::link(linkTarget(), store);
    }
    return false;
}

bool TestSettingsSave::isStillLinked() const
{
    const QFileInfo store(m_environment->settingsFile());
    return store.isSymLink() && store.symLinkTarget() == linkTarget();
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

QByteArray TestSettingsSave::wholeStore(const QString &way, bool overPrevious)
{
    const QString key = way + (overPrevious ? QStringLiteral(" over the previous") : QString());
    if (!m_wholeStores.contains(key)) {
        if (!putStore(overPrevious ? PlainFile : NoStore))
            return QByteArray();
        QProcess *helper = startHelper(way);
        if (!saved(helper, way) || !ended(helper))
            return QByteArray();
        m_wholeStores.insert(key, readFile(m_environment->settingsFile()));
    }
    return m_wholeStores.value(key);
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
    QTest::addColumn<int>("shape");
    // Where a save made with a little more room, before the one with room, ends; -1 for none.
    QTest::addColumn<int>("littleRoomCut");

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
                    << QString::fromLatin1(way) << int(cut.second) << int(PlainFile) << -1;
    }
    const QString close = QStringLiteral("close");
    QTest::newRow("close, first save ever, cut inside a line") << close << int(InsideALine) << int(NoStore) << -1;
    QTest::newRow("close, store linked into a folder that fills, cut inside a line")
            << close << int(InsideALine) << int(LinkElsewhere) << -1;
    QTest::newRow("close, dangling link into a folder that fills, cut inside a line")
            << close << int(InsideALine) << int(DanglingLinkElsewhere) << -1;
    QTest::newRow("close, link in a loop, cut inside a line") << close << int(InsideALine) << int(LinkLoop) << -1;
    // The refused write-back stays pending, and the next settings object retries it.
    QTest::newRow("zoom, refused, then a little room") << QStringLiteral("zoom") << int(NothingWritten)
                                                       << int(PlainFile) << int(InsideALine);
}

void TestSettingsSave::fullDiskKeepsPreviousStore()
{
    QFETCH(QString, way);
    QFETCH(int, cut);
    QFETCH(int, shape);
    QFETCH(int, littleRoomCut);
    const QString store = m_environment->settingsFile();
    const QString written = isLinkedElsewhere(Shape(shape)) ? linkTarget() : store;
    const bool previous = hasPrevious(Shape(shape));
    const QByteArray whole = wholeStore(way, previous);
    QVERIFY(!whole.isEmpty());
    QVERIFY(whole != previousStore);

    QVERIFY(putStore(Shape(shape)));
    const QString spared = cut == NothingWritten ? QString() : QStringLiteral(".lock");
    const QString filling = isLinkedElsewhere(Shape(shape)) ? elsewhere() : storeFolder();
    QProcess *helper = startHelper(way, noSpaceVariables(filling, cutOffset(Cut(cut), whole), spared));
    QVERIFY(saved(helper, way));
    const QString outcome = previous ? QStringLiteral("it keeps its previous content")
                                     : QStringLiteral("no store was made");
    const QByteArray errors = readFile(errorFile());
    QCOMPARE(linesWith(errors, {store}), 1);
    QVERIFY2(linesWith(errors, {store, QStringLiteral("No space left on device"), outcome}) == 1, errors.constData());
    const auto compareWithBefore = [&] {
        QCOMPARE(readFile(written), previous ? previousStore : QByteArray());
        QCOMPARE(QFileInfo::exists(written), previous);
        // Nothing else is left beside it: no second name of the previous store, no temporary file.
        // The toolkit has replaced a link in a loop, and the other one stays.
        const bool storeGone = shape == NoStore || shape == LinkLoop;
        const bool elsewhereKept = shape == LinkElsewhere || shape == LinkLoop;
        QCOMPARE(entriesOf(storeFolder()), storeGone ? QStringList() : QStringList(QStringLiteral("Quvra.conf")));
        QCOMPARE(entriesOf(elsewhere()), elsewhereKept ? QStringList(QStringLiteral("quvra.ini")) : QStringList());
        QCOMPARE(isStillLinked(), isLinkedElsewhere(Shape(shape)));
    };
    compareWithBefore();
    if (QTest::currentTestFailed())
        return;
    int saves = 1;
    if (littleRoomCut >= 0) {
        QVERIFY(helper->write(QByteArray::number(cutOffset(Cut(littleRoomCut), whole)) + '\n') > 0);
        QVERIFY(saved(helper, way));
        ++saves;
        compareWithBefore();
        if (QTest::currentTestFailed())
            return;
    }
    const int warned = linesWith(readFile(errorFile()), {store});

    // The same save with room: the object that failed writes again, or the next start does.
    if (way == QLatin1String("exit"))
        helper = startHelper(way);
    else
        QVERIFY(helper->write("\n") == 1);
    QVERIFY(saved(helper, way));
    ++saves;
    if (way == QLatin1String("zoom")) {
        const QSettings stored(store, QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("fontZoomFactor")).toDouble(), 1.5 + saves);
        QCOMPARE(stored.value(QStringLiteral("mainWindow/note")).toString(),
                 QStringLiteral("the note of an earlier day"));
    } else {
        QCOMPARE(readFile(written), whole);
    }
    QCOMPARE(isStillLinked(), isLinkedElsewhere(Shape(shape)));
    QVERIFY(ended(helper));
    QCOMPARE(linesWith(readFile(errorFile()), {store}), way == QLatin1String("exit") ? 0 : warned);
}

void TestSettingsSave::interruptedSaveIsTakenBack_data()
{
    // Null for no store at all.
    QTest::addColumn<QByteArray>("store");
    QTest::addColumn<int>("leftOver");
    // The content of a copy at the second name.
    QTest::addColumn<QByteArray>("previous");
    // The second name cannot be moved.
    QTest::addColumn<bool>("fixed");
    // The store is cut short, and a copy is there to be put back in its place.
    QTest::addColumn<bool>("takenBack");
    // What the store holds after the zoom, which takes the stored factor one step further.
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QString>("note");

    const QByteArray older = "[General]\nfontZoomFactor=1.25\n\n[mainWindow]\nnote=an older note\n";
    const QByteArray cutInsideALine = previousStore.chopped(5);
    const QByteArray cutAtALineEnd = previousStore.left(previousStore.indexOf("[mainWindow]"));
    const QString earlier = QStringLiteral("the note of an earlier day");
    const QString cutNote = QStringLiteral("the note of an earlier");
    QTest::newRow("cut inside a line, beside a whole previous")
            << cutInsideALine << int(Copy) << previousStore << false << true << 2.5 << earlier;
    QTest::newRow("cut at a line end, beside a whole previous")
            << cutAtALineEnd << int(Copy) << previousStore << false << true << 2.5 << earlier;
    QTest::newRow("empty, beside a whole previous") << QByteArray("") << int(Copy) << previousStore << false << true
                                                    << 2.5 << earlier;
    QTest::newRow("whole, beside an older previous") << previousStore << int(Copy) << older << false << false << 2.5
                                                     << earlier;
    // Removed by the operator, for the first-start values.
    QTest::newRow("none, beside a whole previous") << QByteArray() << int(Copy) << previousStore << false << false
                                                   << 2.0 << QString();
    QTest::newRow("whole, beside a second name of itself")
            << previousStore << int(SecondName) << QByteArray() << false << false << 2.5 << earlier;
    QTest::newRow("cut inside a line, beside a previous that cannot be put back")
            << cutInsideALine << int(Copy) << previousStore << true << false << 2.5 << cutNote;
    QTest::newRow("whole, beside a link of that name") << previousStore << int(LinkInTheWay) << QByteArray() << false
                                                       << false << 2.5 << earlier;
    QTest::newRow("cut inside a line, beside a folder of that name")
            << cutInsideALine << int(FolderInTheWay) << QByteArray() << false << false << 2.5 << cutNote;
}

// A run that ended during a save (killed, or the power gone) leaves the second name of the
// previous store: the next start puts it back where the store was cut short, with one warning,
// and removes it otherwise. Whatever has that name and is no store of this program stays.
void TestSettingsSave::interruptedSaveIsTakenBack()
{
    QFETCH(QByteArray, store);
    QFETCH(int, leftOver);
    QFETCH(QByteArray, previous);
    QFETCH(bool, fixed);
    QFETCH(bool, takenBack);
    QFETCH(double, zoom);
    QFETCH(QString, note);
    const QString storeFile = m_environment->settingsFile();
    const QString kept = storeFile + QStringLiteral(".previous");
    QVERIFY(putStore(NoStore));
    QVERIFY(store.isNull() || writeFile(storeFile, store));
    switch (LeftOver(leftOver)) {
    case Copy:
        QVERIFY(writeFile(kept, previous));
        break;
    case SecondName:
        QVERIFY(::link(QFile::encodeName(storeFile).constData(), QFile::encodeName(kept).constData()) == 0);
        break;
    case FolderInTheWay:
        QVERIFY(putInTheWay(InTheWay::Folder, kept));
        break;
    case LinkInTheWay:
        QVERIFY(putInTheWay(InTheWay::DanglingLink, kept));
        break;
    }
    QProcess *helper = startHelper(QStringLiteral("zoom"), fixed ? failedMoveVariables(kept, EPERM)
                                                                 : QProcessEnvironment());
    QVERIFY(saved(helper, QStringLiteral("zoom")));
    QVERIFY(ended(helper));

    const QSettings stored(storeFile, QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("fontZoomFactor")).toDouble(), zoom);
    QCOMPARE(stored.value(QStringLiteral("mainWindow/note")).toString(), note);
    const QByteArray errors = readFile(errorFile());
    QVERIFY2(linesWith(errors, {storeFile}) == (takenBack || fixed ? 1 : 0), errors.constData());
    if (takenBack)
        QCOMPARE(linesWith(errors, {storeFile, kept + QStringLiteral(" back in its place")}), 1);
    if (fixed)
        QCOMPARE(linesWith(errors, {storeFile, kept, QStringLiteral("Operation not permitted")}), 1);
    QStringList beside(QStringLiteral("Quvra.conf"));
    if (leftOver == FolderInTheWay || leftOver == LinkInTheWay || fixed)
        beside.append(QFileInfo(kept).fileName());
    QCOMPARE(entriesOf(storeFolder()), beside);
    if (fixed)
        QCOMPARE(readFile(kept), previous);
    else if (leftOver == FolderInTheWay)
        QVERIFY(isStillInTheWay(InTheWay::Folder, kept));
    else if (leftOver == LinkInTheWay)
        QVERIFY(isStillInTheWay(InTheWay::DanglingLink, kept));
}

void TestSettingsSave::unmakeableStoreFolderIsNamed_data()
{
    QTest::addColumn<int>("block");
    // The reason that the warning gives, after the folder that cannot be made where it names one.
    QTest::addColumn<QString>("reason");

    QTest::newRow("a file with the folder's name") << int(FileAsFolder) << QStringLiteral("File exists");
    QTest::newRow("a file with the name of the folder above") << int(FileAsFolderAbove)
                                                              << QStringLiteral("Not a directory");
    QTest::newRow("a folder above that cannot be written") << int(FolderAboveReadOnly)
                                                           << QStringLiteral("Permission denied");
    // The toolkit makes no folder at a link's end, and nor does finding the reason.
    QTest::newRow("a link into a folder that is not there") << int(LinkIntoNoFolder)
                                                            << QStringLiteral("No such file or directory");
}

// A store whose folder cannot be made, or is not there where the toolkit makes none: the warning
// names that folder, where it cannot be made, and the system's reason, and nothing is made.
void TestSettingsSave::unmakeableStoreFolderIsNamed()
{
    QFETCH(int, block);
    QFETCH(QString, reason);
    if (block == FolderAboveReadOnly && ::geteuid() == 0)
        QSKIP("root writes into a folder without write permission");
    const QString config = m_environment->configDir();
    QDir(config).removeRecursively();
    QDir(elsewhere()).removeRecursively();
    const auto putBack = qScopeGuard([&config] {
        QFile::remove(config);
        QDir().mkpath(config);
        QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    const QString store = m_environment->settingsFile();
    switch (StoreFolderBlock(block)) {
    case FileAsFolder:
        QVERIFY(QDir().mkpath(config) && writeFile(storeFolder(), "not a folder\n"));
        break;
    case FileAsFolderAbove:
        QVERIFY(writeFile(config, "not a folder\n"));
        break;
    case FolderAboveReadOnly:
        QVERIFY(QDir().mkpath(config) && QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        break;
    case LinkIntoNoFolder:
        QVERIFY(QDir().mkpath(storeFolder()) && QFile::link(linkTarget(), store));
        break;
    }

    QProcess *helper = startHelper(QStringLiteral("close"));
    QVERIFY(saved(helper, QStringLiteral("close")));
    QVERIFY(ended(helper));
    const QString said = block == LinkIntoNoFolder
            ? QStringLiteral("(%1)").arg(reason)
            : QStringLiteral("(the folder %1 cannot be made: %2)").arg(storeFolder(), reason);
    const QByteArray errors = readFile(errorFile());
    QVERIFY2(linesWith(errors, {store, said, QStringLiteral("no store was made")}) == 1, errors.constData());
    QVERIFY(!QFileInfo::exists(store));
    QCOMPARE(QFileInfo(store).isSymLink(), block == LinkIntoNoFolder);
    QCOMPARE(QFileInfo(storeFolder()).isDir(), block == LinkIntoNoFolder);
    QVERIFY(!QFileInfo::exists(elsewhere()));
}

int main(int argc, char **argv)
{
    TestEnvironment environment;
    QCoreApplication application(argc, argv);
    TestSettingsSave test(&environment);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingssave.moc"
