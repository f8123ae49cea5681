#ifndef KX9FRAME_H
#define KX9FRAME_H

#include <QByteArray>
#include <QString>

// One request frame as the simulator received it. Fields that could not be read stay -1;
// an invalid frame keeps whatever could be read of it, so that the log shows what arrived.
struct Kx9Frame
{
    bool valid = false;
    QString error;
    int address = -1;
    int subAddress = -1;
    int command = -1;
    int type = -1;
    QByteArray data;
    // The frame as received, from STX to CR (a datagram: the whole datagram).
    QByteArray raw;
    // Bytes that this frame took on the line: the frame and whatever garbage came before it.
    int wireSize = 0;
};

#endif
