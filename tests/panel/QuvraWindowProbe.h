/*
 * Finds a control window's widgets again on each call by walking its widget tree, so every answer
 * reflects the window as it is at that moment. Pages are the subwindows of the window's MDI area
 * in creation order, groups are found by title anywhere in the window, and the widgets inside a
 * group are picked by their position among the group's direct children. The probe holds only the
 * window pointer and keeps no other state. The window must outlive every call.
 */
#ifndef QUVRAWINDOWPROBE_H
#define QUVRAWINDOWPROBE_H

#include "CComboBox.h"
#include "CQuvraWindow.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMetaProperty>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStringList>
#include <QVariantMap>

// Finds the widgets of a control window the way an operator sees them: by the page, the group
// and the order on screen, never through the window's members.
class QuvraWindowProbe
{
public:
    // Only the pointer is kept; the probe neither owns nor watches the window.
    explicit QuvraWindowProbe(CQuvraWindow *window) : m_window(window) {}

    QList<QMdiSubWindow *> pages() const
    {
        // Creation order keeps the indices stable, so valuesGroup() can take the first page as the
        // values page whichever page is active.
        return m_window->findChild<QMdiArea *>()->subWindowList(QMdiArea::CreationOrder);
    }

    QStringList pageTitles() const
    {
        QStringList titles;
        for (const QMdiSubWindow *page : pages())
            titles << page->widget()->windowTitle();
        return titles;
    }

    // Returns the first page with that title; null when none has it, which activate() then
    // ignores.
    QMdiSubWindow *page(const QString &title) const
    {
        for (QMdiSubWindow *page : pages()) {
            if (page->widget()->windowTitle() == title)
                return page;
        }
        return nullptr;
    }

    QString activePageTitle() const
    {
        const QMdiSubWindow *active = m_window->findChild<QMdiArea *>()->activeSubWindow();
        // Empty text when no subwindow is active.
        return active ? active->widget()->windowTitle() : QString();
    }

    // Activates the page as a click on its tab does.
    void activate(const QString &title) const
    {
        if (QMdiSubWindow *titled = page(title))
            m_window->findChild<QMdiArea *>()->setActiveSubWindow(titled);
    }

    QGroupBox *group(const QString &title) const
    {
        // The search is recursive over all pages, so a title is matched wherever it sits; with
        // duplicate titles the first child found wins.
        const QList<QGroupBox *> groups = m_window->findChildren<QGroupBox *>();
        for (QGroupBox *group : groups) {
            if (group->title() == title)
                return group;
        }
        return nullptr;
    }

    // The group of the price rows, whatever its title is at the moment.
    QGroupBox *valuesGroup() const { return pages().first()->widget()->findChild<QGroupBox *>(); }

    template<typename Widget>
    QList<Widget *> in(QGroupBox *group) const
    {
        // Only direct children count, so widgets inside a nested container of the group are not
        // listed. A null group gives an empty list, and the value(n) calls below then return null
        // instead of failing.
        return group ? group->findChildren<Widget *>(QString(), Qt::FindDirectChildrenOnly) : QList<Widget *>();
    }

    // The order of creation carries the meaning: the first eight labels are the price captions and
    // the ninth, index 8, is the temperature caption.
    QList<QLabel *> priceLabels() const { return in<QLabel>(valuesGroup()).mid(0, 8); }
    QList<QLineEdit *> priceEdits() const { return in<QLineEdit>(valuesGroup()); }
    QLabel *temperatureLabel() const { return in<QLabel>(valuesGroup()).value(8); }
    QSpinBox *temperatureSpin() const { return in<QSpinBox>(valuesGroup()).value(0); }

    // Within this group, the check boxes, combo boxes and spin boxes are told apart by index: date
    // and time are check boxes 0 and 1, mode and effect are combos 0 and 1, and level, period and
    // speed are spin boxes 0, 1 and 2.
    QCheckBox *dateCheck() const { return in<QCheckBox>(group(QStringLiteral("Режим работы кувры"))).value(0); }
    QCheckBox *timeCheck() const { return in<QCheckBox>(group(QStringLiteral("Режим работы кувры"))).value(1); }
    CComboBox *modeCombo() const { return in<CComboBox>(group(QStringLiteral("Режим работы кувры"))).value(0); }
    CComboBox *effectCombo() const { return in<CComboBox>(group(QStringLiteral("Режим работы кувры"))).value(1); }
    QSpinBox *levelSpin() const { return in<QSpinBox>(group(QStringLiteral("Режим работы кувры"))).value(0); }
    QSpinBox *periodSpin() const { return in<QSpinBox>(group(QStringLiteral("Режим работы кувры"))).value(1); }
    QSpinBox *speedSpin() const { return in<QSpinBox>(group(QStringLiteral("Режим работы кувры"))).value(2); }
    QSpinBox *blinkSpin() const { return in<QSpinBox>(group(QStringLiteral("Мигание"))).value(0); }

    QLabel *connectionLabel() const { return in<QLabel>(group(QStringLiteral("Подключение"))).value(0); }
    QLineEdit *serialEdit() const { return in<QLineEdit>(group(QStringLiteral("Настройка табло"))).value(0); }
    CComboBox *functionCombo() const { return in<CComboBox>(group(QStringLiteral("Настройка табло"))).value(0); }

    QLineEdit *titleEdit() const { return in<QLineEdit>(group(QStringLiteral("Настройка функций"))).value(0); }
    QList<CComboBox *> iconCombos() const { return in<CComboBox>(group(QStringLiteral("Настройка функций"))); }
    // mid(1) drops the title edit, which is the group's first line edit.
    QList<QLineEdit *> nameEdits() const { return in<QLineEdit>(group(QStringLiteral("Настройка функций"))).mid(1); }

    // The field that the operator finds by its caption: the check box that bears the text, or the
    // widget in the grid beside the label with the text (in the column under the header label,
    // where one is named).
    QWidget *fieldByCaption(const QString &groupTitle, const QString &caption, const QString &header = QString()) const
    {
        QGroupBox *box = group(groupTitle);
        // Only a grid layout gives positions; any other layout yields null.
        const auto *grid = box ? qobject_cast<QGridLayout *>(box->layout()) : nullptr;
        if (!grid)
            return nullptr;
        const QList<QCheckBox *> checks = in<QCheckBox>(box);
        // A check box with the caption wins before any label is considered.
        for (QCheckBox *check : checks) {
            if (check->text() == caption)
                return check;
        }
        int row = -1;
        int column = -1;
        int headerColumn = -1;
        const QList<QLabel *> labels = in<QLabel>(box);
        for (QLabel *label : labels) {
            // Labels that are in the group but not in its grid are skipped.
            const int index = grid->indexOf(label);
            if (index < 0)
                continue;
            int labelRow = 0;
            int labelColumn = 0;
            int rowSpan = 0;
            int columnSpan = 0;
            grid->getItemPosition(index, &labelRow, &labelColumn, &rowSpan, &columnSpan);
            if (label->text() == caption) {
                row = labelRow;
                // The field sits just past the label's span: a label at column 0 spanning 2
                // columns puts the field at column 2.
                column = labelColumn + columnSpan;
            } else if (!header.isEmpty() && label->text() == header) {
                headerColumn = labelColumn;
            }
        }
        // With a header, the column comes from the header label and the row still from the
        // caption: caption at row 2 and header at column 3 give the item at (2, 3). If either was
        // not found, the result is null.
        if (!header.isEmpty())
            column = headerColumn;
        QLayoutItem *item = row < 0 || column < 0 ? nullptr : grid->itemAtPosition(row, column);
        return item ? item->widget() : nullptr;
    }

    QPushButton *button(const QString &text) const
    {
        // Searches every page and returns the first button with exactly that text.
        const QList<QPushButton *> buttons = m_window->findChildren<QPushButton *>();
        for (QPushButton *button : buttons) {
            if (button->text() == text)
                return button;
        }
        return nullptr;
    }

    // The page that holds the widget.
    QString pageOf(const QWidget *widget) const
    {
        for (const QMdiSubWindow *page : pages()) {
            if (page->widget()->isAncestorOf(widget))
                return page->widget()->windowTitle();
        }
        return QString();
    }

    QStringList itemTexts(const QComboBox *combo) const
    {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    }

    QVariantList itemData(const QComboBox *combo) const
    {
        QVariantList data;
        for (int i = 0; i < combo->count(); ++i)
            data << combo->itemData(i);
        return data;
    }

    // The captions of the price rows, an empty text for each hidden row.
    QStringList shownCaptions() const
    {
        QStringList captions;
        const QList<QLabel *> labels = priceLabels();
        const QList<QLineEdit *> edits = priceEdits();
        for (int i = 0; i < labels.size(); ++i) {
            // isHidden() reads each widget's own hidden flag, so a row on a page not currently
            // shown still counts as shown unless it was hidden itself.
            const bool shown = !labels.at(i)->isHidden() && !edits.at(i)->isHidden();
            captions << (shown ? labels.at(i)->text() : QString());
        }
        return captions;
    }

    bool temperatureShown() const { return !temperatureLabel()->isHidden() && !temperatureSpin()->isHidden(); }

    // Only the temporary message is read; empty when none is showing.
    QString statusText() const { return m_window->statusBar()->currentMessage(); }

    // The connection as the list of its fields: its type has no equality of its own.
    static QVariantList fieldsOf(const CConnectionInfo &info)
    {
        return {info.type(), info.target(), info.serialName(), info.serialRate(), info.hostAddress().toString(),
                info.hostPort()};
    }

    // The stored properties of the window by name, read as the settings read them.
    QVariantMap storedProperties() const
    {
        QVariantMap values;
        const QMetaObject *metaObject = m_window->metaObject();
        // Starting at propertyOffset() limits the map to properties declared by the window's own
        // class, leaving out those of QMainWindow and its bases.
        for (int i = metaObject->propertyOffset(); i < metaObject->propertyCount(); ++i) {
            const QMetaProperty property = metaObject->property(i);
            QVariant value = property.read(m_window);
            // Turned into a field list so that whole maps can be compared with ==.
            if (value.userType() == qMetaTypeId<CConnectionInfo>())
                value = fieldsOf(value.value<CConnectionInfo>());
            values.insert(QString::fromLatin1(property.name()), value);
        }
        return values;
    }

private:
    CQuvraWindow *m_window;
};

#endif // QUVRAWINDOWPROBE_H
