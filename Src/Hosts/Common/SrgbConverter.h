// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_SRGBCONVERTER_H
#define GM_SRGBCONVERTER_H

#include <Bt709.h>
#include <HdrImage.h>

#include <QImage>

#include <memory>

/// Turns a tone-mapped image into sRGB: linear RGB with the BT.709
/// primaries and the D65 white, and 8-bit sRGB for display and ordinary
/// files.
class SrgbConverter
{
public:
    /// CIE XYZ to linear RGB with BT.709 primaries and D65 white, row-major
    /// in the form HdrImage::toRgb takes; the operators convert with the
    /// same numbers.
    static constexpr const float (&fromXyz)[3][3] = Bt709::fromXyz;

    /// The image in linear BT.709 RGB, unclamped. Throws the library's
    /// Exception for an image in no colour space.
    static std::unique_ptr<HdrImage> toLinearRgb(const HdrImage& image);

    /// The image as 8-bit sRGB (Format_RGB32, tagged QColorSpace::SRgb):
    /// linear values clamped to 0..1, NaN to 0, then the sRGB transfer curve.
    /// Converts straight from the image's own pixels, bit for bit as
    /// toLinearRgb followed by encode, with the rows shared among threads.
    static QImage toSrgbImage(const HdrImage& image);
    /// The same conversion into out, in its own memory when no other QImage
    /// shares it and it has the size and format already: a fresh 24 MP image
    /// spent more in page faults than in its conversion. Otherwise out gets
    /// a new image; it is left as it was when this throws.
    static void toSrgbImage(const HdrImage& image, QImage& out);
    /// What toSrgbImage(image, out) does before it converts: the checks and
    /// out's memory, its size, format and colour space set; toSrgbRow of
    /// each row into out.scanLine(row) then completes it. For a caller that
    /// converts the rows along with work of its own on them.
    static void prepareSrgbImage(const HdrImage& image, QImage& out);

    /// The 8-bit sRGB code of a linear value, as toSrgbImage encodes it.
    static int encode(float linear);

    /// The 16-bit sRGB code of a linear value: clamped to 0..1, NaN to 0,
    /// the transfer curve in double precision, rounded to the nearest of
    /// 65536 codes.
    static int encode16(float linear);
    /// Row row of an RGB or Yxy image in linear BT.709 RGB, 3 x width
    /// floats, as toLinearRgb converts it.
    static void toLinearRow(const HdrImage& image, int row, float* out);

    /// Row row of an RGB or Yxy image as toSrgbImage converts it: width
    /// values 0xffRRGGBB. Reads nothing but that row.
    static void toSrgbRow(const HdrImage& image, int row, quint32* out);
    /// Throws the library's Exception for an image that toSrgbImage and
    /// toSrgbRow cannot convert.
    static void checkConvertible(const HdrImage& image);
};

#endif
