// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_CLIPPINGOVERLAY_H
#define GM_CLIPPINGOVERLAY_H

#include <HdrImage.h>

#include <QColor>
#include <QImage>

#include <vector>

/// Marks where the display loses detail: output pixels with a channel at 0
/// or at 255, and pixels whose input holds a NaN or an infinity. The marks
/// are painted into a copy of the output, which the view then shows in its
/// place: one opaque image draws as fast as the output itself, where a
/// transparent layer over it tripled a 24 MP result's time to the screen.
class ClippingOverlay
{
public:
    static const QColor shadowColor; ///< a channel at 0
    static const QColor highlightColor; ///< a channel at 255
    static const QColor nonFiniteColor; ///< the input is not a finite number

    struct Counts
    {
        qint64 shadows = 0;
        qint64 highlights = 0;
        qint64 nonFinite = 0;
    };

    /// The input of the outputs to mark, or nullptr. Its non-finite pixels
    /// are found at the next render and kept for every output of it: each
    /// new result is then read 4 bytes a pixel instead of 16.
    void setInput(const HdrImage* input);

    /// output (8-bit sRGB) with its marks, written into marked: in its own
    /// memory when no other QImage shares it and it has the size and format
    /// already. An input of another size marks no non-finite pixel. A pixel
    /// is marked once: a non-finite input first, then a channel at 255, then
    /// one at 0. counts, when given, receives how many of each.
    void render(const QImage& output, QImage& marked, Counts* counts = nullptr);

private:
    const HdrImage* input = nullptr;
    bool scanned = false;
    std::vector<qint64> nonFinite; // row-major indices
};

#endif
