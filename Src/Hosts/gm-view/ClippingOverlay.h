// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_CLIPPINGOVERLAY_H
#define GM_CLIPPINGOVERLAY_H

#include <HdrImage.h>

#include <QColor>
#include <QImage>

/// Marks where the display loses detail: output pixels with a channel at 0
/// or at 255, and pixels whose input holds a NaN or an infinity. The marks
/// form a transparent image, of the output's size, drawn over it.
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

    /// The marks for output (8-bit sRGB) and the input it was made from
    /// (nullptr, or of another size, marks no non-finite pixel). A pixel is
    /// marked once: a non-finite input first, then a channel at 255, then
    /// one at 0. counts, when given, receives how many of each.
    static QImage render(const QImage& output, const HdrImage* input, Counts* counts = nullptr);
};

#endif
