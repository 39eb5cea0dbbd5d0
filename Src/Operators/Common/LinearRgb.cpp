// SPDX-License-Identifier: BSD-3-Clause
#include "LinearRgb.h"

#include <Bt709.h>
#include <YxyToRgb.h>

void LinearRgb::fromYxy(const float* yxy, float* rgb, qint64 count)
{
    const YxyToRgb convert(Bt709::fromXyz);
    for (qint64 j = 0; j < count; ++j)
        convert.pixel(yxy + 3 * j, rgb + 3 * j);
}

void LinearRgb::toYxy(const float* rgb, float* yxy, qint64 count)
{
    const float(&m)[3][3] = Bt709::toXyz;
    for (qint64 j = 0; j < count; ++j) {
        const float r = rgb[3 * j], g = rgb[3 * j + 1], b = rgb[3 * j + 2];
        const float X = m[0][0] * r + m[0][1] * g + m[0][2] * b;
        const float Y = m[1][0] * r + m[1][1] * g + m[1][2] * b;
        const float Z = m[2][0] * r + m[2][1] * g + m[2][2] * b;
        const float s = X + Y + Z;
        const bool valid = s > 0.0f;
        yxy[3 * j] = valid ? Y : 0.0f;
        yxy[3 * j + 1] = valid ? X / s : 0.0f;
        yxy[3 * j + 2] = valid ? Y / s : 0.0f;
    }
}
