// The inverse transform on four lanes of 32 bits: each pass runs the butterfly on two
// halves of the block, the transposes stay in registers and the output stage packs the
// samples with saturation instead of looking them up. SSE2 has no 32-bit multiply that
// keeps the low half, so the butterfly's constants are shifts and adds, and the
// dequantisation is done on 16-bit halves.
#include "video/idct.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include "video/idct_lanes.h"

namespace remotevideo::idct {
namespace {

using V = __m128i;

// x * K >> 8 in wrapping arithmetic: every shift and add wraps as the product does.
struct Ops {
    static V add(V a, V b) { return _mm_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi32(a, b); }
    static V shl(V a, int n) { return _mm_slli_epi32(a, n); }
    // 362 = 2 x (4 x 45 + 1), 45 = 9 x 5.
    static_assert(2 * (4 * 45 + 1) == kFix1_414213562);
    static V mul362(V x) {
        const V x5 = add(x, shl(x, 2));
        const V x45 = add(x5, shl(x5, 3));
        const V x181 = add(shl(x45, 2), x);
        return _mm_srai_epi32(add(x181, x181), 8);
    }
    // 473 = 512 - 32 - 8 + 1.
    static_assert(512 - 32 - 8 + 1 == kFix1_847759065);
    static V mul473(V x) { return _mm_srai_epi32(add(sub(sub(shl(x, 9), shl(x, 5)), shl(x, 3)), x), 8); }
    // 277 = 256 + 16 + 4 + 1.
    static_assert(256 + 16 + 4 + 1 == kFix1_082392200);
    static V mul277(V x) { return _mm_srai_epi32(add(add(shl(x, 8), shl(x, 4)), add(shl(x, 2), x)), 8); }
    // -669 = 3 x (1 + 32 - 256).
    static_assert(3 * (1 + 32 - 256) == -kFix2_613125930);
    static V mulMinus669(V x) {
        const V x3 = add(x, shl(x, 1));
        return _mm_srai_epi32(sub(add(x3, shl(x3, 5)), shl(x3, 8)), 8);
    }
};

// Sign-extends the low or high four 16-bit lanes to 32 bits.
inline V widenLo(V v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }
inline V widenHi(V v) { return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16); }

// (coef x mult) >> 16 for the eight values of row r, into lo (columns 0 to 3) and hi.
// With mult = mh x 65536 + ml (ml unsigned), the top half of the wrapped product is
// hi16(coef x ml) + lo16(coef x mh), and the shift takes exactly that half with its sign.
inline void dequantRow(const int16_t* coef, const int32_t* mult, V& lo, V& hi) {
    const V c = _mm_loadu_si128(reinterpret_cast<const V*>(coef));
    const V m0 = _mm_loadu_si128(reinterpret_cast<const V*>(mult));
    const V m1 = _mm_loadu_si128(reinterpret_cast<const V*>(mult + 4));
    const V ml = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(m0, 16), 16), _mm_srai_epi32(_mm_slli_epi32(m1, 16), 16));
    const V mh = _mm_packs_epi32(_mm_srai_epi32(m0, 16), _mm_srai_epi32(m1, 16));
    // mulhi takes ml as signed: where its top bit is set, coef x 65536 is missing.
    const V top = _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(c, ml), _mm_and_si128(c, _mm_srai_epi16(ml, 15))),
                                _mm_mullo_epi16(c, mh));
    lo = widenLo(top);
    hi = widenHi(top);
}

// Single precision, truncated toward zero.
inline void dequantRow(const int16_t* coef, const float* mult, V& lo, V& hi) {
    const V c = _mm_loadu_si128(reinterpret_cast<const V*>(coef));
    lo = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(widenLo(c)), _mm_loadu_ps(mult)));
    hi = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(widenHi(c)), _mm_loadu_ps(mult + 4)));
}

// Transposes the 4x4 block of 32-bit values in a[0] to a[3] into b[0] to b[3].
inline void transpose4(const V* a, V* b) {
    const V t0 = _mm_unpacklo_epi32(a[0], a[1]);
    const V t1 = _mm_unpacklo_epi32(a[2], a[3]);
    const V t2 = _mm_unpackhi_epi32(a[0], a[1]);
    const V t3 = _mm_unpackhi_epi32(a[2], a[3]);
    b[0] = _mm_unpacklo_epi64(t0, t1);
    b[1] = _mm_unpackhi_epi64(t0, t1);
    b[2] = _mm_unpacklo_epi64(t2, t3);
    b[3] = _mm_unpackhi_epi64(t2, t3);
}

// Bits 3 to 12 as a signed 10-bit value: (t << 19) >> 22 with the sign.
inline V sample(V t) { return _mm_srai_epi32(_mm_slli_epi32(t, 19), 22); }

template <typename Mult>
void transform(const int16_t* coef, const Mult* mult, uint8_t* out) {
    // Column pass: left[r] holds columns 0 to 3 of row r, right[r] columns 4 to 7.
    V left[8], right[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) dequantRow(coef + 8 * r, mult + 8 * r, left[r], right[r]);
    butterfly<Ops>(left);
    butterfly<Ops>(right);

    // Row pass: top[c] holds rows 0 to 3 of column c, bottom[c] rows 4 to 7.
    V top[8], bottom[8];
    transpose4(left, top);
    transpose4(left + 4, bottom);
    transpose4(right, top + 4);
    transpose4(right + 4, bottom + 4);
    butterfly<Ops>(top);
    butterfly<Ops>(bottom);

    // Column c as eight 16-bit samples, transposed into rows; then + 128 and clamped.
    V w[8];
#pragma GCC unroll 8
    for (int c = 0; c < 8; ++c) w[c] = _mm_packs_epi32(sample(top[c]), sample(bottom[c]));
    V a[8], b[8];
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = _mm_unpacklo_epi16(w[2 * i], w[2 * i + 1]);
        a[2 * i + 1] = _mm_unpackhi_epi16(w[2 * i], w[2 * i + 1]);
    }
#pragma GCC unroll 8
    for (int i = 0; i < 2; ++i) {
        b[4 * i] = _mm_unpacklo_epi32(a[4 * i], a[4 * i + 2]);
        b[4 * i + 1] = _mm_unpackhi_epi32(a[4 * i], a[4 * i + 2]);
        b[4 * i + 2] = _mm_unpacklo_epi32(a[4 * i + 1], a[4 * i + 3]);
        b[4 * i + 3] = _mm_unpackhi_epi32(a[4 * i + 1], a[4 * i + 3]);
    }
    const V bias = _mm_set1_epi16(128);
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        // b[i] holds rows 2i and 2i + 1 of columns 0 to 3, b[i + 4] of columns 4 to 7.
        const V row0 = _mm_add_epi16(_mm_unpacklo_epi64(b[i], b[i + 4]), bias);
        const V row1 = _mm_add_epi16(_mm_unpackhi_epi64(b[i], b[i + 4]), bias);
        _mm_storeu_si128(reinterpret_cast<V*>(out + 16 * i), _mm_packus_epi16(row0, row1));
    }
}

void transformInt(const int16_t* coef, const int32_t* mult, uint8_t* out) { transform(coef, mult, out); }
void transformFloat(const int16_t* coef, const float* mult, uint8_t* out) { transform(coef, mult, out); }

}  // namespace

const InverseTransform kSse2 = transformInt;
const InverseTransformFloat kFloatSse2 = transformFloat;

}  // namespace remotevideo::idct

#else

namespace remotevideo::idct {
const InverseTransform kSse2 = nullptr;
const InverseTransformFloat kFloatSse2 = nullptr;
}  // namespace remotevideo::idct

#endif
