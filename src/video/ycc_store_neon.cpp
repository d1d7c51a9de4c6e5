// The colour conversion on eight or sixteen samples at a time, for 64-bit ARM, with the
// exact integer forms of the BT.601 tables that the x86 kernels use: the sums, and so the
// clamped bytes, equal the table look-ups. The pixels are read and written as four planes
// (interleaving loads and stores), so byte 0 of each keeps its value without a mask.
#include "video/ycc_store.h"
#include "video/vq_lanes.h"

#if defined(__aarch64__)
#include <arm_neon.h>

namespace remotevideo::ycc {
namespace {

using V = int16x8_t;

inline V widen(uint8x8_t v) { return vreinterpretq_s16_u16(vmovl_u8(v)); }
inline V load8(const uint8_t* p) { return widen(vld1_u8(p)); }

// floor((76284 y - 1187776) / 65536) = y - 18 + floor((10748 y - 8128) / 65536).
inline V lumaTerm(V y) {
    const int32x4_t offset = vdupq_n_s32(8128);
    const int32x4_t lo = vsubq_s32(vmull_n_s16(vget_low_s16(y), 10748), offset);
    const int32x4_t hi = vsubq_s32(vmull_high_n_s16(y, 10748), offset);
    // The narrowing shift keeps bits 16 to 31, the floor with its sign.
    return vaddq_s16(vsubq_s16(y, vdupq_n_s16(18)), vshrn_high_n_s32(vshrn_n_s32(lo, 16), hi, 16));
}

struct Chroma {
    V blue, green, red;
};

// Blue and red terms; green as for studio-range luma (crG + cbG) or for full-range luma
// (the floor of the two unshifted terms' sum).
template <bool kFullRange>
inline Chroma chromaTerms(V cb, V cr) {
    Chroma t;
    // floor((132096 cb - 16875520) / 65536) = 2 cb - 257 + floor((cb - 32) / 64)
    t.blue = vaddq_s16(vsubq_s16(vaddq_s16(cb, cb), vdupq_n_s16(257)), vshrq_n_s16(vsubq_s16(cb, vdupq_n_s16(32)), 6));
    // floor((104704 cr - 13369344) / 65536) = floor(2 x 2 cr x 26176 / 65536) - 204
    t.red = vsubq_s16(vqdmulhq_n_s16(vaddq_s16(cr, cr), 26176), vdupq_n_s16(204));
    if (kFullRange) {
        // 154 + floor((32 - 52 cr - 25 cb) / 64)
        const V g = vmlsq_n_s16(vmlsq_n_s16(vdupq_n_s16(32), cr, 52), cb, 25);
        t.green = vaddq_s16(vshrq_n_s16(g, 6), vdupq_n_s16(154));
    } else {
        // 154 + floor((8 - 13 cr) / 16) + floor((32 - 25 cb) / 64)
        const V g1 = vshrq_n_s16(vmlsq_n_s16(vdupq_n_s16(8), cr, 13), 4);
        const V g2 = vshrq_n_s16(vmlsq_n_s16(vdupq_n_s16(32), cb, 25), 6);
        t.green = vaddq_s16(vaddq_s16(g1, g2), vdupq_n_s16(154));
    }
    return t;
}

// Eight pixels: luma terms plus chroma terms, clamped into bytes 1 to 3.
inline void storeEight(uint8_t* dst, V y, const Chroma& c) {
    uint8x8x4_t px = vld4_u8(dst);
    px.val[1] = vqmovun_s16(vaddq_s16(y, c.blue));
    px.val[2] = vqmovun_s16(vaddq_s16(y, c.green));
    px.val[3] = vqmovun_s16(vaddq_s16(y, c.red));
    vst4_u8(dst, px);
}

// Sixteen pixels from two halves of eight luma terms, each with its chroma terms.
inline void storeSixteen(uint8_t* dst, V yLo, V yHi, const Chroma& lo, const Chroma& hi) {
    uint8x16x4_t px = vld4q_u8(dst);
    px.val[1] = vqmovun_high_s16(vqmovun_s16(vaddq_s16(yLo, lo.blue)), vaddq_s16(yHi, hi.blue));
    px.val[2] = vqmovun_high_s16(vqmovun_s16(vaddq_s16(yLo, lo.green)), vaddq_s16(yHi, hi.green));
    px.val[3] = vqmovun_high_s16(vqmovun_s16(vaddq_s16(yLo, lo.red)), vaddq_s16(yHi, hi.red));
    vst4q_u8(dst, px);
}

void store444(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride) {
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r, dst += stride) {
        const int i = 8 * r;
        storeEight(dst, lumaTerm(load8(y + i)), chromaTerms<false>(load8(cb + i), load8(cr + i)));
    }
}

template <bool kFullRange>
void store420Rows(const uint8_t* const* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride, int rows) {
    for (int row = 0; row < 8 && 2 * row < rows; ++row) {
        const Chroma c = chromaTerms<kFullRange>(load8(cb + 8 * row), load8(cr + 8 * row));
        // Each chroma term twice, for the two pixel columns it covers.
        const Chroma left{vzip1q_s16(c.blue, c.blue), vzip1q_s16(c.green, c.green), vzip1q_s16(c.red, c.red)};
        const Chroma right{vzip2q_s16(c.blue, c.blue), vzip2q_s16(c.green, c.green), vzip2q_s16(c.red, c.red)};
        const int quarter = row < 4 ? 0 : 2;
        for (int half = 0; half < 2 && 2 * row + half < rows; ++half) {
            const int r = (2 * row + half) % 8;
            const V yl = load8(luma[quarter] + 8 * r);
            const V yr = load8(luma[quarter + 1] + 8 * r);
            storeSixteen(dst + size_t(2 * row + half) * stride, kFullRange ? yl : lumaTerm(yl),
                         kFullRange ? yr : lumaTerm(yr), left, right);
        }
    }
}

void store420(const uint8_t* const* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride) {
    store420Rows<false>(luma, cb, cr, dst, stride, 16);
}

void store420Full(const uint8_t* const* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride, int rows) {
    store420Rows<true>(luma, cb, cr, dst, stride, rows);
}

struct VqOps {
    using V = uint32x4_t;
    static constexpr int kLanes = 4;
    static V splat(uint32_t v) { return vdupq_n_u32(v); }
    static V load(const uint32_t* v) { return vld1q_u32(v); }
    static V isSet(V row, V bit) { return vtstq_u32(row, bit); }
    static V select(V mask, V x, V y) { return vbslq_u32(mask, y, x); }
    static void merge(uint8_t* p, V px) {
        const V old = vreinterpretq_u32_u8(vld1q_u8(p));
        vst1q_u8(p, vreinterpretq_u8_u32(vbslq_u32(vdupq_n_u32(0xFF), old, px)));
    }
};

}  // namespace

const StoreVq kStoreVqNeon = vq::store<VqOps>;
const Store444 kStore444Neon = store444;
const Store420 kStore420Neon = store420;
const Store420Full kStore420FullNeon = store420Full;

}  // namespace remotevideo::ycc

#endif
