// SPDX-License-Identifier: BSD-3-Clause
#include "SrgbConverter.h"

#include <PixelArray.h>

#include "SrgbRowEncoder.h"
#include "WorkerThreads.h"

#include <YxyToRgb.h>

#include <QColorSpace>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {

// Below this many pixels a single thread is quicker than handing out work.
const qint64 parallelPixels = 1 << 16;

// Two MiB, 2097152 bytes: both the alignment of a large buffer and the unit its size is rounded up
// to.
const size_t hugePage = size_t(2) << 20;

// A fresh image's page faults cost more than its conversion: large images
// get memory in huge pages where the system offers them on request.
QImage newDisplayImage(int width, int height)
{
    // Widened before multiplying, so that a large image cannot overflow int. Images under 8 MiB,
    // that is 2097152 pixels, take Qt's own allocation.
    const size_t bytes = size_t(width) * size_t(height) * 4;
    if (bytes < 4 * hugePage)
        return QImage(width, height, QImage::Format_RGB32);
    // aligned_alloc wants a size that is a multiple of the alignment: 6000 x 4000 pixels are
    // 96000000 bytes, which round up to 46 huge pages, 96468992 bytes.
    const size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
    void* data = std::aligned_alloc(hugePage, rounded);
    if (!data)
        throw std::bad_alloc();
    PixelArray::adviseHugePages(data, rounded);
    // QImage only borrows the buffer; std::free runs on it when the last QImage sharing it goes. A
    // null image never took it over, hence the explicit free below.
    QImage image(static_cast<uchar*>(data), width, height, qsizetype(width) * 4, QImage::Format_RGB32, std::free, data);
    if (image.isNull())
        std::free(data);
    return image;
}

}

std::unique_ptr<HdrImage> SrgbConverter::toLinearRgb(const HdrImage& image)
{
    return std::unique_ptr<HdrImage>(image.toRgb(fromXyz));
}

int SrgbConverter::encode(float linear)
{
    return SrgbRowEncoder::encode(linear);
}

int SrgbConverter::encode16(float linear)
{
    if (!(linear > 0.0f)) // NaN too
        return 0;
    if (linear >= 1.0f)
        return 65535;
    const double v = linear;
    // Linear 0.5 takes the power branch: 1.055 * 0.74915 - 0.055 = 0.73536, which times 65535
    // rounds to 48192.
    const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return int(std::lround(s * 65535.0));
}

void SrgbConverter::toLinearRow(const HdrImage& image, int row, float* out)
{
    checkConvertible(image);
    const int width = image.size().width();
    const float* src = &image[row][0][0];
    if (image.colorSpace() == HdrImage::RGB) {
        std::copy(src, src + qint64(width) * 3, out);
        return;
    }
    const YxyToRgb convert(fromXyz);
    for (int i = 0; i < width * 3; i += 3)
        convert.pixel(src + i, out + i);
}

// The conversion is run only for its exception; deleting the result keeps it from leaking should
// the call return.
void SrgbConverter::checkConvertible(const HdrImage& image)
{
    // The library's own conversion reports an image in no colour space.
    if (image.colorSpace() != HdrImage::RGB && image.colorSpace() != HdrImage::Yxy)
        delete image.toRgb(fromXyz);
}

// Anything but Yxy is read as RGB here without a check, so callers run checkConvertible once
// before their rows.
void SrgbConverter::toSrgbRow(const HdrImage& image, int row, quint32* out)
{
    const float* src = &image[row][0][0];
    const int width = image.size().width();
    if (image.colorSpace() == HdrImage::Yxy)
        SrgbRowEncoder::encodeYxy(src, width, fromXyz, out);
    else
        SrgbRowEncoder::encodeRgb(src, width, out);
}

QImage SrgbConverter::toSrgbImage(const HdrImage& image)
{
    QImage out;
    toSrgbImage(image, out);
    return out;
}

void SrgbConverter::prepareSrgbImage(const HdrImage& image, QImage& out)
{
    checkConvertible(image);
    const int width = image.size().width();
    const int height = image.size().height();
    // A shared image must be replaced, since writing through bits() would first copy the old
    // pixels.
    if (out.size() != QSize(width, height) || out.format() != QImage::Format_RGB32 || !out.isDetached()) {
        QImage fresh = newDisplayImage(width, height);
        if (fresh.isNull() && width > 0 && height > 0)
            throw std::bad_alloc();
        out = std::move(fresh);
    }
    out.setColorSpace(QColorSpace::SRgb);
}

void SrgbConverter::toSrgbImage(const HdrImage& image, QImage& out)
{
    prepareSrgbImage(image, out);
    const int width = image.size().width();
    const int height = image.size().height();
    // Taken once, before any thread starts: non-const bits() may detach the image, so the workers
    // see only the raw pointer.
    uchar* bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    const auto convert = [&](int first, int last) {
        for (int r = first; r < last; ++r)
            toSrgbRow(image, r, reinterpret_cast<quint32*>(bits + r * stride));
    };
    if (qint64(width) * height < parallelPixels) {
        convert(0, height);
    } else {
        // Several bands a thread even out the threads' speeds.
        const int bands = std::min(height, WorkerThreads::count() * 4);
        // Each band ends where the next begins, so every row is converted once: 1000 rows in 32
        // bands give 0 to 31, then 31 to 62. The 64-bit product cannot overflow.
        WorkerThreads::forEach(
            bands, [&](int b) { convert(int(qint64(height) * b / bands), int(qint64(height) * (b + 1) / bands)); });
    }
}
