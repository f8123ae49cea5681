#ifndef KX9FRAMEREADER_H
#define KX9FRAMEREADER_H

#include "Kx9Frame.h"

#include <QByteArray>

// Cuts the frames out of a byte stream (TCP, serial): input arrives in chunks of any size,
// garbage before STX is skipped, and a frame that was cut short is handed out as an invalid
// frame of its own, without swallowing the next one.
class Kx9FrameReader
{
public:
    // A frame still without its CR after this many bytes is given up as invalid.
    static constexpr int MaxFrameSize = 1024;

    void append(const QByteArray &bytes);
    // Takes the next complete frame, valid or not; false when the input holds none yet.
    bool next(Kx9Frame &frame);

private:
    Kx9Frame take(int size, const QString &error = QString());

    QByteArray m_buffer;
    int m_skipped = 0;
};

#endif
