// Any bytes given to the answer parser: it never reads outside the input, and a frame it builds
// itself always parses back to the same header and data.
#include "CKx9Manager.h"

#include <cstdint>
#include <cstdlib>

static void check(bool condition)
{
    if (!condition)
        std::abort();
}

static void parseArbitraryInput(const QByteArray &input)
{
    CKx9Header header;
    QByteArray data;
    if (!CKx9Request::parseAnswer(input, header, data))
        return;
    check(header.address >= 0 && header.address <= 255);
    check(header.subAddress >= 0 && header.subAddress <= 255);
    check(header.command >= 0 && header.command <= 255);
    check(header.status >= 0 && header.status <= 255);
    check(input.contains(data));
}

// The first four bytes make the header; the rest is the data. The command, the type and the data
// must not hold an ETX: nothing is escaped, so an ETX there ends the body early.
static void roundTrip(const QByteArray &input)
{
    if (input.size() < 4)
        return;
    CKx9Header header;
    header.address = quint8(input.at(0));
    header.subAddress = quint8(input.at(1));
    header.command = quint8(input.at(2));
    header.status = quint8(input.at(3));
    const QByteArray data = input.mid(4);
    if (input.mid(2).contains('\x03'))
        return;

    const QByteArray frame = CKx9Request::makeFrame(header, data);
    check(frame.size() == 14 + data.size());
    CKx9Header parsed;
    QByteArray parsedData;
    check(CKx9Request::parseAnswer(frame, parsed, parsedData));
    check(parsed.address == header.address && parsed.subAddress == header.subAddress);
    check(parsed.command == header.command && parsed.status == header.status);
    check(parsedData == data);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), int(size));
    parseArbitraryInput(input);
    roundTrip(input);
    return 0;
}
