// The colour conversion on sixteen samples per register, with the exact integer forms of
// the BT.601 tables that the SSE2 kernels use. Built with AVX2 enabled for this file alone
// and chosen only when the processor has it.
#include "video/ycc_store.h"
#include "video/vq_lanes.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace remotevideo::ycc {
namespace {

using V = __m256i;

inline V set16(int v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); }

// Sixteen samples widened to 16-bit lanes.
inline V widen(__m128i bytes) { return _mm256_cvtepu8_epi16(bytes); }
inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline V load16(const uint8_t* p) { return widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }

// floor((76284 y - 1187776) / 65536) = y - 18 + floor((10748 y - 8128) / 65536).
inline V lumaTerm(V y) {
    const V k = _mm256_set1_epi32(-8128 * 65536 + 10748);  // the pairs (10748, -8128)
    const V one = set16(1);
    const V lo = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(y, one), k), 16);
    const V hi = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(y, one), k), 16);
    return _mm256_add_epi16(_mm256_sub_epi16(y, set16(18)), _mm256_packs_epi32(lo, hi));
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
    t.blue = _mm256_add_epi16(_mm256_sub_epi16(_mm256_add_epi16(cb, cb), set16(257)),
                              _mm256_srai_epi16(_mm256_sub_epi16(cb, set16(32)), 6));
    // floor((104704 cr - 13369344) / 65536) = floor(2 cr x 52352 / 65536) - 204
    t.red = _mm256_sub_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(cr, cr), set16(52352)), set16(204));
    if (kFullRange) {
        // 154 + floor((32 - 52 cr - 25 cb) / 64)
        const V g = _mm256_sub_epi16(_mm256_sub_epi16(set16(32), _mm256_mullo_epi16(cr, set16(52))),
                                     _mm256_mullo_epi16(cb, set16(25)));
        t.green = _mm256_add_epi16(_mm256_srai_epi16(g, 6), set16(154));
    } else {
        // 154 + floor((8 - 13 cr) / 16) + floor((32 - 25 cb) / 64)
        const V g1 = _mm256_srai_epi16(_mm256_sub_epi16(set16(8), _mm256_mullo_epi16(cr, set16(13))), 4);
        const V g2 = _mm256_srai_epi16(_mm256_sub_epi16(set16(32), _mm256_mullo_epi16(cb, set16(25))), 6);
        t.green = _mm256_add_epi16(_mm256_add_epi16(g1, g2), set16(154));
    }
    return t;
}

// Bytes 1 to 3 of eight pixels at p; byte 0 keeps its value.
inline void merge(uint8_t* p, V px) {
    V* q = reinterpret_cast<V*>(p);
    _mm256_storeu_si256(q, _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256(q), _mm256_set1_epi32(0xFF)), px));
}

// Eight pixels at a from half 0 and eight at b from half 1 of the byte pairs (0, blue)
// and (green, red).
inline void storeHalves(uint8_t* a, uint8_t* b, V xb, V gr) {
    const V p0 = _mm256_unpacklo_epi16(xb, gr);
    const V p1 = _mm256_unpackhi_epi16(xb, gr);
    merge(a, _mm256_permute2x128_si256(p0, p1, 0x20));
    if (b != nullptr) merge(b, _mm256_permute2x128_si256(p0, p1, 0x31));
}

// Clamped sums of two sets of sixteen luma terms (s0, s1) with their chroma terms. The
// pixels of each set go eight to a0 and eight to b0 (s0), a1 and b1 (s1); a null target
// is not written.
inline void convert(V y0, const Chroma& c0, V y1, const Chroma& c1, uint8_t* a0, uint8_t* b0, uint8_t* a1, uint8_t* b1) {
    const V blue = _mm256_packus_epi16(_mm256_add_epi16(y0, c0.blue), _mm256_add_epi16(y1, c1.blue));
    const V green = _mm256_packus_epi16(_mm256_add_epi16(y0, c0.green), _mm256_add_epi16(y1, c1.green));
    const V red = _mm256_packus_epi16(_mm256_add_epi16(y0, c0.red), _mm256_add_epi16(y1, c1.red));
    const V zero = _mm256_setzero_si256();
    storeHalves(a0, b0, _mm256_unpacklo_epi8(zero, blue), _mm256_unpacklo_epi8(green, red));
    if (a1 != nullptr) storeHalves(a1, b1, _mm256_unpackhi_epi8(zero, blue), _mm256_unpackhi_epi8(green, red));
}

void store444(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride) {
    // Four rows at a time, two to a register.
    for (int r = 0; r < 8; r += 4) {
        const int i = 8 * r;
        const Chroma c01 = chromaTerms<false>(load16(cb + i), load16(cr + i));
        const Chroma c23 = chromaTerms<false>(load16(cb + i + 16), load16(cr + i + 16));
        uint8_t* row = dst + size_t(r) * stride;
        convert(lumaTerm(load16(y + i)), c01, lumaTerm(load16(y + i + 16)), c23, row, row + stride, row + 2 * stride,
                row + 3 * stride);
    }
}

template <bool kFullRange>
void store420Rows(const uint8_t* const* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride, int rows) {
    for (int row = 0; row < 8 && 2 * row < rows; ++row) {
        // Each chroma sample twice, for the two pixel columns it covers.
        const __m128i cbs = load8(cb + 8 * row);
        const __m128i crs = load8(cr + 8 * row);
        const Chroma c = chromaTerms<kFullRange>(widen(_mm_unpacklo_epi8(cbs, cbs)), widen(_mm_unpacklo_epi8(crs, crs)));
        const int quarter = row < 4 ? 0 : 2;
        const int r = (2 * row) % 8;
        const auto lumaRow = [&](int rr) {
            const V y = widen(_mm_unpacklo_epi64(load8(luma[quarter] + 8 * rr), load8(luma[quarter + 1] + 8 * rr)));
            return kFullRange ? y : lumaTerm(y);
        };
        uint8_t* row0 = dst + size_t(2 * row) * stride;
        const bool second = 2 * row + 1 < rows;
        uint8_t* row1 = second ? row0 + stride : nullptr;
        convert(lumaRow(r), c, lumaRow(r + 1), c, row0, row0 + 32, row1, second ? row1 + 32 : nullptr);
    }
}

void store420(const uint8_t* const* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride) {
    store420Rows<false>(luma, cb, cr, dst, stride, 16);
}

void store420Full(const uint8_t* const* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride, int rows) {
    store420Rows<true>(luma, cb, cr, dst, stride, rows);
}

struct VqOps {
    using V = __m256i;
    static constexpr int kLanes = 8;
    static V splat(uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
    static V load(const uint32_t* v) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v)); }
    static V isSet(V row, V bit) { return _mm256_cmpeq_epi32(_mm256_and_si256(row, bit), bit); }
    static V select(V mask, V x, V y) { return _mm256_blendv_epi8(x, y, mask); }
    static void merge(uint8_t* p, V px) { remotevideo::ycc::merge(p, px); }
};

}  // namespace

const StoreVq kStoreVqAvx2 = vq::store<VqOps>;
const Store444 kStore444Avx2 = store444;
const Store420 kStore420Avx2 = store420;
const Store420Full kStore420FullAvx2 = store420Full;

}  // namespace remotevideo::ycc

#else

namespace remotevideo::ycc {
const Store444 kStore444Avx2 = nullptr;
const Store420 kStore420Avx2 = nullptr;
const Store420Full kStore420FullAvx2 = nullptr;
const StoreVq kStoreVqAvx2 = nullptr;
}  // namespace remotevideo::ycc

#endif
