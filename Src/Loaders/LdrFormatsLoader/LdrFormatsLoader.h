#ifndef GM_LDRFORMATSLOADER_H
#define GM_LDRFORMATSLOADER_H

#include <HdrImage.h>
#include <ImageLoader.h>

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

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
    bool openFile() override;
    QSize getSize() override;
    /// An allocation failure passes to the caller as std::bad_alloc.
    Color* getData() override;
    HdrImage::ColorSpace getColorSpace() override;
    QString name() const override;

private:
    QImage image;
    QString fileName;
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
