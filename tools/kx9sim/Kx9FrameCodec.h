#ifndef KX9FRAMECODEC_H
#define KX9FRAMECODEC_H

#include "Kx9Frame.h"

#include <QByteArray>

// The simulator's own reading and writing of Kx9 frames. It deliberately shares no code with
// the program's protocol layer, so that a mistake in one is caught by the other.
namespace Kx9FrameCodec {

constexpr char Stx = 0x02;
constexpr char Etx = 0x03;
constexpr char Cr = 0x0d;

quint8 checksum(const QByteArray &body);

// Decodes one frame that runs from its STX to its CR (the bytes before STX already dropped).
// Strict: lower-case hex digits, a body of at least six bytes, a known type byte, a checksum
// field of exactly two digits that matches; anything else gives an invalid frame.
Kx9Frame decode(const QByteArray &frame);

// A datagram carries exactly one frame; bytes before its STX are skipped, bytes after its CR
// make it invalid.
Kx9Frame decodeDatagram(const QByteArray &datagram);

// The answer frame: STX, address, sub-address, command byte, status byte, ETX, checksum, CR.
QByteArray answer(int address, int subAddress, int command, int status);

}

#endif
