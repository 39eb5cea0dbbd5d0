// SPDX-License-Identifier: BSD-3-Clause
#include "BeforeImage.h"

#include <SrgbConverter.h>
#include <WorkerThreads.h>

#include <algorithm>
#include <cmath>

namespace {

// Renders an HDR image to sRGB at a given exposure. The linear RGB conversion is kept between
// calls, so a new exposure of the same input costs only scaling and encoding, done in bands of
// rows.
const int rowsPerBand = 16;

}

void BeforeImage::clear()
{
    source = nullptr;
    linear.reset();
}

QImage BeforeImage::render(const HdrImage& input, double ev)
{
    // The input is known by its address alone: clear() must come first if its pixels change or its
    // memory is reused.
    if (source != &input || !linear) {
        linear = SrgbConverter::toLinearRgb(input);
        source = &input;
    }
    QImage out;
    SrgbConverter::prepareSrgbImage(*linear, out);
    const float gain = float(std::exp2(ev));
    const int width = linear->size().width();
    const int height = linear->size().height();
    if (gain == 1.0f) {
        SrgbConverter::toSrgbImage(*linear, out);
        return out;
    }
    // bits() may detach the image, so it is called once, before the bands share the pointer.
    uchar* bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    // Rounds up: 40 rows give 55 / 16 = 3 bands, the last holding rows 32 to 39.
    const int bands = (height + rowsPerBand - 1) / rowsPerBand;
    // Each band scales its rows into a one-row image of its own and encodes
    // that, rather than a scaled copy of the whole input.
    WorkerThreads::forEach(bands, [&](int band) {
        HdrImage row(QSize(width, 1), HdrImage::RGB);
        const int last = std::min(height, (band + 1) * rowsPerBand);
        for (int r = band * rowsPerBand; r < last; ++r) {
            const Color* from = (*linear)[r];
            Color* to = row[0];
            for (int c = 0; c < width; ++c)
                for (int i = 0; i < 3; ++i)
                    to[c][i] = from[c][i] * gain;
            SrgbConverter::toSrgbRow(row, 0, reinterpret_cast<quint32*>(bits + r * stride));
        }
    });
    return out;
}
