// SPDX-License-Identifier: BSD-3-Clause
#include "ExrRowConverter.h"

#include "PixelLanes.h"

#include <YxyToRgb.h>

#include <QtGlobal>

#include <cstring>

namespace {

using Imath::half;

// The library's own rounding but for a NaN, which the processor's
// conversion makes quiet keeping the top ten bits of its payload, where the
// library keeps a signalling one signalling, or makes it 1 when those bits
// are all 0.
inline half scalarHalf(float v)
{
    quint32 f;
    std::memcpy(&f, &v, sizeof f);
    // With the sign masked off, bits above those of infinity are a NaN. Sign, quiet bit and the
    // top ten payload bits are put together by hand: 0x7f800001 gives 0x7e00, 0x7f802000 gives
    // 0x7e01, and 0xffc02000 gives 0xfe01.
    if ((f & 0x7fffffffu) > 0x7f800000u)
        return half(half::FromBits, (unsigned short)((f >> 16 & 0x8000u) | 0x7e00u | (f >> 13 & 0x3ffu)));
    return half(v);
}

void yxyToFloatScalar(const float* src, int n, const float (*m)[3], float* out)
{
    const YxyToRgb convert(m);
    for (int i = 0; i < 3 * n; i += 3)
        convert.pixel(src + i, out + i);
}

void yxyToHalfScalar(const float* src, int n, const float (*m)[3], half* out)
{
    const YxyToRgb convert(m);
    for (int i = 0; i < 3 * n; i += 3) {
        // The pixel is converted as floats first and rounded once at the end, as in the AVX2
        // kernel.
        float p[3];
        convert.pixel(src + i, p);
        out[i] = scalarHalf(p[0]);
        out[i + 1] = scalarHalf(p[1]);
        out[i + 2] = scalarHalf(p[2]);
    }
}

void floatToHalfScalar(const float* in, int n, half* out)
{
    for (int i = 0; i < n; ++i)
        out[i] = scalarHalf(in[i]);
}

#ifdef GM_X86

GM_AVX2 inline void storeHalves(half* out, __m256 v)
{
    // The rounding mode is fixed in the instruction, so ties go to even whatever mode the thread
    // has set.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

GM_AVX2 void yxyToFloatAvx2(const float* src, int n, const float (*m)[3], float* out)
{
    const YxyToRgb convert(m);
    int i = 0;
    // Eight pixels are 24 floats, hence the steps of src and out. With n = 20 the loop runs twice
    // and leaves 4 pixels.
    for (; i + 8 <= n; i += 8, src += 24, out += 24) {
        __m256 Y, x, y, r, g, b, v0, v1, v2;
        PixelLanes::load8(src, Y, x, y);
        convert.eight(Y, x, y, r, g, b);
        PixelLanes::interleave8(r, g, b, v0, v1, v2);
        _mm256_storeu_ps(out, v0);
        _mm256_storeu_ps(out + 8, v1);
        _mm256_storeu_ps(out + 16, v2);
    }
    // src and out have moved past the finished pixels, so the remaining n - i start right at them;
    // adding i here would skip data. With n below 8 this call does the whole row.
    yxyToFloatScalar(src, n - i, m, out);
}

GM_AVX2 void yxyToHalfAvx2(const float* src, int n, const float (*m)[3], half* out)
{
    const YxyToRgb convert(m);
    int i = 0;
    for (; i + 8 <= n; i += 8, src += 24, out += 24) {
        __m256 Y, x, y, r, g, b, v0, v1, v2;
        PixelLanes::load8(src, Y, x, y);
        convert.eight(Y, x, y, r, g, b);
        PixelLanes::interleave8(r, g, b, v0, v1, v2);
        // Each vector of eight floats becomes eight halves, so out still moves by 24 samples, now
        // of two bytes each.
        storeHalves(out, v0);
        storeHalves(out + 8, v1);
        storeHalves(out + 16, v2);
    }
    yxyToHalfScalar(src, n - i, m, out);
}

GM_AVX2 void floatToHalfAvx2(const float* in, int n, half* out)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        storeHalves(out + i, _mm256_loadu_ps(in + i));
    // Here the pointers stay put and i counts samples, not pixels, so the rest is found by offset.
    floatToHalfScalar(in + i, n - i, out + i);
}

#endif

}

half ExrRowConverter::toHalf(float v)
{
    return scalarHalf(v);
}

void ExrRowConverter::yxyToFloat(const float* yxy, int n, const float (*m)[3], float* out, Isa isa)
{
    // Without GM_X86 only the default remains, so whatever resolve returns ends in the scalar
    // kernel.
    switch (Kernels::resolve(isa)) {
#ifdef GM_X86
    case Isa::Avx2:
        return yxyToFloatAvx2(yxy, n, m, out);
#endif
    default:
        return yxyToFloatScalar(yxy, n, m, out);
    }
}

void ExrRowConverter::yxyToHalf(const float* yxy, int n, const float (*m)[3], half* out, Isa isa)
{
    switch (Kernels::resolve(isa)) {
#ifdef GM_X86
    case Isa::Avx2:
        return yxyToHalfAvx2(yxy, n, m, out);
#endif
    default:
        return yxyToHalfScalar(yxy, n, m, out);
    }
}

void ExrRowConverter::floatToHalf(const float* in, int n, half* out, Isa isa)
{
    switch (Kernels::resolve(isa)) {
#ifdef GM_X86
    case Isa::Avx2:
        return floatToHalfAvx2(in, n, out);
#endif
    default:
        return floatToHalfScalar(in, n, out);
    }
}
