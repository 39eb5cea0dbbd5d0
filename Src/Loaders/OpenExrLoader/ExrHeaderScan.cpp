// SPDX-License-Identifier: BSD-3-Clause
#include "ExrHeaderScan.h"

#include <QFile>
#include <QObject>
#include <QtEndian>

namespace GMLoaders {

namespace {

const quint32 exrMagic = 20000630;
const quint32 multiPartFlag = 0x1000;
// Names may be 255 characters long when the version field allows long names.
const int maxNameLength = 255;

// The values the library reads at their own size, whatever size the header
// gives them.
const struct
{
    const char* type;
    int size;
} fixedSizes[] = {
    { "box2f", 16 },
    { "box2i", 16 },
    { "chromaticities", 32 },
    { "compression", 1 },
    { "deepImageState", 1 },
    { "double", 8 },
    { "envmap", 1 },
    { "float", 4 },
    { "int", 4 },
    { "keycode", 28 },
    { "lineOrder", 1 },
    { "m33d", 72 },
    { "m33f", 36 },
    { "m44d", 128 },
    { "m44f", 64 },
    { "rational", 8 },
    { "tiledesc", 9 },
    { "timecode", 8 },
    { "v2d", 16 },
    { "v2f", 8 },
    { "v2i", 8 },
    { "v3d", 24 },
    { "v3f", 12 },
    { "v3i", 12 },
};

// A name ending in a NUL; false when the file ends first or it is too long.
bool readName(QFile& file, QByteArray* name)
{
    name->clear();
    char c;
    while (file.getChar(&c)) {
        if (c == '\0')
            return true;
        if (name->size() == maxNameLength)
            return false;
        name->append(c);
    }
    return false;
}

// Moves past an attribute's value as the library reads it, which is not
// always by the size the header gives: false when the file ends first.
bool skipValue(QFile& file, const QByteArray& typeName, qint32 size)
{
    qint64 length = size;
    for (const auto& fixed : fixedSizes)
        if (typeName == fixed.type)
            length = fixed.size;
    if (typeName == "floatvector") {
        length = size - size % 4;
    } else if (typeName == "chlist") {
        // Channels up to an empty name, each name followed by 16 bytes.
        QByteArray name;
        for (;;) {
            if (!readName(file, &name))
                return false;
            if (name.isEmpty())
                return true;
            if (!file.seek(file.pos() + 16) || file.pos() > file.size())
                return false;
        }
    }
    return file.seek(file.pos() + length) && file.pos() <= file.size();
}

}

QString exrHeaderOverrun(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.isSequential())
        return QString();
    const qint64 fileSize = file.size();
    uchar start[8];
    if (file.read(reinterpret_cast<char*>(start), sizeof start) != qint64(sizeof start)
        || qFromLittleEndian<quint32>(start) != exrMagic)
        return QString();
    const bool multiPart = qFromLittleEndian<quint32>(start + 4) & multiPartFlag;

    // A header is a run of attributes ended by an empty name; a multi-part
    // file has several, the last followed by one more empty name.
    bool headerStart = true;
    QByteArray name, typeName;
    for (;;) {
        if (!readName(file, &name))
            return QString();
        if (name.isEmpty()) {
            if (!multiPart || headerStart)
                return QString();
            headerStart = true;
            continue;
        }
        headerStart = false;
        uchar sizeField[4];
        if (!readName(file, &typeName)
            || file.read(reinterpret_cast<char*>(sizeField), sizeof sizeField) != qint64(sizeof sizeField))
            return QString();
        const qint32 claimed = qFromLittleEndian<qint32>(sizeField);
        const qint64 left = fileSize - file.pos();
        if (claimed < 0)
            return QString(); // the library refuses a negative size without allocating
        if (claimed > left)
            return QObject::tr("%1 is damaged: its header attribute \"%2\" claims %3 bytes, but only %4 follow it")
                .arg(fileName, QString::fromLatin1(name))
                .arg(claimed)
                .arg(left);
        if (!skipValue(file, typeName, claimed))
            return QString();
    }
}

}
