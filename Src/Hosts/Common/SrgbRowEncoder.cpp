#include "SrgbRowEncoder.h"

#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define GM_HAVE_X86 1
#endif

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

// HdrImage::toRgb's arithmetic for one pixel, operation for operation.
inline quint32 yxyPixel(const uchar* table, const float* p, const float (*m)[3])
{
    const float Y = p[0], x = p[1], y = p[2];
    float X = 0.0f, Z = 0.0f;
    if (Y > 0.0f && x > 0.0f && y > 0.0f) {
        X = (x * Y) / y;
        Z = X / x - X - Y;
    }
    return pack(table, 0.0f + m[0][0] * X + m[0][1] * Y + m[0][2] * Z, 0.0f + m[1][0] * X + m[1][1] * Y + m[1][2] * Z,
                0.0f + m[2][0] * X + m[2][1] * Y + m[2][2] * Z);
}

void yxyBaseline(const float* src, int n, const float (*m)[3], quint32* out)
{
    const uchar* table = encodingTable();
    for (int i = 0; i < n; ++i, src += 3)
        out[i] = yxyPixel(table, src, m);
}

void rgbBaseline(const float* src, int n, quint32* out)
{
    const uchar* table = encodingTable();
    for (int i = 0; i < n; ++i, src += 3)
        out[i] = pack(table, src[0], src[1], src[2]);
}

#ifdef GM_HAVE_X86

// Eight pixels of three floats into one register per component.
__attribute__((target("avx2"))) inline void load8(const float* p, __m256& c0, __m256& c1, __m256& c2)
{
    const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)), _mm_loadu_ps(p + 12), 1);
    const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + 4)), _mm_loadu_ps(p + 16), 1);
    const __m256 c = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + 8)), _mm_loadu_ps(p + 20), 1);
    const __m256 bc = _mm256_shuffle_ps(b, c, _MM_SHUFFLE(2, 1, 3, 2));
    const __m256 ab = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 2, 1));
    c0 = _mm256_shuffle_ps(a, bc, _MM_SHUFFLE(2, 0, 3, 0));
    c1 = _mm256_shuffle_ps(ab, bc, _MM_SHUFFLE(3, 1, 2, 0));
    c2 = _mm256_shuffle_ps(ab, c, _MM_SHUFFLE(3, 0, 3, 1));
}

// tableIndex and the look-up, eight at a time; min keeps v when v < 1.
__attribute__((target("avx2"))) inline __m256i code8(const uchar* table, __m256 v)
{
    const __m256 positive = _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ);
    const __m256 c = _mm256_and_ps(_mm256_min_ps(v, _mm256_set1_ps(1.0f)), positive);
    const __m256i index = _mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_mul_ps(c, _mm256_set1_ps(float(tableSteps))), _mm256_set1_ps(0.5f)));
    const __m256i word = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 1);
    return _mm256_and_si256(word, _mm256_set1_epi32(0xff));
}

__attribute__((target("avx2"))) inline void store8(const uchar* table, __m256 r, __m256 g, __m256 b, quint32* out)
{
    const __m256i rgb = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi32(code8(table, r), 16), _mm256_slli_epi32(code8(table, g), 8)),
        code8(table, b));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_or_si256(rgb, _mm256_set1_epi32(int(0xff000000u))));
}

// The sums start from 0 and add the products in column order, as toRgb does;
// without FMA in the target, no product is fused into its sum.
__attribute__((target("avx2"))) inline __m256 row3(const float* m, __m256 X, __m256 Y, __m256 Z)
{
    __m256 s = _mm256_add_ps(_mm256_setzero_ps(), _mm256_mul_ps(_mm256_set1_ps(m[0]), X));
    s = _mm256_add_ps(s, _mm256_mul_ps(_mm256_set1_ps(m[1]), Y));
    return _mm256_add_ps(s, _mm256_mul_ps(_mm256_set1_ps(m[2]), Z));
}

__attribute__((target("avx2"))) void yxyAvx2(const float* src, int n, const float (*m)[3], quint32* out)
{
    const uchar* table = encodingTable();
    const __m256 zero = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8, src += 24) {
        __m256 Y, x, y;
        load8(src, Y, x, y);
        const __m256 valid = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(Y, zero, _CMP_GT_OQ), _mm256_cmp_ps(x, zero, _CMP_GT_OQ)),
            _mm256_cmp_ps(y, zero, _CMP_GT_OQ));
        const __m256 X0 = _mm256_div_ps(_mm256_mul_ps(x, Y), y);
        const __m256 Z0 = _mm256_sub_ps(_mm256_sub_ps(_mm256_div_ps(X0, x), X0), Y);
        const __m256 X = _mm256_and_ps(X0, valid);
        const __m256 Z = _mm256_and_ps(Z0, valid);
        store8(table, row3(m[0], X, Y, Z), row3(m[1], X, Y, Z), row3(m[2], X, Y, Z), out + i);
    }
    for (; i < n; ++i, src += 3)
        out[i] = yxyPixel(table, src, m);
}

__attribute__((target("avx2"))) void rgbAvx2(const float* src, int n, quint32* out)
{
    const uchar* table = encodingTable();
    int i = 0;
    for (; i + 8 <= n; i += 8, src += 24) {
        __m256 r, g, b;
        load8(src, r, g, b);
        store8(table, r, g, b, out + i);
    }
    for (; i < n; ++i, src += 3)
        out[i] = pack(table, src[0], src[1], src[2]);
}

#endif

}

bool SrgbRowEncoder::supported(Kernel kernel)
{
#ifdef GM_HAVE_X86
    if (kernel == Avx2)
        return __builtin_cpu_supports("avx2");
#endif
    return kernel == Baseline;
}

SrgbRowEncoder::Kernel SrgbRowEncoder::bestKernel()
{
    static const Kernel best = supported(Avx2) ? Avx2 : Baseline;
    return best;
}

void SrgbRowEncoder::encodeYxy(Kernel kernel, const float* yxy, int n, const float (*m)[3], quint32* out)
{
#ifdef GM_HAVE_X86
    if (kernel == Avx2)
        return yxyAvx2(yxy, n, m, out);
#endif
    Q_UNUSED(kernel);
    yxyBaseline(yxy, n, m, out);
}

void SrgbRowEncoder::encodeRgb(Kernel kernel, const float* rgb, int n, quint32* out)
{
#ifdef GM_HAVE_X86
    if (kernel == Avx2)
        return rgbAvx2(rgb, n, out);
#endif
    Q_UNUSED(kernel);
    rgbBaseline(rgb, n, out);
}

int SrgbRowEncoder::encode(float linear)
{
    return encodingTable()[tableIndex(linear)];
}
