// SPDX-License-Identifier: BSD-3-Clause
#include "ClippingOverlay.h"

#include <WorkerThreads.h>

#include <algorithm>
#include <atomic>
#include <cmath>

const QColor ClippingOverlay::shadowColor(0, 64, 255);
const QColor ClippingOverlay::highlightColor(255, 0, 0);
const QColor ClippingOverlay::nonFiniteColor(255, 0, 255);

namespace {

const int rowsPerBand = 32;

}

QImage ClippingOverlay::render(const QImage& output, const HdrImage* input, Counts* counts)
{
    const QImage source =
        output.format() == QImage::Format_RGB32 ? output : output.convertToFormat(QImage::Format_RGB32);
    const int width = source.width();
    const int height = source.height();
    QImage marks(width, height, QImage::Format_ARGB32_Premultiplied);
    if (marks.isNull()) {
        if (counts)
            *counts = Counts();
        return marks;
    }
    if (input && input->size() != source.size())
        input = nullptr;
    const QRgb shadow = shadowColor.rgba();
    const QRgb highlight = highlightColor.rgba();
    const QRgb nonFinite = nonFiniteColor.rgba();
    std::atomic<qint64> shadows(0), highlights(0), nonFinites(0);
    const int bands = (height + rowsPerBand - 1) / rowsPerBand;
    WorkerThreads::forEach(bands, [&](int band) {
        qint64 s = 0, h = 0, n = 0;
        const int last = std::min(height, (band + 1) * rowsPerBand);
        for (int r = band * rowsPerBand; r < last; ++r) {
            const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(r));
            auto* out = reinterpret_cast<QRgb*>(marks.scanLine(r));
            const Color* hdr = input ? (*input)[r] : nullptr;
            for (int c = 0; c < width; ++c) {
                const QRgb v = in[c];
                const int lo = std::min({ qRed(v), qGreen(v), qBlue(v) });
                const int hi = std::max({ qRed(v), qGreen(v), qBlue(v) });
                QRgb mark = 0;
                if (hdr && !(std::isfinite(hdr[c][0]) && std::isfinite(hdr[c][1]) && std::isfinite(hdr[c][2]))) {
                    mark = nonFinite;
                    ++n;
                } else if (hi == 255) {
                    mark = highlight;
                    ++h;
                } else if (lo == 0) {
                    mark = shadow;
                    ++s;
                }
                out[c] = mark;
            }
        }
        shadows += s;
        highlights += h;
        nonFinites += n;
    });
    if (counts) {
        counts->shadows = shadows;
        counts->highlights = highlights;
        counts->nonFinite = nonFinites;
    }
    return marks;
}
