/*
 * Both public setters look items up through findValue and then select the match; only
 * addCurrentData appends an item when the lookup fails.
 */
#include "CComboBox.h"

CComboBox::CComboBox(QWidget *parent)
    : QComboBox(parent)
{
}

CComboBox::~CComboBox() = default;

QVariant CComboBox::currentData() const
{
    return QComboBox::currentData(Qt::UserRole);
}

int CComboBox::addCurrentData(const QVariant &data, int role)
{
    int index = findValue(data, role);
    if (index < 0) {
        // The count before appending is the new item's index: with three items, the value lands at
        // index 3.
        index = count();
        addItem(QString());
        setItemData(index, data, role);
    }
    setCurrentIndex(index);
    return index;
}

int CComboBox::setCurrentData(const QVariant &data, int role)
{
    const int index = findValue(data, role);
    if (index >= 0)
        setCurrentIndex(index);
    return index;
}

int CComboBox::findValue(const QVariant &data, int role) const
{
    // Among duplicate values, the lowest index is returned.
    return findData(data, role, Qt::MatchExactly | Qt::MatchCaseSensitive);
}
