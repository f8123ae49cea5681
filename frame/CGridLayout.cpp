#include "CGridLayout.h"

#include <QLabel>

CGridLayout::CGridLayout(QWidget *parent)
    : QGridLayout(parent)
    , m_formAlignment()
    , m_labelAlignment(Qt::AlignLeft | Qt::AlignTop)
{
}

CGridLayout::~CGridLayout() = default;

Qt::Alignment CGridLayout::formAlignment() const
{
    return m_formAlignment;
}

void CGridLayout::setFormAlignment(Qt::Alignment alignment)
{
    m_formAlignment = alignment;
}

Qt::Alignment CGridLayout::labelAlignment() const
{
    return m_labelAlignment;
}

void CGridLayout::setLabelAlignment(Qt::Alignment alignment)
{
    m_labelAlignment = alignment;
}

void CGridLayout::addRow(QWidget *label, QWidget *field)
{
    // An empty grid reports one row already; the first form row belongs in row 0.
    const int row = count() == 0 ? 0 : rowCount();
    if (label)
        addWidget(label, row, 0, m_labelAlignment);
    if (field)
        addWidget(field, row, 1, m_formAlignment);
}

void CGridLayout::addRow(const QString &text, QWidget *field)
{
    // The layout owns the label once it is added.
    auto *label = new QLabel(text);
    label->setBuddy(field);
    if (field)
        label->setToolTip(field->toolTip());
    addRow(label, field);
}
