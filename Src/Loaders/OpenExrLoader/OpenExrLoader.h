// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_OPENEXRLOADER_H
#define GM_OPENEXRLOADER_H

#include "../Common/ImageLimits.h"

#include "ImageLoader.h"

#include <ImathBox.h>
#include <ImathMatrix.h>
#include <ImfInputFile.h>
#include <ImfRgbaFile.h>

#include <QObject>

#include <string>

/// Reads one OpenEXR file and delivers its data window as Yxy, converted
/// with the primaries and white point the file declares (BT.709 and D65 when
/// it declares none).
///
/// The colours are the channels R, G and B, or luminance Y with chroma RY
/// and BY, of the top level; a file with none of these there is read from
/// the first layer, in the library's order of layer names, that has R, G and
/// B or Y (failing that, the first with any of them), and says which on the
/// debug stream: "Reading layer diffuse of x.exr". Missing colour channels
/// read as 0. Files whose colour channels are all half precision, and
/// luminance/chroma files, go through the library's RGBA interface; the
/// others (float and unsigned channels, layers) through its general one,
/// into float, so that values beyond the range of half precision survive.
/// Both give the same bits for the same half values.
///
/// A header may ask for at most maxImageSide pixels along either axis and
/// maxImagePixels (268 megapixels, 3.2 GB of triples) in all, and no header
/// attribute may claim more bytes than follow it in the file; a file beyond
/// these fails in openFile, before anything the size of the image or of the
/// claim is allocated, so that a damaged header cannot exhaust memory.
///
/// Whenever openFile refuses a file it says why in one warning: the
/// library's own message, a size over the limits ("16385 × 16384 is more
/// than the 268435456 pixels this loader accepts"), a header claiming more
/// than the file holds, or the channels of a file without colour.
class OpenExrLoader : public ImageLoader
{
public:
    static constexpr int maxImageSide = GMLoaders::maxImageSide;
    static constexpr qint64 maxImagePixels = GMLoaders::maxImagePixels;

    OpenExrLoader();
    ~OpenExrLoader() override;

    void setFileName(const QString& fileName) override;
    /// False, with no file open and one warning, when the file is missing,
    /// unreadable, no OpenEXR file, beyond the limits above or without
    /// colour channels.
    bool openFile() override;
    /// The data window's size, recorded for getData; (0, 0) with no file.
    QSize getSize() override;
    /// Null when no file is open or no window was recorded. Reads the window
    /// in strips of scan lines, so that beside the result only one strip of
    /// pixels is held. The library's errors on damaged pixel data pass to
    /// the caller, and nothing is kept.
    Color* getData() override;
    HdrImage::ColorSpace getColorSpace() override;
    QString name() const override;

private:
    Q_DISABLE_COPY(OpenExrLoader)

    void closeFile();
    const Imf::Header& header() const;
    Color* readRgba(const Imath::M44f& M);
    Color* readPlanes(const Imath::M44f& M);

    Imf::RgbaInputFile* file;
    QString fileName;
    int width;
    int height;
    Imath::Box2i dw;
    // Open instead of file for colours read as float, one plane a channel;
    // planeChannels names the channels of the red, green and blue planes
    // (the same one thrice for luminance alone).
    Imf::InputFile* floatFile;
    std::string planeChannels[3];
};

/// The plug-in's root object: declares "exr" and creates OpenExrLoaders.
class OpenExrLoaderFactory : public QObject, public ImageLoaderFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID GM_IMAGE_LOADER_FACTORY_IID)
    Q_INTERFACES(ImageLoaderFactory)

public:
    QStringList extensions() const override;
    ImageLoaderPtr createLoader(const QString& fileName) const override;
};

#endif
