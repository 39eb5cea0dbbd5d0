// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_LDRFORMATSLOADER_H
#define GM_LDRFORMATSLOADER_H

#include "../Common/ImageLimits.h"

#include <HdrImage.h>
#include <ImageLoader.h>

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class QImageReader;

/// Reads one 8-bit image file (BMP, GIF, JPEG, PNG, TIFF or anything else
/// Qt's image reader recognises by content) and delivers it in Yxy through
/// a fixed RGB-to-XYZ matrix. No transfer curve is undone. A JPEG or TIFF
/// file whose orientation tag (EXIF or TIFF, values 1 to 8) asks for its
/// pixels to be mirrored or turned is delivered as it is to be shown:
/// upright, width and height swapped for a quarter turn. Other formats are
/// delivered as stored.
///
/// An image is refused, before anything its size is allocated, when it is
/// wider or higher than maxImageSide, has more than maxImagePixels (3.2 GB
/// of triples), more than pixelsPerByte for each byte of its file (but any
/// file may hold minPixels), or would take the reader beyond its limit; the
/// size in these refusals is the upright one.
class LdrFormatsLoader : public ImageLoader
{
public:
    static constexpr int maxImageSide = GMLoaders::maxImageSide;
    static constexpr qint64 maxImagePixels = GMLoaders::maxImagePixels;
    /// Files of these formats hold far fewer: a 1-bit PNG of zeros about
    /// 8000 pixels a byte (a blank fax-coded TIFF page, which may hold more,
    /// is refused). A header that claims more has no pixels behind it, and
    /// some readers fill in what is missing: a 120-byte BMP would cost
    /// gigabytes.
    static constexpr qint64 pixelsPerByte = 1 << 16;
    static constexpr qint64 minPixels = 1 << 20;
    /// Qt's image reader limit while openFile decodes, in megabytes: 4 bytes
    /// for each pixel the file may hold, up to this from files of 4 KB. The
    /// reader counts at least 4 bytes a pixel, so Qt's default of 128
    /// refuses panoramas above about 33 megapixels; 1024 admits
    /// maxImagePixels of 8-bit colour and half as many of 16-bit colour.
    static const int allocationLimit = 1024;

    void setFileName(const QString& fileName) override;
    /// Decodes the whole file; the reader's allocation limit is set for the
    /// call and then put back. Pixels of up to 32 bits are decoded into the
    /// end of the array that getData will hand out, so that no second
    /// image-sized block is needed; a file to be mirrored or turned is
    /// turned upright by Qt's reader into one copy at the decoded depth,
    /// which getData converts into that array. A file that it refuses or
    /// cannot decode makes it give one warning that says why.
    bool openFile() override;
    QSize getSize() override;
    /// The first call after openFile converts pixels decoded into the array
    /// where they lie and hands the array out; a later call decodes the file
    /// again and throws Exception if it no longer can, or if its size
    /// changed. An allocation failure passes to the caller as std::bad_alloc.
    Color* getData() override;
    HdrImage::ColorSpace getColorSpace() override;
    QString name() const override;

private:
    /// Makes image a view of the end of a new triples array, laid out as the
    /// reader will decode; leaves both null when the pixels do not fit in
    /// 32 bits, the reader cannot tell beforehand, or the allocation fails.
    void prepareInPlace(QImageReader& reader, QSize claimed);
    /// Converts image, a view of the end of triples, into triples.
    void convertInPlace();

    QImage image;
    QString fileName;
    std::unique_ptr<Color[]> triples;
    bool inPlace = false;
    bool handedOut = false;
    QSize size{ 0, 0 };
};

/// The plug-in's root object.
class LdrFormatsLoaderFactory : public QObject, public ImageLoaderFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID GM_IMAGE_LOADER_FACTORY_IID)
    Q_INTERFACES(ImageLoaderFactory)

public:
    /// "bmp", "gif", "jpg", "jpeg", "png", "tiff", in this order.
    QStringList extensions() const override;
    ImageLoaderPtr createLoader(const QString& fileName) const override;
};

#endif
