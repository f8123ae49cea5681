#include "COmnarApplication.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocalSocket>
#include <QProcess>
#include <QResource>
#include <QTest>

namespace {

const int processTimeoutMs = 20000;

// Ends the process when the test returns early.
class ProgramRun
{
public:
    ProgramRun() { m_process.setProgram(QStringLiteral(QUVRA_PROGRAM)); }
    ~ProgramRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(processTimeoutMs);
        }
    }

    QProcess *operator->() { return &m_process; }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

} // namespace

class TestQuvraProgram : public QObject
{
    Q_OBJECT

public:
    explicit TestQuvraProgram(TestEnvironment *environment) : m_environment(environment) {}

private slots:
    void windowIconIsCompiledIn();
    void programFileIconIsTheSamePicture();
    void secondStartLeavesTheFirstRunning();

private:
    TestEnvironment *m_environment;
};

void TestQuvraProgram::windowIconIsCompiledIn()
{
    const QResource resource(QStringLiteral(":/icons/panel.png"));
    QVERIFY(resource.isValid());
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);

    QFile file(resource.fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray png = file.readAll();
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    // The header chunk: bit depth 8 and colour type 6, red, green, blue and alpha.
    QCOMPARE(int(png.at(24)), 8);
    QCOMPARE(int(png.at(25)), 6);

    const QImage image = QImage::fromData(png, "PNG");
    QCOMPARE(image.size(), QSize(48, 48));
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(24, 24)), 255);
}

void TestQuvraProgram::programFileIconIsTheSamePicture()
{
    const QImage window(QStringLiteral(":/icons/panel.png"));
    const QImage programFile(QStringLiteral(QUVRA_SOURCE_DIR "/resources/icons/panel.ico"), "ICO");
    QVERIFY(!programFile.isNull());
    QCOMPARE(programFile.size(), QSize(48, 48));
    // The icon reader premultiplies the alpha; compare both that way, so that rounding agrees.
    QCOMPARE(programFile.convertToFormat(QImage::Format_ARGB32_Premultiplied),
             window.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void TestQuvraProgram::secondStartLeavesTheFirstRunning()
{
    // Both runs inherit this test's own TMPDIR and XDG_CONFIG_HOME, so they meet each other only.
    const QString server = m_environment->tempDir() + QLatin1Char('/') + userName() + QStringLiteral("-Quvra");
    QVERIFY(!QFileInfo::exists(server));

    ProgramRun first;
    first->start();
    QVERIFY(first->waitForStarted(processTimeoutMs));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(server) || first->state() == QProcess::NotRunning, processTimeoutMs);
    QCOMPARE(first->state(), QProcess::Running);

    ProgramRun second;
    second->start();
    QVERIFY(second->waitForFinished(processTimeoutMs));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);

    // The second made no window, so nothing closed and nothing reached the store.
    QVERIFY(!QFileInfo::exists(m_environment->settingsFile()));
    QCOMPARE(first->state(), QProcess::Running);
    QLocalSocket probe;
    probe.connectToServer(server);
    QVERIFY(probe.waitForConnected(processTimeoutMs));

    first->terminate();
    QVERIFY(first->waitForFinished(processTimeoutMs));
}

int main(int argc, char **argv)
{
    TestEnvironment environment;
    QCoreApplication::setApplicationName(QStringLiteral("Quvra"));
    QGuiApplication application(argc, argv);
    TestQuvraProgram test(&environment);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quvraprogram.moc"
