// SPDX-License-Identifier: BSD-3-Clause
#include "HdrImage.h"

#include "Exceptions.h"
#include "ImageLoader.h"
#include "ImageLoaderManager.h"
#include "PixelArray.h"
#include "YxyToRgb.h"

#include <QDir>
#include <QObject>

#include <algorithm>
#include <memory>

// Keeps a picture's pixels in one owned heap array, with size, colour space and null flag changed
// in step with it. Pixels come from a copy, from resize() or from a loader found through
// ImageLoaderManager; a replaced array is freed only once its successor is in hand. toRgb() leaves
// this image alone and returns a new one, sending Yxy pixels through YxyToRgb. The table here is
// indexed by the ColorSpace value, so its entries follow the order NONE, RGB, Yxy.
const int HdrImage::YIndices[3] = { -1, -1, 0 };

HdrImage::HdrImage() : width(0), height(0), data(nullptr), null(true), space(NONE)
{
}

HdrImage::HdrImage(const HdrImage& im)
    : width(im.width), height(im.height), data(nullptr), null(im.null), space(im.space)
{
    if (im.data) {
        data = PixelArray::allocate<Color>(std::size_t(im.pixelCount()));
        std::copy(im.data, im.data + im.pixelCount(), data);
    }
}

HdrImage::HdrImage(QSize size, ColorSpace colorSpace) : HdrImage()
{
    // resize() resets the space to NONE, so the space is set after it. A size of (-5, 4) becomes 0
    // by 4.
    resize(qMax(size.width(), 0), qMax(size.height(), 0));
    space = colorSpace;
}

HdrImage::HdrImage(const QString& fileName) : HdrImage()
{
    // The delegated constructor has completed by now, so the destructor still runs if load()
    // throws.
    load(fileName);
}

HdrImage::~HdrImage()
{
    delete[] data;
}

void HdrImage::resize(int w, int h)
{
    // Allocate first: a failure leaves the image as it was.
    Color* fresh = PixelArray::allocate<Color>(std::size_t(qint64(w) * h));
    delete[] data;
    data = fresh;
    width = w;
    height = h;
    space = NONE;
    null = false;
}

HdrImage* HdrImage::toRgb(const float (*toRgbMatrix)[3]) const
{
    switch (space) {
    case RGB:
        return new HdrImage(*this);
    case Yxy:
        return fromYxyToRgb(toRgbMatrix);
    default:
        throw Exception(QObject::tr("Transformation from the current color space to RGB not implemented yet."));
    }
}

HdrImage* HdrImage::fromYxyToRgb(const float (*matrix)[3]) const
{
    // Owns the result until release(), so a failed allocation in resize() leaks nothing.
    std::unique_ptr<HdrImage> rgb(new HdrImage());
    rgb->resize(width, height);
    rgb->space = RGB;

    const YxyToRgb convert(matrix);
    const float* src = reinterpret_cast<const float*>(data);
    float* dst = reinterpret_cast<float*>(rgb->data);
    // Counted in floats, three to a pixel: a 2 by 2 image gives n = 12, and i takes 0, 3, 6 and 9.
    const qint64 n = pixelCount() * 3;
    for (qint64 i = 0; i < n; i += 3)
        convert.pixel(src + i, dst + i);
    return rgb.release();
}

void HdrImage::load(const QString& fileName)
{
    ImageLoaderPtr loader = Singleton<ImageLoaderManager>::instance()->getLoader(fileName);

    auto loadError = [&]() {
        return Exception(QObject::tr("Error while loading %1: %2 was unable to load the file.")
                             .arg(QDir(fileName).dirName())
                             .arg(loader->name()));
    };

    if (!loader->openFile())
        throw loadError();

    // Everything the loader reports is gathered before the image changes, so
    // that an exception from the loader leaves the previous picture intact.
    const QSize newSize = loader->getSize();
    const ColorSpace newSpace = loader->getColorSpace();
    Color* newData = loader->getData();

    delete[] data;
    data = newData;
    width = newSize.width();
    height = newSize.height();
    space = newSpace;

    // Any other colour space would index past YIndices.
    const bool knownSpace = space == NONE || space == RGB || space == Yxy;
    if (width <= 0 || height <= 0 || !data || !knownSpace) {
        delete[] data;
        // Cleared so that the destructor does not free the array a second time.
        data = nullptr;
        width = 0;
        height = 0;
        null = true;
        space = NONE;
        throw loadError();
    }
    null = false;
    qDebug("%s loaded.", fileName.toStdString().c_str());
}
