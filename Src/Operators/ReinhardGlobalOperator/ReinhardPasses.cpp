#include "ReinhardPasses.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#define GM_REINHARD_X86 1
#include <immintrin.h>
#define GM_AVX2 __attribute__((target("avx2")))
#define GM_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#endif

namespace ReinhardPasses {

namespace {

const double delta = 0.0001;
const std::uint64_t mantissaBits = 0x000FFFFFFFFFFFFFull;
const std::uint64_t oneBits = 0x3FF0000000000000ull; // 1.0: exponent at its bias
const int exponentBias = 1023;
const double ln2 = 0.693147180559945309417232121458176568;

// Negative, NaN and infinite luminances count as 0, so that one such pixel
// spoils only its own output.
inline double clampedLuminance(float y)
{
    return (y > 0.0f && y <= FLT_MAX) ? double(y) : 0.0;
}

// The statistics do not take one logarithm per pixel: they multiply the
// values lum + delta together in double lanes and take one logarithm per
// lane at the end. After every step the product's exponent goes into an
// integer sum and its mantissa is put back into [1, 2); a step multiplies by
// two values in [1e-4, 2^128], so the product never overflows or underflows,
// and ln(product) = ln(mantissa) + (exponent sum) * ln 2 carries only the
// rounding of the multiplications, about 1e-16 relative per pixel.
struct Product
{
    double mantissa[4] = { 1.0, 1.0, 1.0, 1.0 };
    qint64 biasedExponents = 0; // summed over every step of every lane
    qint64 steps = 0;           // renormalisations, summed over the lanes
    double tailSum = 0.0;       // plain logarithms of the pixels left over
    float lumMax = 0.0f;

    double logSum() const
    {
        double sum = 0.0;
        for (double m : mantissa)
            sum += std::log(m);
        const double exponent = double(biasedExponents - steps * exponentBias);
        return sum + exponent * ln2 + tailSum;
    }
};

inline double renormalise(double p, qint64& biasedExponents)
{
    std::uint64_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    biasedExponents += qint64(bits >> 52);
    bits = (bits & mantissaBits) | oneBits;
    std::memcpy(&p, &bits, sizeof p);
    return p;
}

// The pixels a vector loop leaves over, with one plain logarithm each.
void addTail(Product& product, const float* Ys, qint64 count)
{
    for (qint64 j = 0; j < count; ++j) {
        const double lum = clampedLuminance(Ys[3 * j]);
        product.tailSum += std::log(lum + delta);
        const float l = float(lum);
        product.lumMax = l > product.lumMax ? l : product.lumMax;
    }
}

Product scalarStatistics(const float* Ys, qint64 count)
{
    Product product;
    double p = 1.0;
    qint64 j = 0;
    for (; j + 2 <= count; j += 2) {
        const double a = clampedLuminance(Ys[3 * j]);
        const double b = clampedLuminance(Ys[3 * j + 3]);
        p = renormalise(p * ((a + delta) * (b + delta)), product.biasedExponents);
        const float m = float(a) > float(b) ? float(a) : float(b);
        product.lumMax = m > product.lumMax ? m : product.lumMax;
    }
    product.mantissa[0] = p;
    product.steps = j / 2;
    addTail(product, Ys + 3 * j, count - j);
    return product;
}

enum class Curve { Plain, BurnOut, BurnOutWhite0 };

// L is a float; the curve is evaluated in double from it.
template <Curve curve>
inline double scalarCurve(double L, double w2)
{
    if constexpr (curve == Curve::Plain)
        return L / (1.0 + L);
    else if constexpr (curve == Curve::BurnOut)
        return L * (1.0 + L / w2) / (1.0 + L);
    else
        return L > 0.0 ? 1.0 : L / (1.0 + L);
}

template <Curve curve>
void scalarToneMap(const float* in, float* out, qint64 count, double key, double avLum, double w2)
{
    for (qint64 j = 0; j < count; ++j) {
        const float L = float(key * in[3 * j] / avLum);
        out[3 * j] = float(scalarCurve<curve>(double(L), w2));
    }
}

#ifdef GM_REINHARD_X86

// The vector paths do the scalar path's IEEE operations in the same order,
// lane by lane, so the tone map gives the same bits on every path.

// Component 0 of four pixels from the 12 floats a, b, c that hold them.
inline __m128 sse2Luminances(__m128 a, __m128 b, __m128 c)
{
    const __m128 t = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2));
    return _mm_shuffle_ps(a, t, _MM_SHUFFLE(2, 0, 3, 0));
}

inline __m128d selectBits(__m128d mask, __m128d ifSet, __m128d ifClear)
{
    return _mm_or_pd(_mm_and_pd(mask, ifSet), _mm_andnot_pd(mask, ifClear));
}

// Writes r0..r3 into component 0 of the four pixels at p. Single stores
// cost less than loading, blending and storing the pixels whole.
inline void sse2StoreLuminances(float* p, __m128 r)
{
    _mm_store_ss(p, r);
    _mm_store_ss(p + 3, _mm_shuffle_ps(r, r, _MM_SHUFFLE(1, 1, 1, 1)));
    _mm_store_ss(p + 6, _mm_movehl_ps(r, r));
    _mm_store_ss(p + 9, _mm_shuffle_ps(r, r, _MM_SHUFFLE(3, 3, 3, 3)));
}

inline __m128 sse2Clamped(__m128 Y)
{
    const __m128 finite = _mm_and_ps(_mm_cmpgt_ps(Y, _mm_setzero_ps()), _mm_cmple_ps(Y, _mm_set1_ps(FLT_MAX)));
    return _mm_and_ps(finite, Y);
}

inline __m128d sse2Renormalise(__m128d p, __m128i& biasedExponents)
{
    const __m128i bits = _mm_castpd_si128(p);
    biasedExponents = _mm_add_epi64(biasedExponents, _mm_srli_epi64(bits, 52));
    const __m128i mantissa = _mm_and_si128(bits, _mm_set1_epi64x(qint64(mantissaBits)));
    return _mm_castsi128_pd(_mm_or_si128(mantissa, _mm_set1_epi64x(qint64(oneBits))));
}

// Two chains of two lanes, four pixels each per step.
Product sse2Statistics(const float* Ys, qint64 count)
{
    const __m128d d = _mm_set1_pd(delta);
    __m128d p0 = _mm_set1_pd(1.0);
    __m128d p1 = _mm_set1_pd(1.0);
    __m128i exponents = _mm_setzero_si128();
    __m128 lumMax = _mm_setzero_ps();
    qint64 j = 0;
    for (; j + 8 <= count; j += 8) {
        const float* p = Ys + 3 * j;
        const __m128 l0 = sse2Clamped(sse2Luminances(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _mm_loadu_ps(p + 8)));
        const __m128 l1 =
            sse2Clamped(sse2Luminances(_mm_loadu_ps(p + 12), _mm_loadu_ps(p + 16), _mm_loadu_ps(p + 20)));
        lumMax = _mm_max_ps(lumMax, _mm_max_ps(l0, l1));
        const __m128d v0 = _mm_mul_pd(_mm_add_pd(_mm_cvtps_pd(l0), d), _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(l0, l0)), d));
        const __m128d v1 = _mm_mul_pd(_mm_add_pd(_mm_cvtps_pd(l1), d), _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(l1, l1)), d));
        p0 = sse2Renormalise(_mm_mul_pd(p0, v0), exponents);
        p1 = sse2Renormalise(_mm_mul_pd(p1, v1), exponents);
    }
    Product product;
    _mm_storeu_pd(product.mantissa, p0);
    _mm_storeu_pd(product.mantissa + 2, p1);
    qint64 e[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(e), exponents);
    product.biasedExponents = e[0] + e[1];
    product.steps = j / 2;
    float m[4];
    _mm_storeu_ps(m, lumMax);
    for (float v : m)
        product.lumMax = v > product.lumMax ? v : product.lumMax;
    addTail(product, Ys + 3 * j, count - j);
    return product;
}

template <Curve curve>
inline __m128d sse2Curve(__m128d L, __m128d w2)
{
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d denominator = _mm_add_pd(one, L);
    if constexpr (curve == Curve::Plain) {
        return _mm_div_pd(L, denominator);
    } else if constexpr (curve == Curve::BurnOut) {
        return _mm_div_pd(_mm_mul_pd(L, _mm_add_pd(one, _mm_div_pd(L, w2))), denominator);
    } else {
        const __m128d positive = _mm_cmpgt_pd(L, _mm_setzero_pd());
        return selectBits(positive, one, _mm_div_pd(L, denominator));
    }
}

// Two luminances from the low half of Y, as in scalarToneMap.
template <Curve curve>
inline __m128 sse2Map(__m128 Y, __m128d key, __m128d avLum, __m128d w2)
{
    const __m128d L = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_div_pd(_mm_mul_pd(key, _mm_cvtps_pd(Y)), avLum)));
    return _mm_cvtpd_ps(sse2Curve<curve>(L, w2));
}

template <Curve curve>
void sse2ToneMap(const float* in, float* out, qint64 count, double key, double avLum, double w2)
{
    const __m128d k = _mm_set1_pd(key);
    const __m128d a = _mm_set1_pd(avLum);
    const __m128d w = _mm_set1_pd(w2);
    qint64 j = 0;
    for (; j + 4 <= count; j += 4) {
        const float* p = in + 3 * j;
        const __m128 Y = sse2Luminances(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _mm_loadu_ps(p + 8));
        const __m128 r = _mm_movelh_ps(sse2Map<curve>(Y, k, a, w),
                                       sse2Map<curve>(_mm_movehl_ps(Y, Y), k, a, w));
        sse2StoreLuminances(out + 3 * j, r);
    }
    scalarToneMap<curve>(in + 3 * j, out + 3 * j, count - j, key, avLum, w2);
}

// AVX2: eight pixels as two 128-bit halves of four pixels each, so that the
// in-lane shuffles of the SSE2 path serve unchanged.
GM_AVX2_INLINE __m256 avx2Load(const float* p)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)), _mm_loadu_ps(p + 12), 1);
}

// Component 0 of pixels 0-3 in the low half, of pixels 4-7 in the high half.
GM_AVX2_INLINE __m256 avx2Luminances(const float* p)
{
    const __m256 a = avx2Load(p);
    const __m256 b = avx2Load(p + 4);
    const __m256 c = avx2Load(p + 8);
    const __m256 t = _mm256_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2));
    return _mm256_shuffle_ps(a, t, _MM_SHUFFLE(2, 0, 3, 0));
}

GM_AVX2_INLINE void avx2StoreLuminances(float* p, __m128 low, __m128 high)
{
    sse2StoreLuminances(p, low);
    sse2StoreLuminances(p + 12, high);
}

GM_AVX2_INLINE __m256 avx2Clamped(__m256 Y)
{
    const __m256 finite = _mm256_and_ps(_mm256_cmp_ps(Y, _mm256_setzero_ps(), _CMP_GT_OQ),
                                        _mm256_cmp_ps(Y, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ));
    return _mm256_and_ps(finite, Y);
}

GM_AVX2_INLINE __m256d avx2Renormalise(__m256d p, __m256i& biasedExponents)
{
    const __m256i bits = _mm256_castpd_si256(p);
    biasedExponents = _mm256_add_epi64(biasedExponents, _mm256_srli_epi64(bits, 52));
    const __m256i mantissa = _mm256_and_si256(bits, _mm256_set1_epi64x(qint64(mantissaBits)));
    return _mm256_castsi256_pd(_mm256_or_si256(mantissa, _mm256_set1_epi64x(qint64(oneBits))));
}

// The product of lum + delta over the eight pixels in l, in four lanes.
GM_AVX2_INLINE __m256d avx2Factors(__m256 l)
{
    const __m256d d = _mm256_set1_pd(delta);
    const __m256d low = _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(l)), d);
    const __m256d high = _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(l, 1)), d);
    return _mm256_mul_pd(low, high);
}

// Two chains of four lanes, eight pixels each per step.
GM_AVX2 Product avx2Statistics(const float* Ys, qint64 count)
{
    __m256d p0 = _mm256_set1_pd(1.0);
    __m256d p1 = _mm256_set1_pd(1.0);
    __m256i exponents = _mm256_setzero_si256();
    __m256 lumMax = _mm256_setzero_ps();
    qint64 j = 0;
    for (; j + 16 <= count; j += 16) {
        const __m256 l0 = avx2Clamped(avx2Luminances(Ys + 3 * j));
        const __m256 l1 = avx2Clamped(avx2Luminances(Ys + 3 * j + 24));
        lumMax = _mm256_max_ps(lumMax, _mm256_max_ps(l0, l1));
        p0 = avx2Renormalise(_mm256_mul_pd(p0, avx2Factors(l0)), exponents);
        p1 = avx2Renormalise(_mm256_mul_pd(p1, avx2Factors(l1)), exponents);
    }
    Product product;
    // The two chains fold into four lanes; their mantissas' product lies in
    // [1, 4) and needs no renormalising.
    qint64 e[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(e), exponents);
    product.biasedExponents = e[0] + e[1] + e[2] + e[3];
    product.steps = j / 2;
    _mm256_storeu_pd(product.mantissa, _mm256_mul_pd(p0, p1));
    float m[8];
    _mm256_storeu_ps(m, lumMax);
    for (float v : m)
        product.lumMax = v > product.lumMax ? v : product.lumMax;
    addTail(product, Ys + 3 * j, count - j);
    return product;
}

template <Curve curve>
GM_AVX2_INLINE __m256d avx2Curve(__m256d L, __m256d w2)
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d denominator = _mm256_add_pd(one, L);
    if constexpr (curve == Curve::Plain) {
        return _mm256_div_pd(L, denominator);
    } else if constexpr (curve == Curve::BurnOut) {
        return _mm256_div_pd(_mm256_mul_pd(L, _mm256_add_pd(one, _mm256_div_pd(L, w2))), denominator);
    } else {
        const __m256d positive = _mm256_cmp_pd(L, _mm256_setzero_pd(), _CMP_GT_OQ);
        return _mm256_blendv_pd(_mm256_div_pd(L, denominator), one, positive);
    }
}

template <Curve curve>
GM_AVX2_INLINE __m128 avx2Map(__m128 Y, __m256d key, __m256d avLum, __m256d w2)
{
    const __m256d L = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_div_pd(_mm256_mul_pd(key, _mm256_cvtps_pd(Y)), avLum)));
    return _mm256_cvtpd_ps(avx2Curve<curve>(L, w2));
}

template <Curve curve>
GM_AVX2 void avx2ToneMap(const float* in, float* out, qint64 count, double key, double avLum, double w2)
{
    const __m256d k = _mm256_set1_pd(key);
    const __m256d a = _mm256_set1_pd(avLum);
    const __m256d w = _mm256_set1_pd(w2);
    qint64 j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m256 Y = avx2Luminances(in + 3 * j);
        const __m128 low = avx2Map<curve>(_mm256_castps256_ps128(Y), k, a, w);
        const __m128 high = avx2Map<curve>(_mm256_extractf128_ps(Y, 1), k, a, w);
        avx2StoreLuminances(out + 3 * j, low, high);
    }
    scalarToneMap<curve>(in + 3 * j, out + 3 * j, count - j, key, avLum, w2);
}

bool cpuHasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif

Path resolve(Path path)
{
    if (path != Path::Fastest && isAvailable(path))
        return path;
#ifdef GM_REINHARD_X86
    return cpuHasAvx2() ? Path::Avx2 : Path::Sse2;
#else
    return Path::Scalar;
#endif
}

template <Curve curve>
void toneMapWith(Path path, const float* in, float* out, qint64 count, double key, double avLum, double w2)
{
    switch (path) {
#ifdef GM_REINHARD_X86
    case Path::Avx2:
        avx2ToneMap<curve>(in, out, count, key, avLum, w2);
        return;
    case Path::Sse2:
        sse2ToneMap<curve>(in, out, count, key, avLum, w2);
        return;
#endif
    default:
        scalarToneMap<curve>(in, out, count, key, avLum, w2);
        return;
    }
}

}

bool isAvailable(Path path)
{
    switch (path) {
    case Path::Fastest:
    case Path::Scalar:
        return true;
#ifdef GM_REINHARD_X86
    case Path::Sse2:
        return true;
    case Path::Avx2:
        return cpuHasAvx2();
#endif
    default:
        return false;
    }
}

LuminanceStatistics luminanceStatistics(const float* pixels, qint64 count, int Y, Path path)
{
    const float* Ys = pixels + Y;
    path = resolve(path);
    // The vector paths read whole pixels, luminance first.
    if (Y != 0)
        path = Path::Scalar;
    Product product;
    switch (path) {
#ifdef GM_REINHARD_X86
    case Path::Avx2:
        product = avx2Statistics(Ys, count);
        break;
    case Path::Sse2:
        product = sse2Statistics(Ys, count);
        break;
#endif
    default:
        product = scalarStatistics(Ys, count);
        break;
    }
    return { product.logSum(), product.lumMax };
}

void toneMapLuminance(const float* in, float* out, qint64 count, int Y, double key, double avLum, bool burnOut,
                      double lumWhite2, Path path)
{
    path = resolve(path);
    if (Y != 0)
        path = Path::Scalar;
    in += Y;
    out += Y;
    if (!burnOut)
        toneMapWith<Curve::Plain>(path, in, out, count, key, avLum, lumWhite2);
    else if (lumWhite2 > 0.0)
        toneMapWith<Curve::BurnOut>(path, in, out, count, key, avLum, lumWhite2);
    else
        // A white value of 0 burns out every positive luminance; the curve
        // would divide by zero.
        toneMapWith<Curve::BurnOutWhite0>(path, in, out, count, key, avLum, lumWhite2);
}

}
