/*
 * Checks how CComboBox finds items by the value they carry under a role. setCurrentData only moves
 * the current index to the first match, and addCurrentData appends an item when nothing matches.
 * The currentData property and both methods called by name through the meta-object follow the same
 * rules. Every slot starts from the four items of init, so each expected index points into that
 * list.
 */
#include "CComboBox.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestComboBox : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void emptyComboBox();
    void setCurrentData_data();
    void setCurrentData();
    void addCurrentDataAppendsOnce();
    void addCurrentDataUnderRole();
    void currentDataProperty();
    void slotsThroughMetaObject_data();
    void slotsThroughMetaObject();

private:
    std::unique_ptr<CComboBox> m_combo;
};

// Items: "ten" 10, "twenty" 20, "again" 20, "text" "Abc"; the first is current.
void TestComboBox::init()
{
    m_combo = std::make_unique<CComboBox>();
    m_combo->addItem(QStringLiteral("ten"), 10);
    m_combo->addItem(QStringLiteral("twenty"), 20);
    m_combo->addItem(QStringLiteral("again"), 20);
    m_combo->addItem(QStringLiteral("text"), QStringLiteral("Abc"));
    QCOMPARE(m_combo->currentIndex(), 0);
}

// With no items there is no current data, and a request finds nothing, returns -1 and leaves the
// index at -1.
void TestComboBox::emptyComboBox()
{
    CComboBox combo;
    QVERIFY(!combo.currentData().isValid());
    QVERIFY(!combo.property("currentData").isValid());
    QCOMPARE(combo.setCurrentData(1), -1);
    QCOMPARE(combo.currentIndex(), -1);
}

void TestComboBox::setCurrentData_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("expected");

    const int user = Qt::UserRole;
    // The first match wins: 20 is carried by "twenty" and "again", and the result is 1, not 2.
    QTest::newRow("found") << QVariant(20) << user << 1;
    QTest::newRow("current one") << QVariant(10) << user << 0;
    QTest::newRow("text value") << QVariant(QStringLiteral("Abc")) << user << 3;
    // Text values match case-sensitively, so "abc" misses the item that carries "Abc".
    QTest::newRow("other case") << QVariant(QStringLiteral("abc")) << user << -1;
    QTest::newRow("not carried") << QVariant(99) << user << -1;
    QTest::newRow("invalid") << QVariant() << user << -1;
    // Under the display role the item texts are searched, so "again" finds its own item, and 20
    // finds nothing because no text equals it.
    QTest::newRow("display role") << QVariant(QStringLiteral("again")) << int(Qt::DisplayRole) << 2;
    QTest::newRow("value under another role") << QVariant(20) << int(Qt::DisplayRole) << -1;
}

void TestComboBox::setCurrentData()
{
    QFETCH(QVariant, value);
    QFETCH(int, role);
    QFETCH(int, expected);
    QSignalSpy changed(m_combo.get(), SIGNAL(currentIndexChanged(int)));

    QCOMPARE(m_combo->setCurrentData(value, role), expected);

    // A miss returns -1 and leaves the index at init's 0. Because 0 is already current, the signal
    // fires only for a hit above 0: "found" emits once, "current one" not at all. No row appends
    // an item.
    QCOMPARE(m_combo->currentIndex(), expected < 0 ? 0 : expected);
    QCOMPARE(changed.count(), expected > 0 ? 1 : 0);
    QCOMPARE(m_combo->count(), 4);
}

void TestComboBox::addCurrentDataAppendsOnce()
{
    // No item carries 30, so it is appended as item 4, with no text and no icon, and made current.
    const int index = m_combo->addCurrentData(30);
    QCOMPARE(index, 4);
    QCOMPARE(m_combo->count(), 5);
    QCOMPARE(m_combo->currentIndex(), 4);
    QCOMPARE(m_combo->itemText(4), QString());
    QVERIFY(m_combo->itemIcon(4).isNull());
    QCOMPARE(m_combo->currentData(), QVariant(30));

    // Moving away first shows that the second call selects the item it appended before instead of
    // appending again.
    m_combo->setCurrentIndex(0);
    QCOMPARE(m_combo->addCurrentData(30), 4);
    QCOMPARE(m_combo->count(), 5);
    QCOMPARE(m_combo->currentIndex(), 4);

    // A value that init added selects its first item, 1, and the count stays 5.
    QCOMPARE(m_combo->addCurrentData(20), 1);
    QCOMPARE(m_combo->count(), 5);
    QCOMPARE(m_combo->currentIndex(), 1);
}

void TestComboBox::addCurrentDataUnderRole()
{
    // The appended item carries the value under the given role only, so currentData, which reads
    // the role addItem stores its data under, stays invalid.
    QCOMPARE(m_combo->addCurrentData(QStringLiteral("tip"), Qt::ToolTipRole), 4);
    QCOMPARE(m_combo->itemData(4, Qt::ToolTipRole), QVariant(QStringLiteral("tip")));
    QVERIFY(!m_combo->itemData(4, Qt::UserRole).isValid());
    QCOMPARE(m_combo->itemText(4), QString());
    QVERIFY(!m_combo->currentData().isValid());
}

void TestComboBox::currentDataProperty()
{
    // The property is writable, and writing 20 selects the first item that carries it.
    QVERIFY(m_combo->setProperty("currentData", 20));
    QCOMPARE(m_combo->currentIndex(), 1);
    QCOMPARE(m_combo->property("currentData"), QVariant(20));

    // An invalid or absent value keeps the current item instead of clearing it.
    m_combo->setProperty("currentData", QVariant());
    QCOMPARE(m_combo->currentIndex(), 1);
    m_combo->setProperty("currentData", 99);
    QCOMPARE(m_combo->currentIndex(), 1);
}

void TestComboBox::slotsThroughMetaObject_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<bool>("withRole");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("expected");

    QTest::newRow("setCurrentData") << QByteArrayLiteral("setCurrentData") << false << QVariant(20) << 1;
    QTest::newRow("setCurrentData with role") << QByteArrayLiteral("setCurrentData") << true
                                              << QVariant(QStringLiteral("text")) << 3;
    QTest::newRow("addCurrentData") << QByteArrayLiteral("addCurrentData") << false << QVariant(40) << 4;
    QTest::newRow("addCurrentData with role") << QByteArrayLiteral("addCurrentData") << true
                                              << QVariant(QStringLiteral("new")) << 4;
}

void TestComboBox::slotsThroughMetaObject()
{
    QFETCH(QByteArray, slot);
    QFETCH(bool, withRole);
    QFETCH(QVariant, value);
    QFETCH(int, expected);
    // -2 is neither an index nor -1, so a call that never wrote its return value fails the
    // comparison.
    int index = -2;

    const bool invoked = withRole
            ? QMetaObject::invokeMethod(m_combo.get(), slot.constData(), Q_RETURN_ARG(int, index),
                                        Q_ARG(QVariant, value), Q_ARG(int, Qt::DisplayRole))
            : QMetaObject::invokeMethod(m_combo.get(), slot.constData(), Q_RETURN_ARG(int, index),
                                        Q_ARG(QVariant, value));

    QVERIFY(invoked);
    QCOMPARE(index, expected);
    // Each row ends with the found or appended item current: "text" under the display role finds
    // item 3, and 40 or "new" is appended at 4.
    QCOMPARE(m_combo->currentIndex(), expected);
}

QTEST_MAIN(TestComboBox)

#include "tst_combobox.moc"
