// The encoding-89 pixel conversions eight or sixteen pixels at a time: each channel is a
// masked shift of the input, done in 16-bit lanes for the two halves of the output pixel
// and interleaved into place.
#include "video/hermon_convert.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace remotevideo::hermon {
namespace {

// Output pixels from two 16-bit halves: lo holds bytes 0 and 1, hi bytes 2 and 3.
inline void store8(uint8_t* out, __m128i lo, __m128i hi) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(lo, hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(lo, hi));
}

// Eight pixels of 8 bits, one in each 16-bit lane.
inline void convert8Lanes(__m128i w, uint8_t* out) {
    const __m128i lo = _mm_slli_epi16(w, 14);  // blue: bits 0-1 to the top of byte 1
    const __m128i hi = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(w, 4), _mm_set1_epi16(0x00C0)),
                                    _mm_and_si128(_mm_slli_epi16(w, 10), _mm_set1_epi16(static_cast<int16_t>(0xC000))));
    store8(out, lo, hi);
}

void convert8(const uint8_t* in, size_t pixels, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        convert8Lanes(_mm_unpacklo_epi8(b, zero), out + 4 * i);
        convert8Lanes(_mm_unpackhi_epi8(b, zero), out + 4 * i + 32);
    }
    if (i < pixels) convert8Scalar(in + i, pixels - i, out + 4 * i);
}

void convert16(const uint8_t* in, size_t pixels, uint8_t* out) {
    size_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
        const __m128i lo = _mm_slli_epi16(v, 11);  // blue: bits 0-4 to the top of byte 1
        // green: bits 5-9 to the top of byte 2; red: bits 10-14 to the top of byte 3
        const __m128i hi = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 2), _mm_set1_epi16(0x00F8)),
                                        _mm_and_si128(_mm_slli_epi16(v, 1), _mm_set1_epi16(static_cast<int16_t>(0xF800))));
        store8(out + 4 * i, lo, hi);
    }
    if (i < pixels) convert16Scalar(in + 2 * i, pixels - i, out + 4 * i);
}

}  // namespace

const HermonConvert kConvert8Sse2 = convert8;
const HermonConvert kConvert16Sse2 = convert16;

}  // namespace remotevideo::hermon
#else
namespace remotevideo::hermon {
const HermonConvert kConvert8Sse2 = nullptr;
const HermonConvert kConvert16Sse2 = nullptr;
}  // namespace remotevideo::hermon
#endif
