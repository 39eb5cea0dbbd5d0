// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_RAWIMAGE_H
#define GM_TEST_RAWIMAGE_H

// Test fixtures in the raw loader's format (Tests/Plugins/RawLoader): an
// HdrImage with exactly the pixels a test wants, in any colour space.

#include <HdrImage.h>
#include <ImageLoaderManager.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

#include <memory>

namespace GMTest {

/// Writes a raw image. values holds width * height * 3 floats, row-major;
/// flags is "-" or a comma list of failopen, throwsize, throwspace,
/// throwdata, nulldata, warn (the loader warns "<file name>: refused on
/// demand" as it opens the file), gate (the loader's getData waits until a
/// file "<path>.go" exists).
inline bool writeRawImage(const QString& path, int width, int height, HdrImage::ColorSpace space,
                          const QVector<float>& values, const char* flags = "-")
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(QByteArray("GMRAW ") + QByteArray::number(width) + ' ' + QByteArray::number(height) + ' '
               + QByteArray::number(int(space)) + ' ' + flags + '\n');
    file.write(reinterpret_cast<const char*>(values.constData()), values.size() * qint64(sizeof(float)));
    return file.error() == QFile::NoError;
}

/// Registers the raw loader (built into tests/plugins/raw) with the registry.
inline void registerRawLoader()
{
    Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_TEST_PLUGINS_DIR "/raw"));
}

/// An image with the given pixels, loaded through the registry. Needs
/// registerRawLoader() first.
inline std::unique_ptr<HdrImage> makeImage(int width, int height, HdrImage::ColorSpace space,
                                           const QVector<float>& values)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.gmraw"));
    if (!writeRawImage(path, width, height, space, values))
        return nullptr;
    return std::unique_ptr<HdrImage>(new HdrImage(path));
}

/// A Yxy image whose every pixel has the given luminance and chromaticity.
inline std::unique_ptr<HdrImage> makeYxyImage(const QVector<float>& luminances, int width, float x = 0.3127f,
                                              float y = 0.3290f)
{
    QVector<float> values;
    values.reserve(luminances.size() * 3);
    for (float Y : luminances)
        values << Y << x << y;
    return makeImage(width, int(luminances.size() / width), HdrImage::Yxy, values);
}

}

#endif
