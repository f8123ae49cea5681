#ifndef GEOMETRYRECORD_H
#define GEOMETRYRECORD_H

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QRect>

// A window geometry record as this toolkit release writes it (major version 3), field by field,
// so that a test can store any value in any field.
struct GeometryRecord
{
    QRect frame{100, 100, 500, 400};
    QRect normal{104, 124, 492, 372};
    qint32 screen = 0;
    quint8 maximized = 0;
    quint8 fullScreen = 0;
    qint32 screenWidth = 800;
    QRect client{104, 124, 492, 372};

    QByteArray bytes() const
    {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_4_0);
        stream << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << frame << normal << screen << maximized
               << fullScreen << screenWidth << client;
        return bytes;
    }

    // The fields of a record of this layout; those that it is too short for keep their defaults.
    static GeometryRecord fromBytes(const QByteArray &bytes)
    {
        GeometryRecord record;
        QDataStream stream(bytes);
        stream.setVersion(QDataStream::Qt_4_0);
        quint32 magic = 0;
        quint16 majorVersion = 0;
        quint16 minorVersion = 0;
        stream >> magic >> majorVersion >> minorVersion >> record.frame >> record.normal >> record.screen
               >> record.maximized >> record.fullScreen >> record.screenWidth >> record.client;
        return record;
    }
};

#endif
