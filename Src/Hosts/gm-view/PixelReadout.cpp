// SPDX-License-Identifier: BSD-3-Clause
#include "PixelReadout.h"

#include <SrgbConverter.h>

#include <QCoreApplication>

#include <cmath>
#include <memory>

namespace {

// Reads one pixel from the HDR input and from the 8-bit output and formats the values as a single
// line of text. at() treats the two images independently, each with its own null and bounds test,
// and flags the parts it could read. text() goes by those flags, so either part can be missing
// without affecting the other.
bool inside(QSize size, QPoint p)
{
    return p.x() >= 0 && p.y() >= 0 && p.x() < size.width() && p.y() < size.height();
}

QString number(float v)
{
    if (std::isnan(v))
        return QStringLiteral("nan");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // Four significant digits, with an exponent where that is shorter: 0.123456 reads 0.1235 and
    // 123456 reads 1.235e+05.
    return QString::number(double(v), 'g', 4);
}

}

PixelReadout PixelReadout::at(const HdrImage* input, const QImage& output, QPoint p)
{
    PixelReadout r;
    r.position = p;
    if (input && !input->isNull() && inside(input->size(), p)) {
        // Rows come first in the index, so y goes before x.
        const Color& c = (*input)[p.y()][p.x()];
        // One pixel through the whole-image conversion, so that the numbers
        // are those of the image shown before tone mapping.
        HdrImage one(QSize(1, 1), input->colorSpace());
        one[0][0] = c;
        try {
            const std::unique_ptr<HdrImage> rgb = SrgbConverter::toLinearRgb(one);
            r.red = (*rgb)[0][0][0];
            r.green = (*rgb)[0][0][1];
            r.blue = (*rgb)[0][0][2];
            // A Yxy image already holds the three values, so they are taken as stored instead of
            // being computed back from the RGB.
            if (input->colorSpace() == HdrImage::Yxy) {
                r.Y = c[0];
                r.x = c[1];
                r.y = c[2];
            } else {
                const auto& m = Bt709::toXyz;
                float xyz[3];
                for (int i = 0; i < 3; ++i)
                    xyz[i] = m[i][0] * c[0] + m[i][1] * c[1] + m[i][2] * c[2];
                // For a black pixel the sum is 0, and 0/0 makes x and y NaN, which text() prints
                // as "nan" beside a Y of 0.
                const float sum = xyz[0] + xyz[1] + xyz[2];
                r.Y = xyz[1];
                r.x = xyz[0] / sum;
                r.y = xyz[1] / sum;
            }
            // Set last, so that an exception from the conversion leaves the input part out.
            r.hasInput = true;
        } catch (...) {
            // An image in no colour space has no values to tell.
        }
    }
    if (!output.isNull() && inside(output.size(), p)) {
        const QRgb v = output.pixel(p);
        r.hasOutput = true;
        r.outRed = qRed(v);
        r.outGreen = qGreen(v);
        r.outBlue = qBlue(v);
    }
    return r;
}

QString PixelReadout::text() const
{
    if (!hasInput && !hasOutput)
        return QString();
    QString s = QCoreApplication::translate("PixelReadout", "(%1, %2)").arg(position.x()).arg(position.y());
    if (hasInput)
        s += QCoreApplication::translate("PixelReadout", "  Y %1 x %2 y %3  RGB %4 %5 %6")
                 .arg(number(Y), number(x), number(y), number(red), number(green), number(blue));
    if (hasOutput)
        s += QCoreApplication::translate("PixelReadout", "  sRGB %1 %2 %3").arg(outRed).arg(outGreen).arg(outBlue);
    return s;
}
