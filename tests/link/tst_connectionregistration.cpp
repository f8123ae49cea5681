// Reads stored connection values in a program that links the link library but refers to nothing
// of the connection value's own code, not even after reading: the value can only load when the
// library's registration ran before main by itself. This file must not include CConnectionInfo.h.
#include "TestEnvironment.h"

#include <QDataStream>
#include <QFile>
#include <QMetaType>
#include <QProcess>
#include <QSettings>
#include <QTest>

class tst_ConnectionRegistration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void storedValueLoads_data();
    void storedValueLoads();

private:
    TestEnvironment m_environment;
};

void tst_ConnectionRegistration::initTestCase()
{
    QProcess writer;
    writer.start(QStringLiteral(CONNECTIONINFO_WRITER), QStringList());
    QVERIFY2(writer.waitForFinished(10000), qPrintable(writer.errorString()));
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(writer.exitCode(), 0);

    QFile file(m_environment.settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("\nconnectionInfo=@Variant("));
}

void tst_ConnectionRegistration::storedValueLoads_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("storedForm");

    QTest::newRow("serial COM4 with an ipv4 host") << QStringLiteral("mainWindow/connectionInfo")
            << QByteArray("00000001" "000000ff" "00000008" "0043004f004d0034" "00002580" "00" "c0a800de" "000001f4");
    QTest::newRow("default value") << QStringLiteral("mainWindow/defaultConnectionInfo")
            << QByteArray("00000000" "00000000" "ffffffff" "00000000" "ff" "00000000");
}

void tst_ConnectionRegistration::storedValueLoads()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, storedForm);

    const QVariant value = QSettings(QStringLiteral("Omnar"), QStringLiteral("Quvra")).value(key);
    QVERIFY2(value.isValid(), "the stored value did not load");
    QCOMPARE(value.typeName(), "CConnectionInfo");
    QCOMPARE(value.userType(), QMetaType::type("CConnectionInfo"));

    // Written back through the registered stream operator, the loaded value gives the stored bytes.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    QVERIFY(QMetaType::save(out, value.userType(), value.constData()));
    QCOMPARE(bytes.toHex(), storedForm);
}

QTEST_GUILESS_MAIN(tst_ConnectionRegistration)
#include "tst_connectionregistration.moc"
