// The colour conversion on eight or sixteen samples at a time. The BT.601 tables are
// exact quotients of affine integer terms, so each is recomputed here in 16-bit lanes
// with the same floor: the sums, and so the clamped bytes, equal the table look-ups.
#include "video/ycc_store.h"
#include "video/vq_lanes.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace remotevideo::ycc {
namespace {

inline __m128i load8(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// floor((76284 y - 1187776) / 65536) = y - 18 + floor((10748 y - 8128) / 65536).
inline __m128i lumaTerm(__m128i y) {
    const __m128i k = _mm_set_epi16(-8128, 10748, -8128, 10748, -8128, 10748, -8128, 10748);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(y, one), k), 16);
    const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(y, one), k), 16);
    return _mm_add_epi16(_mm_sub_epi16(y, _mm_set1_epi16(18)), _mm_packs_epi32(lo, hi));
}

struct Chroma {
    __m128i blue, green, red;
};

inline Chroma chromaTerms(__m128i cb, __m128i cr) {
    Chroma t;
    // floor((132096 cb - 16875520) / 65536) = 2 cb - 257 + floor((cb - 32) / 64)
    t.blue = _mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(cb, cb), _mm_set1_epi16(257)),
                           _mm_srai_epi16(_mm_sub_epi16(cb, _mm_set1_epi16(32)), 6));
    // floor((104704 cr - 13369344) / 65536) = floor(2 cr x 52352 / 65536) - 204
    t.red = _mm_sub_epi16(_mm_mulhi_epu16(_mm_add_epi16(cr, cr), _mm_set1_epi16(static_cast<int16_t>(52352))),
                          _mm_set1_epi16(204));
    // floor((6848512 - 53248 cr) / 65536) = 104 + floor((8 - 13 cr) / 16), and
    // floor((3309568 - 25600 cb) / 65536) = 50 + floor((32 - 25 cb) / 64).
    const __m128i g1 = _mm_srai_epi16(_mm_sub_epi16(_mm_set1_epi16(8), _mm_mullo_epi16(cr, _mm_set1_epi16(13))), 4);
    const __m128i g2 = _mm_srai_epi16(_mm_sub_epi16(_mm_set1_epi16(32), _mm_mullo_epi16(cb, _mm_set1_epi16(25))), 6);
    t.green = _mm_add_epi16(_mm_add_epi16(g1, g2), _mm_set1_epi16(154));
    return t;
}

// Sixteen pixels from sixteen clamped B, G and R bytes; byte 0 of each keeps its value.
inline void storeSixteen(uint8_t* dst, __m128i b, __m128i g, __m128i r) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep = _mm_set1_epi32(0xFF);
    const __m128i xbLo = _mm_unpacklo_epi8(zero, b);
    const __m128i xbHi = _mm_unpackhi_epi8(zero, b);
    const __m128i grLo = _mm_unpacklo_epi8(g, r);
    const __m128i grHi = _mm_unpackhi_epi8(g, r);
    const __m128i px[4] = {_mm_unpacklo_epi16(xbLo, grLo), _mm_unpackhi_epi16(xbLo, grLo), _mm_unpacklo_epi16(xbHi, grHi),
                           _mm_unpackhi_epi16(xbHi, grHi)};
    for (int i = 0; i < 4; ++i) {
        __m128i* p = reinterpret_cast<__m128i*>(dst + 16 * i);
        _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), keep), px[i]));
    }
}

// Sums of luma terms and chroma terms for sixteen pixels (two halves of eight), clamped.
inline void convertSixteen(uint8_t* dst, __m128i yLo, __m128i yHi, const Chroma& lo, const Chroma& hi) {
    storeSixteen(dst, _mm_packus_epi16(_mm_add_epi16(yLo, lo.blue), _mm_add_epi16(yHi, hi.blue)),
                 _mm_packus_epi16(_mm_add_epi16(yLo, lo.green), _mm_add_epi16(yHi, hi.green)),
                 _mm_packus_epi16(_mm_add_epi16(yLo, lo.red), _mm_add_epi16(yHi, hi.red)));
}

void store444(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride) {
    for (int r = 0; r < 8; ++r, dst += stride) {
        const int i = 8 * r;
        const Chroma c = chromaTerms(load8(cb + i), load8(cr + i));
        const __m128i yt = lumaTerm(load8(y + i));
        // Eight pixels: the upper half of the packed bytes is not stored.
        const __m128i b = _mm_packus_epi16(_mm_add_epi16(yt, c.blue), _mm_setzero_si128());
        const __m128i g = _mm_packus_epi16(_mm_add_epi16(yt, c.green), _mm_setzero_si128());
        const __m128i rr = _mm_packus_epi16(_mm_add_epi16(yt, c.red), _mm_setzero_si128());
        const __m128i zero = _mm_setzero_si128();
        const __m128i keep = _mm_set1_epi32(0xFF);
        const __m128i xb = _mm_unpacklo_epi8(zero, b);
        const __m128i gr = _mm_unpacklo_epi8(g, rr);
        __m128i* p0 = reinterpret_cast<__m128i*>(dst);
        __m128i* p1 = reinterpret_cast<__m128i*>(dst + 16);
        _mm_storeu_si128(p0, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p0), keep), _mm_unpacklo_epi16(xb, gr)));
        _mm_storeu_si128(p1, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p1), keep), _mm_unpackhi_epi16(xb, gr)));
    }
}

// Full-range luma: the sample is its own term, and green is floor of the two terms' sum,
// floor((10125312 - 53248 cr - 25600 cb) / 65536) = 154 + floor((32 - 52 cr - 25 cb) / 64).
inline Chroma fullRangeTerms(__m128i cb, __m128i cr) {
    Chroma t = chromaTerms(cb, cr);
    const __m128i g = _mm_sub_epi16(_mm_sub_epi16(_mm_set1_epi16(32), _mm_mullo_epi16(cr, _mm_set1_epi16(52))),
                                    _mm_mullo_epi16(cb, _mm_set1_epi16(25)));
    t.green = _mm_add_epi16(_mm_srai_epi16(g, 6), _mm_set1_epi16(154));
    return t;
}

template <bool kFullRange>
void store420Rows(const uint8_t* const* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride, int rows) {
    for (int row = 0; row < 8 && 2 * row < rows; ++row) {
        const Chroma c = kFullRange ? fullRangeTerms(load8(cb + 8 * row), load8(cr + 8 * row))
                                    : chromaTerms(load8(cb + 8 * row), load8(cr + 8 * row));
        // Each chroma term twice, for the two pixel columns it covers.
        const Chroma left{_mm_unpacklo_epi16(c.blue, c.blue), _mm_unpacklo_epi16(c.green, c.green),
                          _mm_unpacklo_epi16(c.red, c.red)};
        const Chroma right{_mm_unpackhi_epi16(c.blue, c.blue), _mm_unpackhi_epi16(c.green, c.green),
                           _mm_unpackhi_epi16(c.red, c.red)};
        const int quarter = row < 4 ? 0 : 2;
        for (int half = 0; half < 2 && 2 * row + half < rows; ++half) {
            const int r = (2 * row + half) % 8;
            const __m128i yl = load8(luma[quarter] + 8 * r);
            const __m128i yr = load8(luma[quarter + 1] + 8 * r);
            convertSixteen(dst + size_t(2 * row + half) * stride, kFullRange ? yl : lumaTerm(yl),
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
    using V = __m128i;
    static constexpr int kLanes = 4;
    static V splat(uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
    static V load(const uint32_t* v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v)); }
    static V isSet(V row, V bit) { return _mm_cmpeq_epi32(_mm_and_si128(row, bit), bit); }
    static V select(V mask, V x, V y) { return _mm_xor_si128(x, _mm_and_si128(_mm_xor_si128(x, y), mask)); }
    static void merge(uint8_t* p, V px) {
        __m128i* q = reinterpret_cast<__m128i*>(p);
        _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(q), _mm_set1_epi32(0xFF)), px));
    }
};

}  // namespace

const StoreVq kStoreVqSse2 = vq::store<VqOps>;
const Store444 kStore444Sse2 = store444;
const Store420 kStore420Sse2 = store420;
const Store420Full kStore420FullSse2 = store420Full;

}  // namespace remotevideo::ycc

#else

namespace remotevideo::ycc {
const Store444 kStore444Sse2 = nullptr;
const Store420 kStore420Sse2 = nullptr;
const Store420Full kStore420FullSse2 = nullptr;
const StoreVq kStoreVqSse2 = nullptr;
}  // namespace remotevideo::ycc

#endif
