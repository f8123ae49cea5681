#include "CQuvraCommand.h"

#include "PetrolTypes.h"

#include <QLocale>

#include <cstdlib>

namespace {

const int lineCount = 8;
// The sign's line index for a line that shows nothing.
const int noLine = 8;
const int blinkingType = 7;

const int levelRegister = 0x000f;
const int modeRegister = 0x0010;
const int periodRegister = 0x0013;
const int effectRegister = 0x0014;
const int durationRegister = 0x0015;
const int temperatureRegister = 0x0017;
const int typeRegister = 0x0018;
const int indexRegister = 0x002c;

const int fixedMode = 0x80;
const int showDateBit = 0x04;
const int showTimeBit = 0x10;
// Sent as the level whenever the brightness follows a schedule.
const int noLevel = 0xff;

// Lower-case hex, padded on the left. It never truncates, so the callers mask the value to the
// digit count first.
QByteArray hex(int value, int digits)
{
    return QByteArray::number(value, 16).rightJustified(digits, '0');
}

QByteArray hex2(int value)
{
    return hex(value & 0xff, 2);
}

QByteArray hex4(int value)
{
    return hex(value & 0xffff, 4);
}

// For 0..99: the tens digit in the high nibble, the units digit in the low one.
int bcd(int value)
{
    // For example, 42 → 42 + 6·4 = 66 = 0x42, and 99 → 153 = 0x99.
    return value + 6 * (value / 10);
}

CQuvraCommand plainCommand(int byte, const QByteArray &data)
{
    CQuvraCommand result;
    result.command = byte;
    result.data = data;
    return result;
}

CQuvraCommand loggedCommand(int byte, const QByteArray &data, std::optional<int> number = std::nullopt)
{
    CQuvraCommand result = plainCommand(byte, data);
    result.logged = true;
    result.number = number;
    return result;
}

// For example, register 0x0019 with value 3 gives the data "001903". The number only goes into the
// log line and is not sent.
CQuvraCommand registerWrite(int registerNumber, int value, int number)
{
    return loggedCommand('L', hex4(registerNumber) + hex2(value), number);
}

// Not logged. Only valuesCommands and modeCommands append it.
CQuvraCommand endOfBatch()
{
    return plainCommand('H', QByteArray());
}

} // namespace

QList<CQuvraCommand> CQuvraCommand::valuesCommands(const QList<int> &types, const QStringList &ownNames,
                                                   const QStringList &prices, int temperature)
{
    // Exactly eight texts, with a missing price giving an empty one. Control characters go first,
    // so the TABs joined in next are the only separators.
    QStringList texts;
    for (int i = 0; i < lineCount; ++i)
        texts << withoutControlCharacters(prices.value(i));
    QString joined = texts.join(QLatin1Char('\t'));
    // The decimal separators are dropped: "31.92" goes out as "3192".
    joined.remove(QLatin1Char('.'));
    joined.remove(QLatin1Char(','));

    QList<CQuvraCommand> commands;
    commands << loggedCommand('G', joined.toLocal8Bit());
    for (int i = 0; i < lineCount; ++i)
        commands << registerWrite(typeRegister + i, types.value(i), i);
    for (int i = 0; i < lineCount; ++i) {
        // The same caption rule decides which lines the window hides. A hidden line's price text
        // is still sent, but its index register gets noLine.
        const bool shown = !petrolCaption(ownNames.value(i), types.value(i)).isEmpty();
        commands << registerWrite(indexRegister + i, shown ? i : noLine, i);
    }
    // The register holds the magnitude; the minus sign is not sent.
    const int magnitude = std::abs(temperature);
    // For example, -25 → 25 → 0x25, which gives the data "001725".
    commands << registerWrite(temperatureRegister, bcd(magnitude), magnitude);
    commands << endOfBatch();
    return commands;
}

CQuvraCommand CQuvraCommand::clockCommand(const QDateTime &localTime)
{
    // The C locale keeps the digits ASCII whatever the user's locale.
    const QLocale c = QLocale::c();
    // 14:05:30 on a Wednesday gives "300514", then "03" (Qt counts Monday as 1), then the day,
    // month and two-digit year.
    const QString text = c.toString(localTime, QStringLiteral("ssmmHH"))
            + QString::number(localTime.date().dayOfWeek()).rightJustified(2, QLatin1Char('0'))
            + c.toString(localTime, QStringLiteral("ddMMyy"));
    return loggedCommand('C', text.toLatin1());
}

QList<CQuvraCommand> CQuvraCommand::modeCommands(int modeItem, bool showDate, bool showTime, int level,
                                                 int effect, int period, int duration)
{
    // For example, item 0x21 with date and time shown gives 0x35. Because that is not the fixed
    // mode, the level register then gets 0xff.
    const int mode = modeItem | (showDate ? showDateBit : 0) | (showTime ? showTimeBit : 0);
    const int sentLevel = modeItem == fixedMode ? level : noLevel;
    // For the period and the duration, the logged number is the plain value and the data is its
    // BCD form.
    return {
        registerWrite(modeRegister, mode, mode),
        registerWrite(levelRegister, sentLevel, sentLevel),
        registerWrite(effectRegister, effect, effect),
        registerWrite(periodRegister, bcd(period), period),
        registerWrite(durationRegister, bcd(duration), duration),
        endOfBatch(),
    };
}

QList<CQuvraCommand> CQuvraCommand::blinkingCommands(const QList<int> &types, int period)
{
    QList<CQuvraCommand> commands;
    for (int i = 0; i < lineCount; ++i) {
        if (types.value(i) == blinkingType)
            commands << loggedCommand('M', hex2(bcd(period)) + hex2(i), i);
    }
    return commands;
}

CQuvraCommand CQuvraCommand::functionCommand(const QString &serial, int function)
{
    // The sign tells its panels apart by the last four characters of the serial number.
    const QString panel = withoutControlCharacters(serial).right(4).rightJustified(4, QLatin1Char('0'));
    // For example, serial "12" becomes "0012", and with function 8 the data is "001208". A longer
    // serial keeps only its last four characters.
    return plainCommand('K', panel.toLocal8Bit() + hex2(function));
}

QString CQuvraCommand::withoutControlCharacters(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar character : text) {
        // Keeps every character from 0x20 up except DEL, non-ASCII letters included.
        if (character.unicode() >= 0x20 && character.unicode() != 0x7f)
            result += character;
    }
    return result;
}
