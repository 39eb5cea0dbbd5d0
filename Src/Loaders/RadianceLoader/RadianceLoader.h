// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_RADIANCELOADER_H
#define GM_RADIANCELOADER_H

#include "../Common/ImageLimits.h"
#include "RgbeHeader.h"

#include <HdrImage.h>
#include <ImageLoader.h>

#include <QFile>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

/// Reads one Radiance picture (RGBE or XYZE, see RgbeHeader and
/// RgbeScanLines for what is read) and delivers it upright in Yxy.
///
/// A pixel's channel with mantissa m and shared exponent e is 0 for e = 0
/// and otherwise (m + 0.5) / 256 · 2^(e − 128), which single precision holds
/// exactly, times the float nearest 1 / (the product of the exposures ×
/// the product of that channel's colour corrections). RGB goes to XYZ
/// through the header's primaries and white point, BT.709 and D65 when it
/// has none, with the OpenEXR loader's arithmetic; XYZ is taken as it is;
/// then Y, X / s, Y / s for s = X + Y + Z > 0, black otherwise. The same
/// float RGB read by the OpenEXR loader gives the same bits.
///
/// openFile reads the header only, and refuses, before anything the size of
/// the image is allocated, a picture of more than maxImageSide pixels along
/// either axis or maxImagePixels in all, or one whose scan lines could not
/// fit in what follows its header even at the fewest bytes a line can take.
/// Whenever openFile refuses a file, or getData finds its scan lines
/// damaged, it gives one warning saying why.
class RadianceLoader : public ImageLoader
{
public:
    static constexpr int maxImageSide = GMLoaders::maxImageSide;
    static constexpr qint64 maxImagePixels = GMLoaders::maxImagePixels;

    void setFileName(const QString& fileName) override;
    /// Opens the file and reads its header; false, with no file open and one
    /// warning, for a file that is missing, unreadable, no Radiance picture
    /// or beyond the limits above.
    bool openFile() override;
    /// The upright size; (0, 0) with no file open.
    QSize getSize() override;
    /// Reads what follows the header anew, up to the most bytes its lines
    /// can take (8 a pixel and 4 a line; repetitions of nothing beyond that
    /// read as the end of the file), into memory, and decodes and converts
    /// bands of scan lines on threads started for the call while one thread
    /// finds where each band starts. Null, with one warning naming the first
    /// damaged line, when a line is damaged; nothing is kept. An allocation
    /// failure passes to the caller as std::bad_alloc. Beside the result it
    /// holds those bytes and a line's planes and floats a thread.
    Color* getData() override;
    HdrImage::ColorSpace getColorSpace() override;
    QString name() const override;

private:
    QString fileName;
    std::unique_ptr<QFile> file;
    GMLoaders::RgbeHeader header;
    float scale[3] = { 1.0f, 1.0f, 1.0f };
};

/// The plug-in's root object: declares "hdr" and "pic" and creates
/// RadianceLoaders.
class RadianceLoaderFactory : public QObject, public ImageLoaderFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID GM_IMAGE_LOADER_FACTORY_IID)
    Q_INTERFACES(ImageLoaderFactory)

public:
    QStringList extensions() const override;
    ImageLoaderPtr createLoader(const QString& fileName) const override;
};

#endif
