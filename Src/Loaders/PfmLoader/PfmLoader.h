// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_PFMLOADER_H
#define GM_PFMLOADER_H

#include "../Common/ImageLimits.h"

#include <HdrImage.h>
#include <ImageLoader.h>

#include <QFile>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

/// Reads one portable float map and delivers it as Yxy, converted from
/// BT.709 primaries with the D65 white point exactly as the OpenEXR loader
/// converts the same floats.
///
/// The header is "PF" (RGB) or "Pf" (grey), whitespace, the width and the
/// height in decimal, whitespace, the scale, and one whitespace character;
/// the raw 32-bit floats follow, row by row from the bottom. A negative scale
/// means little-endian floats, a positive one big-endian. Its magnitude is
/// not applied: the values are delivered as they are stored, so that a file
/// and the same floats written as EXR load alike. A grey value v is the
/// colour (v, v, v). Bytes after the last row are ignored.
///
/// openFile refuses, with one warning saying why and before anything the
/// size of the image is allocated: a file that is missing or unreadable, does
/// not start with "PF" or "Pf", or whose width, height or scale is missing or
/// malformed (a dimension must be a positive whole number, the scale a finite
/// number other than 0); a size beyond maxImageSide a side or maxImagePixels
/// in all; and a file shorter than the header's size needs.
class PfmLoader : public ImageLoader
{
public:
    static constexpr int maxImageSide = GMLoaders::maxImageSide;
    static constexpr qint64 maxImagePixels = GMLoaders::maxImagePixels;

    PfmLoader();
    ~PfmLoader() override;

    void setFileName(const QString& fileName) override;
    /// Reads the header and keeps the file open for getData; false, with no
    /// file open and one warning, for every file refused as above.
    bool openFile() override;
    /// (0, 0) while no file is open.
    QSize getSize() override;
    /// Null while no file is open. Reads and converts the pixels in bands
    /// of rows, each on a thread of its own (up to 8) through a reused strip
    /// buffer of about 1 MB: beside the result only those strips are held.
    /// Throws Exception when the file no longer holds its pixels (cut short
    /// since openFile); an allocation failure passes as std::bad_alloc.
    Color* getData() override;
    HdrImage::ColorSpace getColorSpace() override;
    QString name() const override;

private:
    Q_DISABLE_COPY(PfmLoader)

    /// Why the open file's header is refused, or an empty string when it is
    /// accepted and recorded.
    QString readHeader();

    QString fileName;
    std::unique_ptr<QFile> file;
    QSize size{ 0, 0 };
    int channels = 0;
    bool littleEndian = false;
    qint64 pixelOffset = 0;
};

/// The plug-in's root object: declares "pfm" and creates PfmLoaders.
class PfmLoaderFactory : public QObject, public ImageLoaderFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID GM_IMAGE_LOADER_FACTORY_IID)
    Q_INTERFACES(ImageLoaderFactory)

public:
    QStringList extensions() const override;
    ImageLoaderPtr createLoader(const QString& fileName) const override;
};

#endif
