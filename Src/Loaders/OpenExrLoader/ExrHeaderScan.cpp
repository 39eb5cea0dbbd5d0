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
        if (!file.seek(file.pos() + claimed))
            return QString();
    }
}

}
