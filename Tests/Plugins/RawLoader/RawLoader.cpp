// SPDX-License-Identifier: BSD-3-Clause
#include "RawLoader.h"

#include <Exceptions.h>

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstring>

// Layout: "GMRAW <width> <height> <space> <flags>\n", then width * height * 3
// native floats. flags is "-" or a comma list of failopen, throwsize,
// throwspace, throwdata, nulldata, warn (a warning as the file opens) and
// gate (getData waits until "<file name>.go" exists, a slow load that the
// test ends when it wants; after a minute it gives up waiting, so that a
// host that loads on its GUI thread fails its test instead of hanging).
bool RawLoader::openFile()
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> header = file.readLine(4096).trimmed().split(' ');
    if (header.size() != 5 || header[0] != "GMRAW")
        return false;
    width = header[1].toInt();
    height = header[2].toInt();
    space = header[3].toInt();
    if (header[4] != "-")
        flags = QString::fromLatin1(header[4]).split(QLatin1Char(','));
    pixels = file.readAll();
    if (flags.contains(QLatin1String("warn")))
        qWarning("%s: refused on demand", qPrintable(QFileInfo(fileName).fileName()));
    return !flags.contains(QLatin1String("failopen"));
}

QSize RawLoader::getSize()
{
    if (flags.contains(QLatin1String("throwsize")))
        throw Exception(QStringLiteral("size failed"));
    return QSize(width, height);
}

HdrImage::ColorSpace RawLoader::getColorSpace()
{
    if (flags.contains(QLatin1String("throwspace")))
        throw Exception(QStringLiteral("colour space failed"));
    return HdrImage::ColorSpace(space);
}

Color* RawLoader::getData()
{
    if (flags.contains(QLatin1String("gate")))
        for (int i = 0; i < 6000 && !QFileInfo::exists(fileName + QLatin1String(".go")); ++i)
            QThread::msleep(10);
    if (flags.contains(QLatin1String("throwdata")))
        throw Exception(QStringLiteral("data failed"));
    if (flags.contains(QLatin1String("nulldata")))
        return nullptr;
    const qint64 count = width > 0 && height > 0 ? qint64(width) * height : 0;
    Color* data = new Color[count];
    const qint64 bytes = qMin<qint64>(count * qint64(sizeof(Color)), pixels.size());
    std::memset(static_cast<void*>(data), 0, count * sizeof(Color));
    std::memcpy(static_cast<void*>(data), pixels.constData(), bytes);
    return data;
}

ImageLoaderPtr RawLoaderFactory::createLoader(const QString& fileName) const
{
    ImageLoaderPtr loader(new RawLoader);
    loader->setFileName(fileName);
    return loader;
}
