// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_BT709_H
#define GM_BT709_H

/// Linear RGB with the ITU-R BT.709 primaries and the D65 white point, the
/// space of the hosts' output, as matrices in the row-major form
/// HdrImage::toRgb takes. Header-only, so that plug-ins share the numbers
/// without linking the library.
struct Bt709
{
    /// CIE XYZ to linear BT.709 RGB.
    static constexpr float fromXyz[3][3] = {
        { 3.2409699f, -1.5373832f, -0.4986108f },
        { -0.9692436f, 1.8759675f, 0.0415551f },
        { 0.0556301f, -0.2039770f, 1.0569715f },
    };
    /// Linear BT.709 RGB to CIE XYZ: the exact inverse of fromXyz (as held in
    /// single precision), rounded to single precision.
    static constexpr float toXyz[3][3] = {
        { 0.412390802f, 0.357584349f, 0.180480782f },
        { 0.212638995f, 0.715168671f, 0.0721922869f },
        { 0.0193308174f, 0.119194797f, 0.950532115f },
    };
};

#endif
