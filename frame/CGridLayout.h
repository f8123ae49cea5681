#ifndef CGRIDLAYOUT_H
#define CGRIDLAYOUT_H

#include <QGridLayout>

// A two-column grid of form rows: a caption in column 0 and its field in column 1. Each row
// goes below the rows present, whatever else has been put into the grid.
class CGridLayout : public QGridLayout
{
    Q_OBJECT
    Q_PROPERTY(Qt::Alignment formAlignment READ formAlignment WRITE setFormAlignment)
    Q_PROPERTY(Qt::Alignment labelAlignment READ labelAlignment WRITE setLabelAlignment)

public:
    explicit CGridLayout(QWidget *parent = nullptr);
    ~CGridLayout() override;

    // The alignments apply to rows added afterwards.
    Qt::Alignment formAlignment() const;
    void setFormAlignment(Qt::Alignment alignment);
    Qt::Alignment labelAlignment() const;
    void setLabelAlignment(Qt::Alignment alignment);

    // Either widget may be null; no buddy is set and no tool tip copied.
    void addRow(QWidget *label, QWidget *field);
    // A caption label with field as its buddy and a copy of field's tool tip at this moment.
    void addRow(const QString &text, QWidget *field);

private:
    Qt::Alignment m_formAlignment;
    Qt::Alignment m_labelAlignment;
};

#endif
