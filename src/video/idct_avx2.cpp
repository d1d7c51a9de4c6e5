// The inverse transform with one row of the block in a register of eight 32-bit lanes:
// the wrapping products are single multiplies, the transpose between the passes stays in
// registers, and the output stage packs, then reorders the bytes into raster order. Built
// with AVX2 enabled for this file alone and chosen only when the processor has it.
#include "video/idct.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include "video/idct_lanes.h"

namespace remotevideo::idct {
namespace {

using V = __m256i;

struct Ops {
    static V add(V a, V b) { return _mm256_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi32(a, b); }
    static V mul(V x, int k) { return _mm256_srai_epi32(_mm256_mullo_epi32(x, _mm256_set1_epi32(k)), 8); }
    static V mul362(V x) { return mul(x, kFix1_414213562); }
    static V mul473(V x) { return mul(x, kFix1_847759065); }
    static V mul277(V x) { return mul(x, kFix1_082392200); }
    static V mulMinus669(V x) { return mul(x, -kFix2_613125930); }
};

inline V widen(const int16_t* coef) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coef)));
}

inline V dequantRow(const int16_t* coef, const int32_t* mult) {
    return _mm256_srai_epi32(_mm256_mullo_epi32(widen(coef), _mm256_loadu_si256(reinterpret_cast<const V*>(mult))), 16);
}

inline V dequantRow(const int16_t* coef, const float* mult) {
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(widen(coef)), _mm256_loadu_ps(mult)));
}

// The 8x8 block of 32-bit values transposed: lane j of b[i] is lane i of a[j].
inline void transpose8(const V* a, V* b) {
    V t[8], u[8];
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm256_unpacklo_epi32(a[2 * i], a[2 * i + 1]);
        t[2 * i + 1] = _mm256_unpackhi_epi32(a[2 * i], a[2 * i + 1]);
    }
#pragma GCC unroll 8
    for (int i = 0; i < 2; ++i) {
        u[4 * i] = _mm256_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 1] = _mm256_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 2] = _mm256_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
        u[4 * i + 3] = _mm256_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
    }
// u[i] holds lane i of a[0..3] and lane i + 4 of them; u[i + 4] the same of a[4..7].
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        b[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        b[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

// Bits 3 to 12 as a signed 10-bit value: (t << 19) >> 22 with the sign.
inline V sample(V t) { return _mm256_srai_epi32(_mm256_slli_epi32(t, 19), 22); }

template <typename Mult>
void transform(const int16_t* coef, const Mult* mult, uint8_t* out) {
    V rows[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) rows[r] = dequantRow(coef + 8 * r, mult + 8 * r);
    butterfly<Ops>(rows);
    V cols[8];
    transpose8(rows, cols);
    butterfly<Ops>(cols);

    // cols[c] holds rows 0 to 7 of column c. Packing pairs of columns and then pairs of
    // those leaves, in each 128-bit half, a 4x4 block of bytes column by column: half 0
    // rows 0 to 3, half 1 rows 4 to 7, of columns 0 to 3 (q0) or 4 to 7 (q1).
    const V bias = _mm256_set1_epi16(128);
    V p[4];
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i)
        p[i] = _mm256_add_epi16(_mm256_packs_epi32(sample(cols[2 * i]), sample(cols[2 * i + 1])), bias);
    const V toRaster = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6,
                                        10, 14, 3, 7, 11, 15);
    const V q0 = _mm256_shuffle_epi8(_mm256_packus_epi16(p[0], p[1]), toRaster);
    const V q1 = _mm256_shuffle_epi8(_mm256_packus_epi16(p[2], p[3]), toRaster);
    // Rows 0, 1 | 4, 5 and rows 2, 3 | 6, 7.
    const V a = _mm256_unpacklo_epi32(q0, q1);
    const V b = _mm256_unpackhi_epi32(q0, q1);
    _mm256_storeu_si256(reinterpret_cast<V*>(out), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<V*>(out + 32), _mm256_permute2x128_si256(a, b, 0x31));
}

void transformInt(const int16_t* coef, const int32_t* mult, uint8_t* out) { transform(coef, mult, out); }
void transformFloat(const int16_t* coef, const float* mult, uint8_t* out) { transform(coef, mult, out); }

}  // namespace

const InverseTransform kAvx2 = transformInt;
const InverseTransformFloat kFloatAvx2 = transformFloat;

}  // namespace remotevideo::idct

#else

namespace remotevideo::idct {
const InverseTransform kAvx2 = nullptr;
const InverseTransformFloat kFloatAvx2 = nullptr;
}  // namespace remotevideo::idct

#endif
