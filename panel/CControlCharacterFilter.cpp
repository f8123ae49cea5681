/*
 * Removes control characters from whatever text reaches the edit and always accepts the result;
 * the text before and after the cursor is filtered separately. For example, "ab\tc" with the
 * cursor at 3 becomes "abc" with the cursor at 2.
 */
#include "CControlCharacterFilter.h"

#include "CQuvraCommand.h"

CControlCharacterFilter::CControlCharacterFilter(QObject *parent)
    : QValidator(parent)
{
}

CControlCharacterFilter::~CControlCharacterFilter() = default;

QValidator::State CControlCharacterFilter::validate(QString &input, int &pos) const
{
    // The cursor stays behind the last character it was behind.
    const QString before = CQuvraCommand::withoutControlCharacters(input.left(pos));
    input = before + CQuvraCommand::withoutControlCharacters(input.mid(pos));
    pos = before.size();
    return Acceptable;
}
