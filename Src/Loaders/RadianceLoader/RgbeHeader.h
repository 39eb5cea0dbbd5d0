// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_RGBEHEADER_H
#define GM_RGBEHEADER_H

#include <ImfChromaticities.h>

#include <QString>
#include <QtGlobal>

class QIODevice;

namespace GMLoaders {

/// What a Radiance picture's header and resolution line say about its
/// pixels.
///
/// The header is a first line beginning "#?" (the writing program's name:
/// RADIANCE, RGBE or any other), then lines up to an empty one. Of these,
/// FORMAT=32-bit_rle_rgbe (the default) or FORMAT=32-bit_rle_xyze, every
/// EXPOSURE=e and COLORCORR=r g b (multiplied together, each a positive
/// number) and PRIMARIES=rx ry gx gy bx by wx wy are read; comments (#) and
/// all other lines are skipped. The resolution line follows: two axes with
/// their sizes, "-Y 480 +X 640" being 480 scan lines from the top, each 640
/// pixels from the left. With X first, each scan line is a column.
struct RgbeHeader
{
    /// Pixels are CIE XYZ, not RGB.
    bool xyz = false;
    double exposure = 1.0;
    double colorCorrection[3] = { 1.0, 1.0, 1.0 };
    bool hasPrimaries = false;
    Imf::Chromaticities primaries;

    /// The upright image.
    qint64 width = 0;
    qint64 height = 0;
    /// Scan lines run along X (rows); otherwise along Y (columns).
    bool rows = true;
    /// X runs right to left (-X), Y top to bottom (-Y), in the file.
    bool xDecreasing = false;
    bool yDecreasing = true;

    /// Where the first scan line starts.
    qint64 dataOffset = 0;

    qint64 scanLines() const { return rows ? height : width; }
    qint64 lineLength() const { return rows ? width : height; }
};

/// Reads the header and resolution line from the start of file into header.
/// Returns why the picture is refused (no signature, a header that does not
/// end within maxHeaderBytes, a FORMAT other than the two, an exposure,
/// colour correction or primaries that are no positive numbers or no colour
/// space, a resolution line that is missing or malformed or gives no pixels),
/// or an empty string. Sizes are left to the caller to judge.
QString readRgbeHeader(QIODevice& file, RgbeHeader& header);

/// The longest header read: a history of commands may make it long.
constexpr qint64 maxHeaderBytes = 1 << 20;

}

#endif
