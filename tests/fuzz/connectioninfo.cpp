// Any bytes as a stored connection, read the way the settings read it: loading never reads
// outside the input, and whatever it loaded streams out and back in to the same six fields.
// The same bytes behind the head of a stored "CConnectionInfo" variant load to the same value.
#include "CConnectionInfo.h"

#include <QByteArray>
#include <QDataStream>
#include <QVariant>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The settings store a variant in this stream version.
const QDataStream::Version storedVersion = QDataStream::Qt_4_0;

CConnectionInfo load(const QByteArray &bytes, QDataStream::Version version)
{
    QDataStream in(bytes);
    in.setVersion(version);
    CConnectionInfo info;
    in >> info;
    return info;
}

QByteArray save(const CConnectionInfo &info, QDataStream::Version version)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(version);
    out << info;
    return bytes;
}

bool sameFields(const CConnectionInfo &a, const CConnectionInfo &b)
{
    return a.type() == b.type() && a.target() == b.target() && a.serialName() == b.serialName()
            && a.serialName().isNull() == b.serialName().isNull() && a.serialRate() == b.serialRate()
            && a.hostAddress() == b.hostAddress() && a.hostAddress().protocol() == b.hostAddress().protocol()
            && a.hostAddress().scopeId() == b.hostAddress().scopeId() && a.hostPort() == b.hostPort();
}

void roundTrip(const QByteArray &input, QDataStream::Version version)
{
    const CConnectionInfo loaded = load(input, version);
    const QByteArray saved = save(loaded, version);
    QDataStream in(saved);
    in.setVersion(version);
    CConnectionInfo reloaded;
    in >> reloaded;
    // A value written completely reads back completely, with nothing of it left over.
    check(in.status() == QDataStream::Ok && in.atEnd());
    check(sameFields(reloaded, loaded));
}

// What the settings put before the payload of a stored connection.
QByteArray storedVariantHead()
{
    QByteArray head;
    QDataStream out(&head, QIODevice::WriteOnly);
    out.setVersion(storedVersion);
    out << quint32(QMetaType::User) << "CConnectionInfo";
    return head;
}

void asStoredVariant(const QByteArray &input)
{
    static const QByteArray head = storedVariantHead();
    QDataStream in(head + input);
    in.setVersion(storedVersion);
    QVariant value;
    in >> value;
    check(value.userType() == qMetaTypeId<CConnectionInfo>());
    check(sameFields(value.value<CConnectionInfo>(), load(input, storedVersion)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), int(size));
    roundTrip(input, storedVersion);
    roundTrip(input, QDataStream::Qt_DefaultCompiledVersion);
    asStoredVariant(input);
    return 0;
}
