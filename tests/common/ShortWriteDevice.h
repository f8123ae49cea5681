#ifndef SHORTWRITEDEVICE_H
#define SHORTWRITEDEVICE_H

#include <QIODevice>

// An open device that accepts one byte fewer than it is given, as a device whose buffer is full
// does, and never has anything to read.
class ShortWriteDevice : public QIODevice
{
public:
    ShortWriteDevice() { open(QIODevice::ReadWrite); }

protected:
    qint64 readData(char *, qint64) override { return 0; }
    qint64 writeData(const char *, qint64 size) override { return size - 1; }
};

#endif
