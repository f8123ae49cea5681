#ifndef CCOMBOBOX_H
#define CCOMBOBOX_H

#include <QComboBox>

// A combo box read and written by the value (item data) of its items rather than by row.
class CComboBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QVariant currentData READ currentData WRITE setCurrentData)

public:
    explicit CComboBox(QWidget *parent = nullptr);
    ~CComboBox() override;

    // The current item's value under Qt::UserRole; invalid when no item is current.
    QVariant currentData() const;

public slots:
    // Makes the first item with the value current, appending an item with an empty text when
    // none has it; returns its index.
    int addCurrentData(const QVariant &data, int role = Qt::UserRole);
    // Makes the first item with the value current and returns its index; -1, and the current
    // item unchanged, when none has it.
    int setCurrentData(const QVariant &data, int role = Qt::UserRole);

private:
    int findValue(const QVariant &data, int role) const;
};

#endif
