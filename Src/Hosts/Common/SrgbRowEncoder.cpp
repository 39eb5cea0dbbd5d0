// SPDX-License-Identifier: BSD-3-Clause
#include "SrgbRowEncoder.h"

#include "PixelLanes.h"

#include <YxyToRgb.h>

#include <cmath>

namespace {

// Linear values are quantised to 16 bits before the table look-up: the
// steepest part of the curve (slope 12.92 near black) then moves a code by
// at most 0.03, so the table agrees with the exact curve except where the
// exact value lies within that distance of a rounding boundary.
const int tableSteps = 65535;

struct EncodingTable
{
    // Three bytes of padding let a 32-bit gather read at the last index.
    uchar code[tableSteps + 1 + 3];

    EncodingTable()
    {
        for (int i = 0; i <= tableSteps; ++i) {
            const double v = double(i) / tableSteps;
            const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
            code[i] = uchar(std::lround(s * 255.0));
        }
        code[tableSteps + 1] = code[tableSteps + 2] = code[tableSteps + 3] = 0;
    }
};

const uchar* encodingTable()
{
    static const EncodingTable table;
    return table.code;
}

// NaN fails the first test and becomes 0.
inline int tableIndex(float v)
{
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return int(c * float(tableSteps) + 0.5f);
}

inline quint32 pack(const uchar* table, float r, float g, float b)
{
    return 0xff000000u | quint32(table[tableIndex(r)]) << 16 | quint32(table[tableIndex(g)]) << 8
        | quint32(table[tableIndex(b)]);
}

inline quint32 yxyPixel(const uchar* table, const float* p, const YxyToRgb& convert)
{
    float rgb[3];
    convert.pixel(p, rgb);
    return pack(table, rgb[0], rgb[1], rgb[2]);
}

void yxyScalar(const float* src, int n, const float (*m)[3], quint32* out)
{
    const uchar* table = encodingTable();
    const YxyToRgb convert(m);
    for (int i = 0; i < n; ++i, src += 3)
        out[i] = yxyPixel(table, src, convert);
}

void rgbScalar(const float* src, int n, quint32* out)
{
    const uchar* table = encodingTable();
    for (int i = 0; i < n; ++i, src += 3)
        out[i] = pack(table, src[0], src[1], src[2]);
}

void upScalar(const quint32* row, const quint32* above, int n, uchar* out)
{
    for (int i = 0; i < n; ++i, out += 3) {
        const quint32 a = row[i], b = above[i];
        out[0] = uchar((a >> 16) - (b >> 16));
        out[1] = uchar((a >> 8) - (b >> 8));
        out[2] = uchar(a - b);
    }
}

#ifdef GM_X86

// tableIndex and the look-up, eight at a time; min keeps v when v < 1.
GM_AVX2 inline __m256i code8(const uchar* table, __m256 v)
{
    const __m256 positive = _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ);
    const __m256 c = _mm256_and_ps(_mm256_min_ps(v, _mm256_set1_ps(1.0f)), positive);
    const __m256i index =
        _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c, _mm256_set1_ps(float(tableSteps))), _mm256_set1_ps(0.5f)));
    const __m256i word = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 1);
    return _mm256_and_si256(word, _mm256_set1_epi32(0xff));
}

GM_AVX2 inline void store8(const uchar* table, __m256 r, __m256 g, __m256 b, quint32* out)
{
    const __m256i rgb =
        _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(code8(table, r), 16), _mm256_slli_epi32(code8(table, g), 8)),
                        code8(table, b));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_or_si256(rgb, _mm256_set1_epi32(int(0xff000000u))));
}

GM_AVX2 void yxyAvx2(const float* src, int n, const float (*m)[3], quint32* out)
{
    const uchar* table = encodingTable();
    const YxyToRgb convert(m);
    int i = 0;
    for (; i + 8 <= n; i += 8, src += 24) {
        __m256 Y, x, y, r, g, b;
        PixelLanes::load8(src, Y, x, y);
        convert.eight(Y, x, y, r, g, b);
        store8(table, r, g, b, out + i);
    }
    for (; i < n; ++i, src += 3)
        out[i] = yxyPixel(table, src, convert);
}

GM_AVX2 void rgbAvx2(const float* src, int n, quint32* out)
{
    const uchar* table = encodingTable();
    int i = 0;
    for (; i + 8 <= n; i += 8, src += 24) {
        __m256 r, g, b;
        PixelLanes::load8(src, r, g, b);
        store8(table, r, g, b, out + i);
    }
    for (; i < n; ++i, src += 3)
        out[i] = pack(table, src[0], src[1], src[2]);
}

// Eight pixels' byte differences, each 128-bit half's four pixels packed to
// twelve bytes R, G, B; the second half's store overlaps the first's four
// spare bytes, and its own spare four land past the 24.
GM_AVX2 void upAvx2(const quint32* row, const quint32* above, int n, uchar* out)
{
    const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, //
                                          2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int i = 0;
    for (; i + 8 <= n; i += 8, out += 24) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + i));
        const __m256i d = _mm256_shuffle_epi8(_mm256_sub_epi8(a, b), pack);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_extracti128_si256(d, 1));
    }
    upScalar(row + i, above + i, n - i, out);
}

#endif

}

void SrgbRowEncoder::upFilterRgb24(const quint32* row, const quint32* above, int n, uchar* out, Isa isa)
{
    switch (Kernels::resolve(isa)) {
#ifdef GM_X86
    case Isa::Avx2:
        return upAvx2(row, above, n, out);
#endif
    default:
        return upScalar(row, above, n, out);
    }
}

void SrgbRowEncoder::encodeYxy(const float* yxy, int n, const float (*m)[3], quint32* out, Isa isa)
{
    switch (Kernels::resolve(isa)) {
#ifdef GM_X86
    case Isa::Avx2:
        return yxyAvx2(yxy, n, m, out);
#endif
    default:
        return yxyScalar(yxy, n, m, out);
    }
}

void SrgbRowEncoder::encodeRgb(const float* rgb, int n, quint32* out, Isa isa)
{
    switch (Kernels::resolve(isa)) {
#ifdef GM_X86
    case Isa::Avx2:
        return rgbAvx2(rgb, n, out);
#endif
    default:
        return rgbScalar(rgb, n, out);
    }
}

int SrgbRowEncoder::encode(float linear)
{
    return encodingTable()[tableIndex(linear)];
}
