#ifndef GM_OPENEXRLOADER_H
#define GM_OPENEXRLOADER_H

#include "ImageLoader.h"

#include <ImathBox.h>
#include <ImfRgbaFile.h>

#include <QObject>

/// Reads one OpenEXR file through the library's RGBA interface, whatever
/// channels it stores, and delivers its data window as Yxy, converted with
/// the primaries and white point the file declares (BT.709 and D65 when it
/// declares none).
///
/// A header may ask for at most maxImageSide pixels along either axis and
/// maxImagePixels (268 megapixels, 3.2 GB of triples) in all; a
/// larger data window fails in openFile, before anything the size of the
/// image is allocated, so that a damaged header cannot exhaust memory.
class OpenExrLoader : public ImageLoader
{
public:
    static constexpr int maxImageSide = 1 << 16;
    static constexpr qint64 maxImagePixels = qint64(1) << 28;

    OpenExrLoader();
    ~OpenExrLoader() override;

    void setFileName(const QString& fileName) override;
    /// False, with no file open, when the file is missing, unreadable, no
    /// OpenEXR file or larger than the limits above.
    bool openFile() override;
    /// The data window's size, recorded for getData; (0, 0) with no file.
    QSize getSize() override;
    /// Null when no file is open or no window was recorded. Reads the window
    /// in strips of scan lines, so that beside the result only one strip of
    /// half-precision pixels is held. The library's errors on damaged pixel
    /// data pass to the caller, and nothing is kept.
    Color* getData() override;
    HdrImage::ColorSpace getColorSpace() override;
    QString name() const override;

private:
    Q_DISABLE_COPY(OpenExrLoader)

    void closeFile();

    Imf::RgbaInputFile* file;
    QString fileName;
    int width;
    int height;
    Imath::Box2i dw;
};

/// The plug-in's root object: declares "exr" and creates OpenExrLoaders.
class OpenExrLoaderFactory : public QObject, public ImageLoaderFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Glowmantle.ImageLoaderFactory/1.1")
    Q_INTERFACES(ImageLoaderFactory)

public:
    QStringList extensions() const override;
    ImageLoaderPtr createLoader(const QString& fileName) const override;
};

#endif
