#include "SrgbConverter.h"

#include <QColorSpace>

#include <cmath>
#include <new>
#include <vector>

const float SrgbConverter::fromXyz[3][3] = {
    { 3.2409699f, -1.5373832f, -0.4986108f },
    { -0.9692436f, 1.8759675f, 0.0415551f },
    { 0.0556301f, -0.2039770f, 1.0569715f },
};

namespace {

// Linear values are quantised to 16 bits before the table look-up: the
// steepest part of the curve (slope 12.92 near black) then moves a code by
// at most 0.03, so the table agrees with the exact curve except where the
// exact value lies within that distance of a rounding boundary.
const int tableSteps = 65535;

const std::vector<uchar>& encodingTable()
{
    static const std::vector<uchar> table = [] {
        std::vector<uchar> t(tableSteps + 1);
        for (int i = 0; i <= tableSteps; ++i) {
            const double v = double(i) / tableSteps;
            const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
            t[i] = uchar(std::lround(s * 255.0));
        }
        return t;
    }();
    return table;
}

// NaN fails the first test and becomes 0.
inline int tableIndex(float v)
{
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return int(c * float(tableSteps) + 0.5f);
}

}

std::unique_ptr<HdrImage> SrgbConverter::toLinearRgb(const HdrImage& image)
{
    return std::unique_ptr<HdrImage>(image.toRgb(fromXyz));
}

int SrgbConverter::encode(float linear)
{
    return encodingTable()[tableIndex(linear)];
}

QImage SrgbConverter::toSrgbImage(const HdrImage& image)
{
    const std::unique_ptr<HdrImage> rgb = toLinearRgb(image);
    const int width = rgb->size().width();
    const int height = rgb->size().height();
    QImage out(width, height, QImage::Format_RGB32);
    if (out.isNull() && width > 0 && height > 0)
        throw std::bad_alloc();
    const uchar* table = encodingTable().data();
    for (int r = 0; r < height; ++r) {
        const float* src = &(*rgb)[r][0][0];
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(r));
        for (int c = 0; c < width; ++c, src += 3)
            dst[c] = 0xff000000u | QRgb(table[tableIndex(src[0])]) << 16 | QRgb(table[tableIndex(src[1])]) << 8
                | QRgb(table[tableIndex(src[2])]);
    }
    out.setColorSpace(QColorSpace::SRgb);
    return out;
}
