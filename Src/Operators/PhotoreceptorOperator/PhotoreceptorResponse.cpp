// SPDX-License-Identifier: BSD-3-Clause
#include "PhotoreceptorResponse.h"

#include "PhotoreceptorResponseInternal.h"

#include <Bands.h>
#include <LinearRgb.h>

#include <QVector>

#include <cmath>
#include <limits>

namespace PhotoreceptorPass {

// Tone maps Yxy pixels by the photoreceptor response in two banded passes. apply turns the
// settings and image figures into one Response, from which the scalar or AVX2 pass writes raw
// responses to out while each band gathers its own Range. The merged range then drives stretch,
// which rescales out in place and converts it to Yxy. The second pass can't begin until every band
// of the first has finished, since the range spans the whole image.
void respondScalar(const float* yxy, const float* rgb, float* out, qint64 n, const Response& r, Range& range)
{
    float low = range.low, high = range.high;
    for (qint64 j = 0; j < n; ++j) {
        const float Y = yxy[3 * j];
        const float luminance = positive(Y);
        const bool counted = std::isfinite(Y);
        for (int c = 0; c < 3; ++c) {
            const float V = response(rgb[3 * j + c], luminance, r.global[c], r);
            out[3 * j + c] = V;
            // A NaN or infinite Y leaves both bounds alone, though its responses are still
            // written; stretch replaces that pixel later.
            low = counted && V < low ? V : low;
            high = counted && V > high ? V : high;
        }
    }
    range.low = low;
    range.high = high;
}

}

namespace {

using namespace PhotoreceptorPass;

// V' = (V - low) / span over n pixels of out, then back to Yxy; a pixel
// whose input Y is not finite becomes (NaN, x, y) of its input.
void stretch(const float* yxy, float* out, qint64 n, float low, float span)
{
    // A flat image has span 0, and with no finite Y at all the span is -infinity; both fail this
    // test, so the channels become 0 without a division.
    if (span > 0.0f) {
        for (qint64 k = 0; k < 3 * n; ++k)
            out[k] = (out[k] - low) / span;
    } else {
        for (qint64 k = 0; k < 3 * n; ++k)
            out[k] = 0.0f;
    }
    LinearRgb::toYxy(out, out, n);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (qint64 j = 0; j < n; ++j) {
        const float* in = yxy + 3 * j;
        float* o = out + 3 * j;
        const bool kept = std::isfinite(in[0]);
        o[0] = kept ? o[0] : nan;
        o[1] = kept ? o[1] : in[1];
        o[2] = kept ? o[2] : in[2];
    }
}

}

double PhotoreceptorResponse::automaticContrast(const ImageStatistics& statistics)
{
    // The offset keeps the logarithm finite for black: a luminance of 0 gives about -9.21.
    const double lmax = std::log(double(statistics.lumMax) + 0.0001);
    const double lmin = std::log(double(statistics.lumMin) + 0.0001);
    const double lav = std::log(statistics.logAverage);
    // lav lies between lmin and lmax; the bound only keeps a rounding below
    // 0 away from the power.
    const double k = lmax == lmin ? 0.0 : qBound(0.0, (lmax - lav) / (lmax - lmin), 1.0);
    // With lmax - lav = 2 and lmax - lmin = 4, k is 0.5 and m is 0.3 + 0.7 * 0.379, about 0.565; k
    // in [0, 1] keeps m in [0.3, 1].
    return 0.3 + 0.7 * std::pow(k, 1.4);
}

double PhotoreceptorResponse::contrastOf(const Settings& settings, const ImageStatistics& statistics)
{
    return settings.automaticContrast ? automaticContrast(statistics) : settings.contrast;
}

void PhotoreceptorResponse::linearRgb(const float* yxy, float* rgb, qint64 count, Isa isa)
{
#ifdef GM_X86
    if (Kernels::resolve(isa) == Isa::Avx2) {
        linearRgbAvx2(yxy, rgb, count);
        return;
    }
#endif
    LinearRgb::fromYxy(yxy, rgb, count);
}

void PhotoreceptorResponse::apply(const float* yxy, const float* rgb, float* out, qint64 count,
                                  const ImageStatistics& statistics, const Settings& settings, Isa isa)
{
    if (count <= 0)
        return;
    const double m = contrastOf(settings, statistics);
    const double a = settings.light, c = settings.chromatic;
    Response r;
    r.m = float(m);
    // log2(f'^m) = -m f / ln 2.
    r.log2fm = float(-m * settings.intensity / std::log(2.0));
    // The weights of pixel and mean add up to 1: a = c = 0.5 gives 0.25 here, 0.25 for the pixel's
    // luminance, and 0.25 each for channelMean and lumMean.
    r.pixelChannel = float(a * c);
    r.pixelLuminance = float(a * (1.0 - c));
    for (int k = 0; k < 3; ++k)
        r.global[k] = float((1.0 - a) * (c * statistics.channelMean[k] + (1.0 - c) * statistics.lumMean));

    auto respond = respondScalar;
#ifdef GM_X86
    if (Kernels::resolve(isa) == Isa::Avx2)
        respond = respondAvx2;
#endif
    // One range per band, so no two threads widen the same one.
    QVector<Range> ranges(Bands::count(count));
    Bands::run(count, [&](qint64 band, qint64 begin, qint64 end) {
        respond(yxy + 3 * begin, rgb + 3 * begin, out + 3 * begin, end - begin, r, ranges[band]);
    });
    Range all;
    for (const Range& band : ranges) {
        all.low = band.low < all.low ? band.low : all.low;
        all.high = band.high > all.high ? band.high : all.high;
    }
    const float span = all.high - all.low;
    Bands::run(count, [&](qint64, qint64 begin, qint64 end) {
        stretch(yxy + 3 * begin, out + 3 * begin, end - begin, all.low, span);
    });
}
