/*
 * Checks the frames that CQuvraCommand builds for the panel: the values batch (prices, line types,
 * line indexes, temperature), the mode batch, blinking, the clock and the panel function. Each
 * test turns the built list into its wire form with written(), which puts the command letter
 * before the data, and reads which commands are logged, and with which debug number, with
 * numbers(). The shared defaults give a base batch that each test changes in one place, so the
 * expected positions in the list stay fixed.
 */
#include "CQuvraCommand.h"

#include <QTest>

using Lines = QList<int>;

namespace {

// Each command as its command letter followed by its data.
QList<QByteArray> written(const QList<CQuvraCommand> &commands)
{
    QList<QByteArray> result;
    for (const CQuvraCommand &command : commands)
        result << QByteArray(1, char(command.command)) + command.data;
    return result;
}

// The decimal numbers of the debug lines, -1 for a logged command without one.
QList<int> numbers(const QList<CQuvraCommand> &commands)
{
    QList<int> result;
    for (const CQuvraCommand &command : commands) {
        // Unlogged commands drop out entirely, so the closing 'H' of a batch and the 'K' command
        // never show up, while 'G' and 'C' show up as -1.
        if (command.logged)
            result << command.number.value_or(-1);
    }
    return result;
}

// One entry per line, eight lines. A line of type 0 with no name gets index 08, which is where the
// expected L003008..L003308 of defaultValues come from.
const QStringList noNames = {QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString()};
// The point is dropped on the wire: "31.92" goes out as "3192". The four empty prices still keep
// their separators.
const QStringList defaultPrices = {QStringLiteral("31.92"), QStringLiteral("32.95"), QStringLiteral("33.98"),
                                   QStringLiteral("30.07"), QString(), QString(), QString(), QString()};
const Lines defaultTypes = {2, 3, 4, 5, 0, 0, 0, 0};

// Every character below 0x20, then DEL.
QString everyControlCharacter()
{
    QString text;
    // 32 codes below 0x20, then DEL, for 33 characters in all.
    for (int code = 0; code < 0x20; ++code)
        text += QChar(code);
    return text + QChar(0x7f);
}

const QString controlCharacters = everyControlCharacter();

} // namespace

class TestQuvraCommand : public QObject
{
    Q_OBJECT

private slots:
    void defaultValues();
    void lineIndex_data();
    void lineIndex();
    void priceTexts_data();
    void priceTexts();
    void temperature_data();
    void temperature();
    void mode_data();
    void mode();
    void periodsAreBcd_data();
    void periodsAreBcd();
    void blinking_data();
    void blinking();
    void clock_data();
    void clock();
    void panelFunction_data();
    void panelFunction();
};

void TestQuvraCommand::defaultValues()
{
    const QList<CQuvraCommand> commands =
            CQuvraCommand::valuesCommands(defaultTypes, noNames, defaultPrices, 0);

    const QList<QByteArray> expected = {
        QByteArrayLiteral("G3192\t3295\t3398\t3007\t\t\t\t"),
        "L001802", "L001903", "L001a04", "L001b05", "L001c00", "L001d00", "L001e00", "L001f00",
        "L002c00", "L002d01", "L002e02", "L002f03", "L003008", "L003108", "L003208", "L003308",
        "L001700",
        "H",
    };
    QCOMPARE(written(commands), expected);
    // 4 prices of 4 digits plus 7 tabs gives 23 bytes. Eight prices need seven separators and
    // there is no trailing tab.
    QCOMPARE(commands.first().data.size(), 23);
    // 'G' is logged without a number, each register write with its line or value, 'H' not at all.
    QCOMPARE(numbers(commands), QList<int>({-1, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0}));
    QVERIFY(!commands.last().logged);
}

void TestQuvraCommand::lineIndex_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("ownName");
    QTest::addColumn<QByteArray>("typeWrite");
    QTest::addColumn<QByteArray>("indexWrite");

    // Line 4 (index 3) of an otherwise default set of lines.
    QTest::newRow("type 0 with own name") << 0 << QStringLiteral("Газ") << QByteArray("L001b00")
                                           << QByteArray("L002f03");
    // A line type other than 0 keeps the line's own index 03 even without a name. Only a nameless
    // type 0 or an unknown code falls back to 08.
    QTest::newRow("type 5 without own name") << 5 << QString() << QByteArray("L001b05") << QByteArray("L002f03");
    QTest::newRow("type 0 without own name") << 0 << QString() << QByteArray("L001b00") << QByteArray("L002f08");
    QTest::newRow("type 7 with own name") << 7 << QStringLiteral("ДТ") << QByteArray("L001b07")
                                           << QByteArray("L002f03");
    // The type is written in hex, so 12 becomes 0c. Like a nameless type 0, it gets index 08.
    QTest::newRow("code outside the table") << 12 << QString() << QByteArray("L001b0c") << QByteArray("L002f08");
}

void TestQuvraCommand::lineIndex()
{
    QFETCH(int, type);
    QFETCH(QString, ownName);
    QFETCH(QByteArray, typeWrite);
    QFETCH(QByteArray, indexWrite);

    Lines types = defaultTypes;
    types[3] = type;
    QStringList names = noNames;
    names[3] = ownName;
    const QList<QByteArray> commands =
            written(CQuvraCommand::valuesCommands(types, names, defaultPrices, 0));

    QCOMPARE(commands.at(1 + 3), typeWrite);
    QCOMPARE(commands.at(9 + 3), indexWrite);
}

void TestQuvraCommand::priceTexts_data()
{
    QTest::addColumn<QStringList>("prices");
    QTest::addColumn<QByteArray>("data");

    // Comma and point are both removed, not converted: "1,5" becomes "15". A list shorter than
    // eight counts the missing prices as empty, so seven tabs remain.
    QTest::newRow("comma and point") << QStringList({QStringLiteral("1,5"), QStringLiteral("2.25")})
                                     << QByteArray("15\t225\t\t\t\t\t\t");
    QTest::newRow("spaces and letters unchanged") << QStringList({QStringLiteral(" 4 x"), QStringLiteral("a.b,c")})
                                                  << QByteArray(" 4 x\tabc\t\t\t\t\t\t");
    QTest::newRow("hidden lines take part") << QStringList({QString(), QString(), QString(), QString(),
                                                            QStringLiteral("5"), QString(), QString(),
                                                            QStringLiteral("8.0")})
                                            << QByteArray("\t\t\t\t5\t\t\t80");
    QTest::newRow("no prices") << QStringList() << QByteArray("\t\t\t\t\t\t\t");
    // A stored price may hold what no edit takes: it can neither move the prices after it nor
    // end the frame.
    QTest::newRow("two spreadsheet cells in one price") << QStringList({QStringLiteral("31.92\t32.95\n"),
                                                                        QStringLiteral("33.98")})
                                                        << QByteArray("31923295\t3398\t\t\t\t\t\t");
    // STX, ETX, CR and DEL are stripped from inside a price, leaving "31" and "9". The frame keeps
    // its eight fields.
    QTest::newRow("frame bytes") << QStringList({QStringLiteral("\u00023\u00031\r"), QString(), QString(), QString(),
                                                 QString(), QString(), QString(), QStringLiteral("\u007f9")})
                                 << QByteArray("31\t\t\t\t\t\t\t9");
    // The first price is only control characters and becomes empty. The second keeps only its '1'.
    QTest::newRow("every control character") << QStringList({controlCharacters, QLatin1Char('1') + controlCharacters})
                                             << QByteArray("\t1\t\t\t\t\t\t");
}

void TestQuvraCommand::priceTexts()
{
    QFETCH(QStringList, prices);
    QFETCH(QByteArray, data);

    const CQuvraCommand command = CQuvraCommand::valuesCommands(defaultTypes, noNames, prices, 0).first();
    QCOMPARE(command.command, int('G'));
    QCOMPARE(command.data, data);
}

void TestQuvraCommand::temperature_data()
{
    QTest::addColumn<int>("temperature");
    QTest::addColumn<QByteArray>("write");
    QTest::addColumn<int>("number");

    // For zero and these negative values, the frame carries the decimal digits of the magnitude
    // and the debug number is the magnitude. For example, -45 gives L001745 and number 45, with no
    // sign sent.
    QTest::newRow("0") << 0 << QByteArray("L001700") << 0;
    QTest::newRow("-7") << -7 << QByteArray("L001707") << 7;
    QTest::newRow("-10") << -10 << QByteArray("L001710") << 10;
    QTest::newRow("-45") << -45 << QByteArray("L001745") << 45;
    QTest::newRow("-99") << -99 << QByteArray("L001799") << 99;
}

void TestQuvraCommand::temperature()
{
    QFETCH(int, temperature);
    QFETCH(QByteArray, write);
    QFETCH(int, number);

    const QList<CQuvraCommand> commands =
            CQuvraCommand::valuesCommands(defaultTypes, noNames, defaultPrices, temperature);
    // 19 commands: 'G', 8 type writes, 8 index writes, the temperature, then 'H'. This puts the
    // temperature at position 17.
    QCOMPARE(commands.size(), 19);
    QCOMPARE(written(commands).at(17), write);
    QCOMPARE(commands.at(17).number, std::optional<int>(number));
}

void TestQuvraCommand::mode_data()
{
    QTest::addColumn<int>("modeItem");
    QTest::addColumn<bool>("showDate");
    QTest::addColumn<bool>("showTime");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("effect");
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("duration");
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<QList<int>>("numbers");

    // Mode 0x80 with the date box adds 0x04 and the time box adds 0x10: 0x80 | 0x04 | 0x10 = 0x94
    // = 148. The level 15 is written in hex as 0f. The period 30 and duration 5 are written as
    // decimal digits "30" and "05".
    QTest::newRow("fixed, both boxes")
            << 0x80 << true << true << 15 << 2 << 30 << 5
            << QList<QByteArray>({"L001094", "L000f0f", "L001402", "L001330", "L001505", "H"})
            << QList<int>({148, 15, 2, 30, 5});
    // Date only: 0x80 | 0x04 = 0x84 = 132. The level 0 goes out as 00.
    QTest::newRow("fixed, level 0, date only")
            << 0x80 << true << false << 0 << 7 << 0 << 99
            << QList<QByteArray>({"L001084", "L000f00", "L001407", "L001300", "L001599", "H"})
            << QList<int>({132, 0, 7, 0, 99});
    // With mode 0x02 the level register gets ff (255) whatever level is passed.
    QTest::newRow("maximal from 8 to 20, no boxes")
            << 0x02 << false << false << 15 << 0 << 0 << 0
            << QList<QByteArray>({"L001002", "L000fff", "L001400", "L001300", "L001500", "H"})
            << QList<int>({2, 255, 0, 0, 0});
    // 0x23 with the time box gives 0x33 = 51. The level 3 is replaced by ff.
    QTest::newRow("half from 7 to 22, time only, level ignored")
            << 0x23 << false << true << 3 << 1 << 12 << 1
            << QList<QByteArray>({"L001033", "L000fff", "L001401", "L001312", "L001501", "H"})
            << QList<int>({51, 255, 1, 12, 1});
}

void TestQuvraCommand::mode()
{
    QFETCH(int, modeItem);
    QFETCH(bool, showDate);
    QFETCH(bool, showTime);
    QFETCH(int, level);
    QFETCH(int, effect);
    QFETCH(int, period);
    QFETCH(int, duration);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QList<int>, numbers);

    const QList<CQuvraCommand> built =
            CQuvraCommand::modeCommands(modeItem, showDate, showTime, level, effect, period, duration);
    QCOMPARE(written(built), commands);
    // The global-scope prefix is needed because the fetched local list named numbers hides the
    // helper function.
    QCOMPARE(::numbers(built), numbers);
}

void TestQuvraCommand::periodsAreBcd_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("digits");

    QTest::newRow("0") << 0 << QByteArray("00");
    QTest::newRow("7") << 7 << QByteArray("07");
    QTest::newRow("10") << 10 << QByteArray("10");
    QTest::newRow("45") << 45 << QByteArray("45");
    QTest::newRow("99") << 99 << QByteArray("99");
}

void TestQuvraCommand::periodsAreBcd()
{
    QFETCH(int, value);
    QFETCH(QByteArray, digits);

    // Positions 3 and 4 of the mode batch are the period write (register 13) and the duration
    // write (register 15). Both carry the decimal digits of the value, and their number is the
    // value itself.
    const QList<CQuvraCommand> mode = CQuvraCommand::modeCommands(0x00, false, false, 0, 0, value, value);
    QCOMPARE(mode.at(3).data, "0013" + digits);
    QCOMPARE(mode.at(3).number, std::optional<int>(value));
    QCOMPARE(mode.at(4).data, "0015" + digits);
    QCOMPARE(mode.at(4).number, std::optional<int>(value));

    const Lines types = {7};
    QCOMPARE(CQuvraCommand::blinkingCommands(types, value).first().data, digits + "00");
}

void TestQuvraCommand::blinking_data()
{
    QTest::addColumn<Lines>("types");
    QTest::addColumn<int>("period");
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<QList<int>>("numbers");

    QTest::newRow("lines 1 and 4 blink") << Lines({0, 7, 2, 3, 7, 0, 0, 0}) << 12
                                         << QList<QByteArray>({"M1201", "M1204"}) << QList<int>({1, 4});
    QTest::newRow("first and last line") << Lines({7, 0, 0, 0, 0, 0, 0, 7}) << 5
                                         << QList<QByteArray>({"M0500", "M0507"}) << QList<int>({0, 7});
    // Type 6 lines give no blinking command at all, so the list is empty.
    QTest::newRow("winter diesel that does not blink") << Lines({6, 6, 2, 3, 4, 5, 0, 0}) << 12
                                                       << QList<QByteArray>() << QList<int>();
    QTest::newRow("no line of type 7") << Lines({2, 3, 4, 5, 0, 0, 0, 0}) << 30
                                       << QList<QByteArray>() << QList<int>();
}

void TestQuvraCommand::blinking()
{
    QFETCH(Lines, types);
    QFETCH(int, period);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QList<int>, numbers);

    const QList<CQuvraCommand> built = CQuvraCommand::blinkingCommands(types, period);
    // No end of batch follows, unlike the values and the mode.
    QCOMPARE(written(built), commands);
    QCOMPARE(::numbers(built), numbers);
}

void TestQuvraCommand::clock_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QByteArray>("data");

    // The data is seconds, minutes, hours, weekday (Monday 01 to Sunday 07), day, month and
    // two-digit year. For 2024-03-05 at 14:07:09, a Tuesday, that gives 09 07 14 02 05 03 24.
    QTest::newRow("Tuesday") << QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)) << QByteArray("09071402050324");
    QTest::newRow("Sunday") << QDateTime(QDate(2024, 3, 10), QTime(14, 7, 9)) << QByteArray("09071407100324");
    QTest::newRow("Monday midnight") << QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0)) << QByteArray("00000001010124");
    // The century is dropped: 1999 goes out as 99. Friday is 05.
    QTest::newRow("last second of 1999") << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59))
                                         << QByteArray("59592305311299");
}

void TestQuvraCommand::clock()
{
    QFETCH(QDateTime, time);
    QFETCH(QByteArray, data);

    const CQuvraCommand command = CQuvraCommand::clockCommand(time);
    QCOMPARE(command.command, int('C'));
    QCOMPARE(command.data, data);
    QVERIFY(command.logged);
    // The clock command is logged, but with no debug number.
    QVERIFY(!command.number);
}

void TestQuvraCommand::panelFunction_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("function");
    QTest::addColumn<QByteArray>("data");

    // The data is the serial's last four characters, padded with '0' on the left to four, then the
    // function as two digits. So "A12345" gives "2345" + "08", and "7" gives "0007" + "03".
    QTest::newRow("A12345, clock panel") << QStringLiteral("A12345") << 8 << QByteArray("234508");
    QTest::newRow("7, line 4") << QStringLiteral("7") << 3 << QByteArray("000703");
    QTest::newRow("empty serial") << QString() << 5 << QByteArray("000005");
    // Letter case in the serial is kept as typed.
    QTest::newRow("exactly four") << QStringLiteral("0a1B") << 0 << QByteArray("0a1B00");
    // The last four that go out are taken after the control characters are gone.
    QTest::newRow("ETX among the last four") << QStringLiteral("A12\u00034") << 8 << QByteArray("A12408");
    QTest::newRow("line break after the serial") << QStringLiteral("12345\r\n") << 3 << QByteArray("234503");
    // When nothing is left after the control characters are removed, the serial part is "0000".
    QTest::newRow("only control characters") << controlCharacters << 1 << QByteArray("000001");
}

void TestQuvraCommand::panelFunction()
{
    QFETCH(QString, serial);
    QFETCH(int, function);
    QFETCH(QByteArray, data);

    const CQuvraCommand command = CQuvraCommand::functionCommand(serial, function);
    QCOMPARE(command.command, int('K'));
    QCOMPARE(command.data, data);
    // The function command is never logged, so it leaves no debug line.
    QVERIFY(!command.logged);
}

// No application object is created: the builders under test need none.
QTEST_APPLESS_MAIN(TestQuvraCommand)

#include "tst_quvracommand.moc"
