#ifndef CCONTROLCHARACTERFILTER_H
#define CCONTROLCHARACTERFILTER_H

#include <QValidator>

// Keeps the control characters out of a line edit whose text goes into a sign command, where a TAB
// would move the prices after it onto other lines and an ETX or CR would end the frame. It drops
// them from whatever reaches the edit, typed, pasted, dropped or set, and keeps every other
// character: a pasted spreadsheet cell loses its line break and keeps its digits. The edit then
// shows exactly the text that goes out.
class CControlCharacterFilter : public QValidator
{
    Q_OBJECT

public:
    explicit CControlCharacterFilter(QObject *parent = nullptr);
    ~CControlCharacterFilter() override;

    // Always Acceptable: the line edit takes the text as changed here.
    State validate(QString &input, int &pos) const override;
};

#endif // CCONTROLCHARACTERFILTER_H
