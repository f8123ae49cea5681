/*
 * Reads and writes Kx9 frames of the form STX, body, ETX, two checksum digits, CR, where the
 * checksum is the byte sum of the body modulo 256. decode checks a frame that already starts at
 * STX and fills every field it can read before giving the first error. decodeDatagram locates the
 * frame inside a datagram and rejects trailing bytes. answer builds a reply with the same
 * checksum, in the lower-case hex that decode demands.
 */
#include "Kx9FrameCodec.h"

namespace {

bool isLowerHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The value of two hex digits of either case, or -1; `strict` tells whether both were lower case.
int hexByte(const char *digits, bool *strict)
{
    // Callers guarantee two readable bytes: checkBody tests the body length first, checkChecksum
    // the field length.
    const int high = hexDigitValue(digits[0]);
    const int low = hexDigitValue(digits[1]);
    *strict = isLowerHexDigit(digits[0]) && isLowerHexDigit(digits[1]);
    if (high < 0 || low < 0)
        return -1;
    return high * 16 + low;
}

QByteArray hex2(int value)
{
    static const char digits[] = "0123456789abcdef";
    QByteArray text(2, '0');
    text[0] = digits[(value >> 4) & 0x0f];
    text[1] = digits[value & 0x0f];
    return text;
}

QString checkBody(const QByteArray &body, Kx9Frame &frame)
{
    if (body.size() < 6)
        return QStringLiteral("body shorter than 6 bytes");
    bool addressStrict = false;
    bool subAddressStrict = false;
    // Fields are stored before any check so that an invalid frame still shows what arrived; an
    // upper-case address such as "1A" keeps its value 26 while the frame is rejected.
    frame.address = hexByte(body.constData(), &addressStrict);
    frame.subAddress = hexByte(body.constData() + 2, &subAddressStrict);
    frame.command = quint8(body.at(4));
    frame.type = quint8(body.at(5));
    frame.data = body.mid(6);
    if (!addressStrict)
        return QStringLiteral("address is not two lower-case hex digits");
    if (!subAddressStrict)
        return QStringLiteral("sub-address is not two lower-case hex digits");
    if (frame.type != '!' && frame.type != '#')
        return QStringLiteral("type byte is neither '!' nor '#'");
    return QString();
}

QString checkChecksum(const QByteArray &body, const QByteArray &field)
{
    bool strict = false;
    // A field of any other length, such as an empty one when CR follows ETX directly, is rejected
    // without being read.
    const int value = field.size() == 2 ? hexByte(field.constData(), &strict) : -1;
    if (value < 0 || !strict)
        return QStringLiteral("checksum field is not two lower-case hex digits");
    if (value != Kx9FrameCodec::checksum(body))
        return QStringLiteral("wrong checksum");
    return QString();
}

}

namespace Kx9FrameCodec {

quint8 checksum(const QByteArray &body)
{
    quint8 sum = 0;
    for (char c : body)
        sum = quint8(sum + quint8(c));
    return sum;
}

Kx9Frame decode(const QByteArray &frame)
{
    Kx9Frame result;
    result.raw = frame;
    result.wireSize = frame.size();
    const int etx = frame.indexOf(Etx, 1);
    if (!frame.startsWith(Stx) || etx < 0) {
        result.error = QStringLiteral("no ETX");
        return result;
    }
    const QByteArray body = frame.mid(1, etx - 1);
    result.error = checkBody(body, result);
    // A body error is reported ahead of a missing CR, but the checksum is only checked once the
    // frame ends in CR, because its field is taken as the bytes between ETX and that final CR.
    if (!frame.endsWith(Cr)) {
        if (result.error.isEmpty())
            result.error = QStringLiteral("no CR");
        return result;
    }
    if (result.error.isEmpty())
        result.error = checkChecksum(body, frame.mid(etx + 1, frame.size() - etx - 2));
    result.valid = result.error.isEmpty();
    return result;
}

Kx9Frame decodeDatagram(const QByteArray &datagram)
{
    const int stx = datagram.indexOf(Stx);
    if (stx < 0) {
        Kx9Frame result;
        result.raw = datagram;
        result.wireSize = datagram.size();
        result.error = QStringLiteral("no STX");
        return result;
    }
    const int etx = datagram.indexOf(Etx, stx + 1);
    const int cr = etx < 0 ? -1 : datagram.indexOf(Cr, etx + 1);
    // Without an ETX, or without a CR after it, the whole tail from STX goes to decode, which
    // reports the missing part; raw and wireSize are then reset to the full datagram so that
    // leading garbage counts too.
    Kx9Frame result = decode(cr < 0 ? datagram.mid(stx) : datagram.mid(stx, cr - stx + 1));
    result.raw = datagram;
    result.wireSize = datagram.size();
    if (result.valid && cr != datagram.size() - 1) {
        result.valid = false;
        result.error = QStringLiteral("bytes after CR");
    }
    return result;
}

QByteArray answer(int address, int subAddress, int command, int status)
{
    const QByteArray body = hex2(address) + hex2(subAddress) + char(command) + char(status);
    return Stx + body + Etx + hex2(checksum(body)) + Cr;
}

}
