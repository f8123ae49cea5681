/*
 * Buffers stream bytes and cuts frames out of them. Each call to next drops the bytes before STX,
 * adding their count to m_skipped. It then hands out the first complete frame, or a frame cut
 * short by a later STX, or, once the buffer passes MaxFrameSize bytes, the whole buffer as
 * invalid. take decodes the bytes it cuts, charges the skipped garbage to that frame's wireSize
 * and resets the count.
 */
#include "Kx9FrameReader.h"

#include "Kx9FrameCodec.h"

using namespace Kx9FrameCodec;

void Kx9FrameReader::append(const QByteArray &bytes)
{
    m_buffer.append(bytes);
}

bool Kx9FrameReader::next(Kx9Frame &frame)
{
    for (;;) {
        const int stx = m_buffer.indexOf(Stx);
        if (stx < 0) {
            m_skipped += m_buffer.size();
            m_buffer.clear();
            return false;
        }
        m_skipped += stx;
        m_buffer.remove(0, stx);

        const int etx = m_buffer.indexOf(Etx, 1);
        const int laterStx = m_buffer.indexOf(Stx, 1);
        if (laterStx > 0 && (etx < 0 || laterStx < etx)) {
            // A body never holds STX: what came before the later STX was a frame cut short.
            frame = take(laterStx, QStringLiteral("no ETX before the next STX"));
            return true;
        }
        if (etx < 0)
            break;

        // Past the test above, a later STX is one after the ETX.
        const int cr = m_buffer.indexOf(Cr, etx + 1);
        if (laterStx > 0 && (cr < 0 || laterStx < cr)) {
            frame = take(laterStx, QStringLiteral("no CR before the next STX"));
            return true;
        }
        if (cr < 0)
            break;
        frame = take(cr + 1);
        return true;
    }
    // Reached only while ETX or CR is still missing: wait for more bytes unless the buffer has
    // grown past the limit.
    if (m_buffer.size() > MaxFrameSize) {
        frame = take(m_buffer.size(), QStringLiteral("no complete frame within %1 bytes").arg(MaxFrameSize));
        return true;
    }
    return false;
}

Kx9Frame Kx9FrameReader::take(int size, const QString &error)
{
    Kx9Frame frame = decode(m_buffer.left(size));
    if (!error.isEmpty()) {
        frame.valid = false;
        frame.error = error;
    }
    frame.wireSize = m_skipped + size;
    m_skipped = 0;
    m_buffer.remove(0, size);
    return frame;
}
