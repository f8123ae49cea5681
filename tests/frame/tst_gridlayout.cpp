/*
 * Exercises CGridLayout's addRow, which appends a label-and-field row below the last occupied grid
 * row. A caption string becomes a QLabel that takes the field as buddy and copies its tooltip.
 * Labels and fields get the alignments current at the time of the call. init gives each test a
 * fresh form owning a fresh layout, and cleanup deletes the form and with it every widget placed
 * in it.
 */
#include "CGridLayout.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

class TestGridLayout : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void construction();
    void rowsFollowEachOther();
    void rowGoesBelowWidgetsPlacedElsewhere();
    void nullWidgets();
    void captionRow();
    void toolTipCopiedOnce();
    void alignmentsApplyToLaterRows();

private:
    QWidget *itemAt(int row, int column) const;
    Qt::Alignment alignmentAt(int row, int column) const;

    std::unique_ptr<QWidget> m_form;
    CGridLayout *m_layout = nullptr;
};

// Returns the widget in a cell, or null when the cell is empty or holds a non-widget item.
QWidget *TestGridLayout::itemAt(int row, int column) const
{
    QLayoutItem *item = m_layout->itemAtPosition(row, column);
    return item ? item->widget() : nullptr;
}

Qt::Alignment TestGridLayout::alignmentAt(int row, int column) const
{
    QLayoutItem *item = m_layout->itemAtPosition(row, column);
    return item ? item->alignment() : Qt::Alignment();
}

void TestGridLayout::init()
{
    m_form = std::make_unique<QWidget>();
    // Passing the form as parent installs the layout on it, so the form owns the layout.
    m_layout = new CGridLayout(m_form.get());
}

void TestGridLayout::cleanup()
{
    // Deleting the form deletes the layout and every added widget; m_layout dangles until the next
    // init.
    m_form.reset();
}

void TestGridLayout::construction()
{
    QCOMPARE(m_form->layout(), m_layout);
    QCOMPARE(m_layout->formAlignment(), Qt::Alignment());
    QCOMPARE(m_layout->labelAlignment(), Qt::AlignLeft | Qt::AlignTop);
    QCOMPARE(Qt::Alignment(m_layout->property("labelAlignment").toInt()), Qt::AlignLeft | Qt::AlignTop);
}

void TestGridLayout::rowsFollowEachOther()
{
    auto *firstLabel = new QLabel(QStringLiteral("first"));
    auto *firstField = new QLineEdit;
    auto *secondField = new QLineEdit;
    m_layout->addRow(firstLabel, firstField);
    m_layout->addRow(QStringLiteral("second"), secondField);

    QCOMPARE(itemAt(0, 0), firstLabel);
    QCOMPARE(itemAt(0, 1), firstField);
    QCOMPARE(itemAt(1, 1), secondField);
    // Labels get the default label alignment; fields get the form alignment, which is empty by
    // default.
    QCOMPARE(alignmentAt(0, 0), Qt::AlignLeft | Qt::AlignTop);
    QCOMPARE(alignmentAt(0, 1), Qt::Alignment());
    QCOMPARE(firstLabel->parentWidget(), m_form.get());
    QCOMPARE(firstField->parentWidget(), m_form.get());
    // A label passed as a widget gets no buddy; only a caption string produces one.
    QCOMPARE(firstLabel->buddy(), nullptr);
}

void TestGridLayout::rowGoesBelowWidgetsPlacedElsewhere()
{
    m_layout->addRow(new QLabel, new QLineEdit);
    auto *placed = new QLabel;
    m_layout->addWidget(placed, 4, 2);
    auto *field = new QLineEdit;

    // The widget at row 4 makes the next row 5, even though rows 1 to 3 are empty.
    m_layout->addRow(QStringLiteral("after"), field);

    QCOMPARE(itemAt(5, 1), field);
    QCOMPARE(qobject_cast<QLabel *>(itemAt(5, 0))->text(), QStringLiteral("after"));
}

void TestGridLayout::nullWidgets()
{
    m_layout->addRow(nullptr, nullptr);
    auto *button = new QPushButton;
    // A row with both sides null takes no row, so the button still lands in row 0.
    m_layout->addRow(nullptr, button);
    QCOMPARE(itemAt(0, 1), button);
    QCOMPARE(m_layout->itemAtPosition(0, 0), nullptr);

    auto *lone = new QLabel;
    m_layout->addRow(lone, nullptr);
    QCOMPARE(itemAt(1, 0), lone);
    QCOMPARE(m_layout->itemAtPosition(1, 1), nullptr);
    // Null sides add no placeholder items: only the button and the label are counted.
    QCOMPARE(m_layout->count(), 2);
}

void TestGridLayout::captionRow()
{
    auto *field = new QLineEdit;
    field->setToolTip(QStringLiteral("Цена топлива"));

    m_layout->addRow(QStringLiteral("&Цена:"), field);

    auto *label = qobject_cast<QLabel *>(itemAt(0, 0));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("&Цена:"));
    QCOMPARE(label->buddy(), field);
    QCOMPARE(label->toolTip(), QStringLiteral("Цена топлива"));
    QCOMPARE(label->parentWidget(), m_form.get());
    QVERIFY(!label->isWindow());
    QCOMPARE(itemAt(0, 1), field);
}

void TestGridLayout::toolTipCopiedOnce()
{
    auto *plain = new QLineEdit;
    m_layout->addRow(QStringLiteral("plain"), plain);
    // The tooltip is copied once, when the row is added; later changes to the field do not reach
    // the label.
    plain->setToolTip(QStringLiteral("later"));

    QCOMPARE(qobject_cast<QLabel *>(itemAt(0, 0))->toolTip(), QString());
}

void TestGridLayout::alignmentsApplyToLaterRows()
{
    m_layout->addRow(QStringLiteral("before"), new QLineEdit);
    QVERIFY(m_layout->setProperty("formAlignment", int(Qt::AlignRight)));
    m_layout->setLabelAlignment(Qt::AlignCenter);
    m_layout->addRow(QStringLiteral("after"), new QLineEdit);

    // Rows added before the change keep the alignments they were given.
    QCOMPARE(alignmentAt(0, 0), Qt::AlignLeft | Qt::AlignTop);
    QCOMPARE(alignmentAt(0, 1), Qt::Alignment());
    QCOMPARE(alignmentAt(1, 0), Qt::Alignment(Qt::AlignCenter));
    QCOMPARE(alignmentAt(1, 1), Qt::Alignment(Qt::AlignRight));
}

QTEST_MAIN(TestGridLayout)

#include "tst_gridlayout.moc"
