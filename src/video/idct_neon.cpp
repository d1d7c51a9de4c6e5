// The inverse transform on four lanes of 32 bits, for 64-bit ARM: each pass runs the
// butterfly on two halves of the block, the transposes stay in registers, and the output
// stage narrows with saturation instead of looking the samples up. NEON keeps the low half
// of a 32-bit product, so the dequantisation and the butterfly's constants are single
// multiplies that wrap as the reference does. Built for aarch64 only, where NEON is always
// there.
#include "video/idct.h"

#if defined(__aarch64__)
#include <arm_neon.h>

#include "video/idct_lanes.h"

namespace remotevideo::idct {
namespace {

using V = int32x4_t;

struct Ops {
    static V add(V a, V b) { return vaddq_s32(a, b); }
    static V sub(V a, V b) { return vsubq_s32(a, b); }
    static V mul(V x, int32_t k) { return vshrq_n_s32(vmulq_n_s32(x, k), 8); }
    static V mul362(V x) { return mul(x, kFix1_414213562); }
    static V mul473(V x) { return mul(x, kFix1_847759065); }
    static V mul277(V x) { return mul(x, kFix1_082392200); }
    static V mulMinus669(V x) { return mul(x, -kFix2_613125930); }
};

// (coef x mult) >> 16 for the eight values of row r, into lo (columns 0 to 3) and hi.
inline void dequantRow(const int16_t* coef, const int32_t* mult, V& lo, V& hi) {
    const int16x8_t c = vld1q_s16(coef);
    lo = vshrq_n_s32(vmulq_s32(vmovl_s16(vget_low_s16(c)), vld1q_s32(mult)), 16);
    hi = vshrq_n_s32(vmulq_s32(vmovl_high_s16(c), vld1q_s32(mult + 4)), 16);
}

// Single precision, truncated toward zero.
inline void dequantRow(const int16_t* coef, const float* mult, V& lo, V& hi) {
    const int16x8_t c = vld1q_s16(coef);
    lo = vcvtq_s32_f32(vmulq_f32(vcvtq_f32_s32(vmovl_s16(vget_low_s16(c))), vld1q_f32(mult)));
    hi = vcvtq_s32_f32(vmulq_f32(vcvtq_f32_s32(vmovl_high_s16(c)), vld1q_f32(mult + 4)));
}

// Transposes the 4x4 block of 32-bit values in a[0] to a[3] into b[0] to b[3].
inline void transpose4(const V* a, V* b) {
    const int64x2_t t0 = vreinterpretq_s64_s32(vtrn1q_s32(a[0], a[1]));
    const int64x2_t t1 = vreinterpretq_s64_s32(vtrn2q_s32(a[0], a[1]));
    const int64x2_t t2 = vreinterpretq_s64_s32(vtrn1q_s32(a[2], a[3]));
    const int64x2_t t3 = vreinterpretq_s64_s32(vtrn2q_s32(a[2], a[3]));
    b[0] = vreinterpretq_s32_s64(vtrn1q_s64(t0, t2));
    b[1] = vreinterpretq_s32_s64(vtrn1q_s64(t1, t3));
    b[2] = vreinterpretq_s32_s64(vtrn2q_s64(t0, t2));
    b[3] = vreinterpretq_s32_s64(vtrn2q_s64(t1, t3));
}

// Bits 3 to 12 as a signed 10-bit value, (t << 19) >> 22 with the sign, narrowed to 16 bits.
inline int16x4_t sample(V t) { return vmovn_s32(vshrq_n_s32(vshlq_n_s32(t, 19), 22)); }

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

    // Column c as eight 16-bit samples, then the 8x8 transpose into rows in three rounds of
    // interleaving 16-, 32- and 64-bit lanes.
    int16x8_t w[8];
#pragma GCC unroll 8
    for (int c = 0; c < 8; ++c) w[c] = vcombine_s16(sample(top[c]), sample(bottom[c]));
    int32x4_t a[8];
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = vreinterpretq_s32_s16(vtrn1q_s16(w[2 * i], w[2 * i + 1]));
        a[2 * i + 1] = vreinterpretq_s32_s16(vtrn2q_s16(w[2 * i], w[2 * i + 1]));
    }
    // b[k] (k = 0 to 3) holds rows k and k + 4 of columns 0 to 3, b[k + 4] of columns 4 to 7.
    int64x2_t b[8];
#pragma GCC unroll 8
    for (int i = 0; i < 2; ++i) {
        b[4 * i] = vreinterpretq_s64_s32(vtrn1q_s32(a[4 * i], a[4 * i + 2]));
        b[4 * i + 1] = vreinterpretq_s64_s32(vtrn1q_s32(a[4 * i + 1], a[4 * i + 3]));
        b[4 * i + 2] = vreinterpretq_s64_s32(vtrn2q_s32(a[4 * i], a[4 * i + 2]));
        b[4 * i + 3] = vreinterpretq_s64_s32(vtrn2q_s32(a[4 * i + 1], a[4 * i + 3]));
    }
    // + 128 and clamped to bytes, two rows to a store.
    const int16x8_t bias = vdupq_n_s16(128);
    uint8x8_t rows[8];
#pragma GCC unroll 8
    for (int k = 0; k < 4; ++k) {
        rows[k] = vqmovun_s16(vaddq_s16(vreinterpretq_s16_s64(vtrn1q_s64(b[k], b[k + 4])), bias));
        rows[k + 4] = vqmovun_s16(vaddq_s16(vreinterpretq_s16_s64(vtrn2q_s64(b[k], b[k + 4])), bias));
    }
#pragma GCC unroll 8
    for (int k = 0; k < 4; ++k) vst1q_u8(out + 16 * k, vcombine_u8(rows[2 * k], rows[2 * k + 1]));
}

void transformInt(const int16_t* coef, const int32_t* mult, uint8_t* out) { transform(coef, mult, out); }
void transformFloat(const int16_t* coef, const float* mult, uint8_t* out) { transform(coef, mult, out); }

}  // namespace

const InverseTransform kNeon = transformInt;
const InverseTransformFloat kFloatNeon = transformFloat;

}  // namespace remotevideo::idct

#endif
