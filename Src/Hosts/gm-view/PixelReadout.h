// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_PIXELREADOUT_H
#define GM_PIXELREADOUT_H

#include <HdrImage.h>

#include <QImage>
#include <QPoint>
#include <QString>

/// What the status bar says of one pixel: its position, the input's
/// luminance and chromaticity and its linear BT.709 RGB, and the 8-bit sRGB
/// on display. The values are read from the images themselves, the input's
/// RGB through the same conversion that shows it before tone mapping.
struct PixelReadout
{
    QPoint position;
    bool hasInput = false;
    float Y = 0.0f, x = 0.0f, y = 0.0f;
    float red = 0.0f, green = 0.0f, blue = 0.0f;
    bool hasOutput = false;
    int outRed = 0, outGreen = 0, outBlue = 0;

    /// The readout at image position p, nothing of an image that p lies
    /// outside of. input may be nullptr.
    static PixelReadout at(const HdrImage* input, const QImage& output, QPoint p);
    /// The position and what is known: empty when p lay outside both
    /// images. Non-finite values read "nan", "inf" and "-inf".
    QString text() const;
};

#endif
