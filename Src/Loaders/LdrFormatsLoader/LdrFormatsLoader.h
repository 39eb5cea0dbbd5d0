#ifndef GM_LDRFORMATSLOADER_H
#define GM_LDRFORMATSLOADER_H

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
/// a fixed RGB-to-XYZ matrix. No transfer curve is undone.
class LdrFormatsLoader : public ImageLoader
{
public:
    /// Qt's image reader limit while openFile decodes, in megabytes, for a
    /// file of 2 GB or more; smaller files get less (see openFile). Qt's
    /// default of 128 refuses panoramas above about 33 megapixels; 1024
    /// admits 268 megapixels of 8-bit colour (decoded at 4 bytes a pixel) or
    /// 134 of 16-bit colour, and still refuses files that claim more.
    static const int allocationLimit = 1024;

    void setFileName(const QString& fileName) override;
    /// Decodes the whole file; the reader's allocation limit is set for the
    /// call, by the file's size up to allocationLimit, and then put back.
    /// Pixels of up to 32 bits are decoded into the end of the array that
    /// getData will hand out, so that no second image-sized block is needed.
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
    void prepareInPlace(QImageReader& reader, QSize claimed, int limitMegabytes);
    /// Converts image, a view of the end of triples, into triples.
    void convertInPlace();

    QImage image;
    QString fileName;
    std::unique_ptr<Color[]> triples;
    bool inPlace = false;
    bool handedOut = false;
    QSize size{0, 0};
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
