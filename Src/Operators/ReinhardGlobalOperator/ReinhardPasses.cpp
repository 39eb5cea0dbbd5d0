#include "ReinhardPasses.h"

#include <cfloat>
#include <cmath>

namespace ReinhardPasses {

namespace {

template <typename Curve>
void mapLuminance(const float* in, float* out, qint64 count, double key, double avLum, Curve curve)
{
    for (qint64 j = 0; j < count; ++j) {
        const float L = float(key * in[3 * j] / avLum);
        out[3 * j] = float(curve(double(L)));
    }
}

}

bool isAvailable(Path path)
{
    return path == Path::Fastest || path == Path::Scalar;
}

LuminanceStatistics luminanceStatistics(const float* pixels, qint64 count, int Y, Path)
{
    const float* src = pixels + Y;
    const double delta = 0.0001;
    double sum = 0.0;
    float lumMax = 0.0f;
    for (qint64 j = 0; j < count; ++j) {
        const double y = src[3 * j];
        // Negative, NaN and infinite luminances count as 0, so that one
        // such pixel spoils only its own output.
        const double lum = (y > 0.0 && y <= DBL_MAX) ? y : 0.0;
        sum += std::log(lum + delta);
        const float l = float(lum);
        lumMax = l > lumMax ? l : lumMax;
    }
    return { sum, lumMax };
}

void toneMapLuminance(const float* in, float* out, qint64 count, int Y, double key, double avLum, bool burnOut,
                      double lumWhite2, Path)
{
    in += Y;
    out += Y;
    const double w2 = lumWhite2;
    if (!burnOut) {
        mapLuminance(in, out, count, key, avLum, [](double L) { return L / (1.0 + L); });
    } else if (w2 > 0.0) {
        mapLuminance(in, out, count, key, avLum, [w2](double L) { return L * (1.0 + L / w2) / (1.0 + L); });
    } else {
        // A white value of 0 burns out every positive luminance; the curve
        // would divide by zero.
        mapLuminance(in, out, count, key, avLum, [](double L) { return L > 0.0 ? 1.0 : L / (1.0 + L); });
    }
}

}
