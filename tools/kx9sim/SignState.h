#ifndef SIGNSTATE_H
#define SIGNSTATE_H

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QString>
#include <QVector>

// What the sign holds after the commands it was given. Each command is carried out by apply(),
// which also gives the readable line that tells what the command did.
class SignState
{
public:
    static constexpr int LineCount = 8;

    enum Register {
        BrightnessLevel = 0x000f,
        Mode = 0x0010,
        EffectPeriod = 0x0013,
        Effect = 0x0014,
        EffectDuration = 0x0015,
        Temperature = 0x0017,
        FuelTypeOfLine = 0x0018,
        IndexOfLine = 0x002c,
    };

    SignState();

    QString apply(int command, const QByteArray &data);

    QByteArrayList prices() const { return m_prices; }
    // The value last written to a register, or -1.
    int registerValue(int reg) const { return m_registers.value(reg, -1); }
    // "2024-03-05 14:07:09 weekday 2", empty before the first clock command.
    QString clock() const { return m_clock; }
    // The blink period of a line index 0..7 in seconds, or -1.
    int blinkPeriod(int line) const;
    // The function last given to a panel, or -1.
    int panelFunction(const QByteArray &serial) const { return m_panelFunctions.value(serial, -1); }
    int batchCount() const { return m_batches; }

    // Data bytes as readable text: printable ASCII as is, anything else as an escape.
    static QString printable(const QByteArray &data);
    // The decimal value of a BCD byte, or -1 when a nibble is above 9.
    static int fromBcd(int value);

private:
    QString applyPrices(const QByteArray &data);
    QString applyRegister(const QByteArray &data);
    QString applyClock(const QByteArray &data);
    QString applyBlinking(const QByteArray &data);
    QString applyPanelFunction(const QByteArray &data);

    QByteArrayList m_prices;
    QHash<int, int> m_registers;
    QString m_clock;
    QVector<int> m_blinkPeriods;
    QHash<QByteArray, int> m_panelFunctions;
    int m_batches = 0;
};

#endif
