// Any bytes on the simulator's stream line, in any chunks: the reader hands out each frame as the
// bytes it took from the line, never more than arrived, and, as long as no frame grew past the
// size limit, the same frames whatever the chunks were.
#include "Kx9FrameCodec.h"
#include "Kx9FrameReader.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Reading
{
    QList<Kx9Frame> frames;
    int wireBytes = 0;
    bool overlong = false;
};

void takeFrames(Kx9FrameReader &reader, Reading &reading)
{
    Kx9Frame frame;
    while (reader.next(frame)) {
        check(frame.raw.isEmpty() || frame.raw.startsWith(Kx9FrameCodec::Stx));
        check(frame.wireSize >= frame.raw.size());
        if (frame.valid) {
            check(frame.raw.endsWith(Kx9FrameCodec::Cr));
            check(frame.raw.size() == frame.data.size() + 11);
            check(frame.address >= 0 && frame.address <= 255 && frame.subAddress >= 0 && frame.subAddress <= 255);
        }
        if (frame.raw.size() > Kx9FrameReader::MaxFrameSize)
            reading.overlong = true;
        reading.wireBytes += frame.wireSize;
        reading.frames.append(frame);
    }
}

Reading readInChunks(const QByteArray &line, int chunkSize)
{
    Kx9FrameReader reader;
    Reading reading;
    for (int position = 0; position < line.size(); position += chunkSize) {
        reader.append(line.mid(position, chunkSize));
        takeFrames(reader, reading);
    }
    return reading;
}

bool sameFrames(const QList<Kx9Frame> &a, const QList<Kx9Frame> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).raw != b.at(i).raw || a.at(i).valid != b.at(i).valid || a.at(i).wireSize != b.at(i).wireSize)
            return false;
    }
    return true;
}

} // namespace

// The first byte of the input sets the chunk size (1 to 64), the rest is the line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size == 0)
        return 0;
    const int chunkSize = bytes[0] % 64 + 1;
    const QByteArray line(reinterpret_cast<const char *>(bytes) + 1, int(size) - 1);

    const Reading whole = readInChunks(line, qMax(1, line.size()));
    const Reading chunked = readInChunks(line, chunkSize);
    check(whole.wireBytes <= line.size() && chunked.wireBytes <= line.size());
    for (const Kx9Frame &frame : chunked.frames)
        check(line.contains(frame.raw));
    if (!whole.overlong && !chunked.overlong && line.size() <= Kx9FrameReader::MaxFrameSize)
        check(sameFrames(whole.frames, chunked.frames));
    return 0;
}
