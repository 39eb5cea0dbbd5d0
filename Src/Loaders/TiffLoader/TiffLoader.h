// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TIFFLOADER_H
#define GM_TIFFLOADER_H

#include "../Common/ImageLimits.h"

#include <HdrImage.h>
#include <ImageLoader.h>

#include <QFile>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

/// Reads the first image of one TIFF file through libtiff and delivers it
/// in Yxy.
///
/// Samples read directly, in strips or tiles, contiguous or in separate
/// planes, with any compression libtiff decodes (predictors included):
/// - 16-bit half, 32-bit and 64-bit float grey (1 colour sample) or RGB
///   (3): scene-linear, converted through the primaries and white point of
///   the PrimaryChromaticities and WhitePoint tags (BT.709 and D65 for a tag
///   that is absent), exactly as the OpenEXR loader converts the same values;
/// - LogLuv (SGILOG, SGILOG24) and LogL, decoded by libtiff to float XYZ
///   (or Y) and taken as they are;
/// - 8- and 16-bit unsigned grey or RGB: each value over 255 or 65535, then
///   the 8-bit loader's fixed matrix with no curve, so that an 8-bit file
///   gives that loader's bits.
/// Samples beyond the colour ones (alpha among them) are not read. Other
/// unsigned integer images (palette, 1 to 4 bits, white-is-zero grey, CMYK,
/// YCbCr, CIE L*a*b*) go through libtiff's 8-bit RGBA reader and the same
/// matrix, colour as the reader gives it; signed, complex and other float
/// images are refused. The Orientation tag is applied.
///
/// Refused in openFile, before anything the size of the image is allocated:
/// a size beyond maxImageSide a side or maxImagePixels in all, strips or
/// tiles that do not match the image's geometry, lie beyond the end of the
/// file or, uncompressed, hold fewer bytes than their rows need.
///
/// Whenever it refuses a file it says why in one warning (libtiff's first
/// error, or the reason above); libtiff's messages never reach stderr. A
/// file whose pixel data turns out damaged while getData decodes it gives
/// libtiff's error in one warning and a null array.
class TiffLoader : public ImageLoader
{
public:
    static constexpr int maxImageSide = GMLoaders::maxImageSide;
    static constexpr qint64 maxImagePixels = GMLoaders::maxImagePixels;

    TiffLoader();
    ~TiffLoader() override;

    void setFileName(const QString& fileName) override;
    /// False, with one warning and no file open, when the file is missing,
    /// no TIFF file, of samples not read or beyond the limits above.
    bool openFile() override;
    /// The size after orientation; (0, 0) with no file open.
    QSize getSize() override;
    /// A new array of triples; null with one warning when the pixel data
    /// cannot be decoded, and null with no file open. Beside the result it
    /// holds one strip or tile in the file's samples (the whole image in
    /// 8-bit RGBA for files read through libtiff's RGBA reader, and a second
    /// array of triples for orientations that turn the image).
    Color* getData() override;
    HdrImage::ColorSpace getColorSpace() override;
    QString name() const override;

    struct Open; // libtiff's handle and what openFile found out

private:
    Q_DISABLE_COPY(TiffLoader)

    void close();

    QString fileName;
    std::unique_ptr<Open> open;
};

/// The plug-in's root object: declares "tif" and "tiff" and creates
/// TiffLoaders. Its file sorts after the 8-bit loader's, so that the
/// registry files it under "tiff" in that loader's place.
class TiffLoaderFactory : public QObject, public ImageLoaderFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID GM_IMAGE_LOADER_FACTORY_IID)
    Q_INTERFACES(ImageLoaderFactory)

public:
    QStringList extensions() const override;
    ImageLoaderPtr createLoader(const QString& fileName) const override;
};

#endif
