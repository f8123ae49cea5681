/*
 * Keeps the state a sign would hold after each command and returns one readable line for each
 * command. apply dispatches on the command byte to parsers for prices (G), register writes (L),
 * the clock (C), blinking (M) and panel functions (K), while H only counts batches. A parser that
 * finds data of the wrong length or with the wrong digits returns a "bad" line without touching
 * the state. printable escapes bytes so that each line stays one line.
 */
#include "SignState.h"

#include "PetrolTypes.h"

namespace {

// The value of a run of lower-case hex digits, or -1.
int lowerHex(const QByteArray &digits)
{
    // An empty run gives -1, so a field with no digits never reads as 0; upper-case digits also
    // give -1. Callers pass at most four digits, so the value cannot overflow.
    if (digits.isEmpty())
        return -1;
    int value = 0;
    for (char c : digits) {
        if (c >= '0' && c <= '9')
            value = value * 16 + (c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + (c - 'a' + 10);
        else
            return -1;
    }
    return value;
}

bool allDigits(const QByteArray &text)
{
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

QString bcdText(int value, const QString &unit = QString())
{
    // 0x42 reads as 42, while 0x4a has a nibble above 9 and is shown as hex with a note.
    const int decimal = SignState::fromBcd(value);
    if (decimal < 0)
        return QStringLiteral("0x%1 (not BCD)").arg(value, 2, 16, QLatin1Char('0'));
    return QString::number(decimal) + unit;
}

// The brightness part of the mode byte, named after the program's items for it: fixed at the
// level of its own register, or full or half brightness, always or within hours of the day.
QString brightnessText(int part)
{
    static const struct {
        int part;
        const char *text;
    } parts[] = {
        { 0x80, "fixed level" },           { 0x00, "always maximum" },       { 0x01, "maximum from 9 to 18" },
        { 0x02, "maximum from 8 to 20" }, { 0x03, "maximum from 7 to 22" }, { 0x20, "always half" },
        { 0x21, "half from 9 to 18" },    { 0x22, "half from 8 to 20" },    { 0x23, "half from 7 to 22" },
    };
    for (const auto &entry : parts) {
        if (entry.part == part)
            return QLatin1String(entry.text);
    }
    return QStringLiteral("unknown");
}

QString modeText(int value)
{
    // The two bits that the program's check boxes for the clock panel add to the brightness item.
    const int showDate = 0x04;
    const int showTime = 0x10;
    // Clearing bits 0x04 and 0x10 leaves the brightness part: 0x15 gives brightness 0x01, maximum
    // from 9 to 18, with the date and time both shown.
    const int brightness = value & ~(showDate | showTime);
    return QStringLiteral("0x%1 (brightness 0x%2 %3, date %4, time %5)")
        .arg(value, 2, 16, QLatin1Char('0'))
        .arg(brightness, 2, 16, QLatin1Char('0'))
        .arg(brightnessText(brightness), value & showDate ? QStringLiteral("shown") : QStringLiteral("not shown"),
             value & showTime ? QStringLiteral("shown") : QStringLiteral("not shown"));
}

// A fuel type code with the name the program gives it.
QString fuelTypeText(int code)
{
    if (code == 0)
        return QStringLiteral("0 (no grade)");
    // A code missing from petrolTypeNames gives an empty name and is marked as no such grade.
    const QString name = petrolTypeNames.value(code);
    return QStringLiteral("%1 (%2)").arg(QString::number(code),
                                         name.isEmpty() ? QStringLiteral("no such grade") : name);
}

QString registerText(int reg, int value)
{
    switch (reg) {
    case SignState::BrightnessLevel:
        return QStringLiteral("brightness level = %1%2")
            .arg(value)
            .arg(value == 0xff ? QStringLiteral(" (not fixed)") : QString());
    case SignState::Mode:
        return QStringLiteral("mode = ") + modeText(value);
    case SignState::EffectPeriod:
        return QStringLiteral("effect period = ") + bcdText(value, QStringLiteral(" s"));
    case SignState::Effect:
        return QStringLiteral("effect = %1").arg(value);
    case SignState::EffectDuration:
        return QStringLiteral("effect duration = ") + bcdText(value);
    case SignState::Temperature:
        return QStringLiteral("temperature = ") + bcdText(value);
    default:
        break;
    }
    // Registers not matched above are tried as two blocks of LineCount consecutive numbers,
    // starting at FuelTypeOfLine and at IndexOfLine; lines are shown counting from 1, and an index
    // equal to LineCount is marked hidden.
    const int line = reg - SignState::FuelTypeOfLine;
    if (line >= 0 && line < SignState::LineCount)
        return QStringLiteral("fuel type of line %1 = %2").arg(line + 1).arg(fuelTypeText(value));
    const int indexed = reg - SignState::IndexOfLine;
    if (indexed >= 0 && indexed < SignState::LineCount) {
        return QStringLiteral("index of line %1 = %2%3")
            .arg(indexed + 1)
            .arg(value)
            .arg(value == SignState::LineCount ? QStringLiteral(" (hidden)") : QString());
    }
    return QStringLiteral("register = 0x%1").arg(value, 2, 16, QLatin1Char('0'));
}

QString bad(char command, const QString &what, const QByteArray &data)
{
    return QStringLiteral("%1 bad %2 \"%3\"").arg(QString(QLatin1Char(command)), what, SignState::printable(data));
}

}

SignState::SignState()
    : m_blinkPeriods(LineCount, -1)
{
}

QString SignState::apply(int command, const QByteArray &data)
{
    switch (command) {
    case 'G':
        return applyPrices(data);
    case 'L':
        return applyRegister(data);
    case 'H':
        ++m_batches;
        return QStringLiteral("H end of batch");
    case 'C':
        return applyClock(data);
    case 'M':
        return applyBlinking(data);
    case 'K':
        return applyPanelFunction(data);
    default:
        break;
    }
    return QStringLiteral("%1 unknown command \"%2\"").arg(printable(QByteArray(1, char(command))), printable(data));
}

int SignState::blinkPeriod(int line) const
{
    // A line outside 0 to LineCount-1, a line never set, and a line whose period was not BCD all
    // give -1.
    return m_blinkPeriods.value(line, -1);
}

QString SignState::printable(const QByteArray &data)
{
    QString text;
    text.reserve(data.size());
    // Tab, quote and backslash are escaped, and every other byte outside 0x20 to 0x7e becomes \xNN
    // in lower-case hex. A tab inside a price therefore stays distinct from the separator.
    for (char c : data) {
        const uchar byte = uchar(c);
        if (byte == '\t')
            text += QStringLiteral("\\t");
        else if (byte == '"' || byte == '\\')
            text += QLatin1Char('\\') + QString(QLatin1Char(c));
        else if (byte >= 0x20 && byte < 0x7f)
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return text;
}

int SignState::fromBcd(int value)
{
    const int tens = (value >> 4) & 0x0f;
    const int units = value & 0x0f;
    if (tens > 9 || units > 9)
        return -1;
    return tens * 10 + units;
}

QString SignState::applyPrices(const QByteArray &data)
{
    // The texts are kept even when their count differs from LineCount; the line then notes the
    // mismatch.
    m_prices = data.split('\t');
    QStringList texts;
    for (const QByteArray &price : qAsConst(m_prices))
        texts << printable(price);
    QString line = QStringLiteral("G prices ") + texts.join(QLatin1Char('|'));
    if (m_prices.size() != LineCount)
        line += QStringLiteral(" (%1 texts, not %2)").arg(m_prices.size()).arg(LineCount);
    return line;
}

QString SignState::applyRegister(const QByteArray &data)
{
    // Data must be exactly six lower-case hex digits, four for the register and two for the value:
    // "00100a" writes 10 to register 0x0010.
    const int reg = data.size() == 6 ? lowerHex(data.left(4)) : -1;
    const int value = reg < 0 ? -1 : lowerHex(data.mid(4));
    if (value < 0)
        return bad('L', QStringLiteral("register write"), data);
    m_registers.insert(reg, value);
    return QStringLiteral("L %1 %2").arg(QString::fromLatin1(data.left(4)), registerText(reg, value));
}

QString SignState::applyClock(const QByteArray &data)
{
    // The 14 digits are read as two-digit fields from the end of the format: year at offset 12,
    // month 10, day 8, hour 4, minute 2, second 0, and the weekday at 6. The century is always
    // printed as 20.
    if (data.size() != 14 || !allDigits(data))
        return bad('C', QStringLiteral("clock"), data);
    const auto field = [&data](int position) { return QString::fromLatin1(data.mid(position, 2)); };
    m_clock = QStringLiteral("20%1-%2-%3 %4:%5:%6 weekday %7")
                  .arg(field(12), field(10), field(8), field(4), field(2), field(0))
                  .arg(data.mid(6, 2).toInt());
    return QStringLiteral("C clock ") + m_clock;
}

QString SignState::applyBlinking(const QByteArray &data)
{
    const int period = data.size() == 4 ? lowerHex(data.left(2)) : -1;
    const int line = period < 0 ? -1 : lowerHex(data.mid(2));
    if (line < 0)
        return bad('M', QStringLiteral("blinking"), data);
    const int seconds = fromBcd(period);
    if (line < LineCount)
        m_blinkPeriods[line] = seconds;
    return QStringLiteral("M blink line %1 period %2").arg(line + 1).arg(bcdText(period));
}

QString SignState::applyPanelFunction(const QByteArray &data)
{
    // Only the last two characters are checked as hex; the first four become the key unchecked and
    // may be any bytes.
    const int function = data.size() == 6 ? lowerHex(data.mid(4)) : -1;
    if (function < 0)
        return bad('K', QStringLiteral("panel function"), data);
    const QByteArray serial = data.left(4);
    m_panelFunctions.insert(serial, function);
    return QStringLiteral("K panel %1 function %2").arg(printable(serial)).arg(function);
}
