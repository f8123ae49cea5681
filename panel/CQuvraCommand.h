#ifndef CQUVRACOMMAND_H
#define CQUVRACOMMAND_H

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One command of the price sign: a Kx9 command byte with its data, and what the window writes
// to the debug output for it. The builders turn plain values into the sign's commands, in the
// order in which they are sent; a line is indexed 0..7 in every list.
struct CQuvraCommand
{
    int command = 0;
    QByteArray data;
    // Whether the sending slot logs the command, and the decimal number its line ends with.
    bool logged = false;
    std::optional<int> number;

    // Prices, line types and indices, the fuel temperature (-99..0), then the end of the batch.
    static QList<CQuvraCommand> valuesCommands(const QList<int> &types, const QStringList &ownNames,
                                               const QStringList &prices, int temperature);
    static CQuvraCommand clockCommand(const QDateTime &localTime);
    // modeItem is the data of the chosen brightness mode; the level counts only for the fixed one.
    static QList<CQuvraCommand> modeCommands(int modeItem, bool showDate, bool showTime, int level,
                                             int effect, int period, int duration);
    // One command per line of the blinking winter diesel; none when no line has that type.
    static QList<CQuvraCommand> blinkingCommands(const QList<int> &types, int period);
    static CQuvraCommand functionCommand(const QString &serial, int function);

    // The text without the characters below 0x20 and DEL: the TAB that separates the prices, and
    // the STX, ETX and CR that delimit a frame, never come from an operator's text.
    static QString withoutControlCharacters(const QString &text);
};

#endif // CQUVRACOMMAND_H
