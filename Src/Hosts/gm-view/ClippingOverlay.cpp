// SPDX-License-Identifier: BSD-3-Clause
#include "ClippingOverlay.h"

#include <WorkerThreads.h>

#include <QColorSpace>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>

// Paints a marked copy of an 8-bit output and counts the marks, in bands of rows handed to worker
// threads. The first render after a new input searches that input for non-finite pixels and keeps
// their indices. A render then classifies the output's pixels by their channels, and a last serial
// pass paints the kept indices over the result and corrects the counts. render reads the input's
// size each time, so the input must outlive its use here.
const QColor ClippingOverlay::shadowColor(0, 64, 255);
const QColor ClippingOverlay::highlightColor(255, 0, 0);
const QColor ClippingOverlay::nonFiniteColor(255, 0, 255);

namespace {

const int rowsPerBand = 32;

// 0xff in all of a channel's bits means 255, none of them 0.
bool hasHigh(QRgb v)
{
    return (v & 0xff0000u) == 0xff0000u || (v & 0xff00u) == 0xff00u || (v & 0xffu) == 0xffu;
}

// Like hasHigh, leaves out the top byte, which is alpha and says nothing of the colour: 0xff400010
// is low because its green is 0.
bool hasLow(QRgb v)
{
    return (v & 0xff0000u) == 0 || (v & 0xff00u) == 0 || (v & 0xffu) == 0;
}

// Rounds up, so that a shorter last band takes the remaining rows: 100 rows give 131 / 32 = 4
// bands, the fourth of 4 rows; 0 rows give none.
int bandsOf(int height)
{
    return (height + rowsPerBand - 1) / rowsPerBand;
}

}

void ClippingOverlay::setInput(const HdrImage* image)
{
    if (image == input && scanned)
        return;
    input = image;
    scanned = false;
    nonFinite.clear();
    nonFinite.shrink_to_fit();
}

void ClippingOverlay::render(const QImage& output, QImage& marks, Counts* counts)
{
    const QImage source =
        output.format() == QImage::Format_RGB32 ? output : output.convertToFormat(QImage::Format_RGB32);
    const int width = source.width();
    const int height = source.height();
    if (marks.size() != source.size() || marks.format() != QImage::Format_RGB32 || !marks.isDetached())
        marks = QImage(width, height, QImage::Format_RGB32);
    // QImage reports a failed allocation as a null image; an output without pixels gives a null
    // image too, which is no failure.
    if (marks.isNull() && width > 0 && height > 0)
        throw std::bad_alloc();
    marks.setColorSpace(source.colorSpace());

    if (!scanned && input) {
        const int inputWidth = input->size().width();
        std::mutex found;
        WorkerThreads::forEach(bandsOf(input->size().height()), [&](int band) {
            std::vector<qint64> here;
            const int last = std::min(input->size().height(), (band + 1) * rowsPerBand);
            for (int r = band * rowsPerBand; r < last; ++r) {
                const Color* row = (*input)[r];
                for (int c = 0; c < inputWidth; ++c)
                    if (!(std::isfinite(row[c][0]) && std::isfinite(row[c][1]) && std::isfinite(row[c][2])))
                        here.push_back(qint64(r) * inputWidth + c);
            }
            if (!here.empty()) {
                // Locked once per band, not per pixel. Bands finish in no fixed order, so the
                // indices are not sorted overall; the pass that reads them does not need them to
                // be.
                const std::lock_guard<std::mutex> lock(found);
                nonFinite.insert(nonFinite.end(), here.begin(), here.end());
            }
        });
        scanned = true;
    }

    const QRgb shadow = shadowColor.rgba();
    const QRgb highlight = highlightColor.rgba();
    const QRgb nonFiniteMark = nonFiniteColor.rgba();
    std::atomic<qint64> shadows(0), highlights(0);
    // Fetched once before the workers start, as the non-const bits() may detach the image.
    uchar* bits = marks.bits();
    const qsizetype stride = marks.bytesPerLine();
    WorkerThreads::forEach(bandsOf(height), [&](int band) {
        qint64 s = 0, h = 0;
        const int last = std::min(height, (band + 1) * rowsPerBand);
        for (int r = band * rowsPerBand; r < last; ++r) {
            const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(r));
            auto* out = reinterpret_cast<QRgb*>(bits + r * stride);
            for (int c = 0; c < width; ++c) {
                const QRgb v = in[c];
                const bool high = hasHigh(v);
                const bool low = hasLow(v);
                // A pixel counts once, and high wins: (255, 0, 10) adds to the highlights only.
                s += !high && low;
                h += high;
                out[c] = high ? highlight : low ? shadow : v;
            }
        }
        shadows += s;
        highlights += h;
    });

    qint64 marked = 0;
    // The indices were built with the input's width, so they decode only at the same size: at
    // width 100, index 250 is row 2, column 50.
    if (input && input->size() == source.size()) {
        for (const qint64 i : nonFinite) {
            const int r = int(i / width);
            const int c = int(i % width);
            // Counted by the pass above as the output says.
            const QRgb v = reinterpret_cast<const QRgb*>(source.constScanLine(r))[c];
            // Takes back the count that the pixel's output earned: a NaN shown as black leaves the
            // shadows and counts as non-finite only.
            if (hasHigh(v))
                --highlights;
            else if (hasLow(v))
                --shadows;
            reinterpret_cast<QRgb*>(bits + r * stride)[c] = nonFiniteMark;
        }
        marked = qint64(nonFinite.size());
    }
    if (counts) {
        counts->shadows = shadows;
        counts->highlights = highlights;
        counts->nonFinite = marked;
    }
}
