// The encoding-89 pixel conversions sixteen pixels at a time in 256-bit registers, the
// same masked shifts as the SSE2 form. Built with AVX2 enabled for this file only, and
// called only where the processor has it; nothing here is inline code that other files
// could share.
#include "video/hermon_convert.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace remotevideo::hermon {
namespace {

// Sixteen output pixels from two 16-bit halves: lo holds bytes 0 and 1, hi bytes 2 and 3.
// The unpacks work within each 128-bit half, so the halves are put back in order.
inline void store16(uint8_t* out, __m256i lo, __m256i hi) {
    const __m256i a = _mm256_unpacklo_epi16(lo, hi);  // pixels 0-3, 8-11
    const __m256i b = _mm256_unpackhi_epi16(lo, hi);  // pixels 4-7, 12-15
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(a, b, 0x31));
}

void convert8(const uint8_t* in, size_t pixels, uint8_t* out) {
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const __m256i w = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
        const __m256i lo = _mm256_slli_epi16(w, 14);
        const __m256i hi =
            _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(w, 4), _mm256_set1_epi16(0x00C0)),
                            _mm256_and_si256(_mm256_slli_epi16(w, 10), _mm256_set1_epi16(static_cast<int16_t>(0xC000))));
        store16(out + 4 * i, lo, hi);
    }
    if (i < pixels) convert8Scalar(in + i, pixels - i, out + 4 * i);
}

void convert16(const uint8_t* in, size_t pixels, uint8_t* out) {
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i));
        const __m256i lo = _mm256_slli_epi16(v, 11);
        const __m256i hi =
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(v, 2), _mm256_set1_epi16(0x00F8)),
                            _mm256_and_si256(_mm256_slli_epi16(v, 1), _mm256_set1_epi16(static_cast<int16_t>(0xF800))));
        store16(out + 4 * i, lo, hi);
    }
    if (i < pixels) convert16Scalar(in + 2 * i, pixels - i, out + 4 * i);
}

}  // namespace

const HermonConvert kConvert8Avx2 = convert8;
const HermonConvert kConvert16Avx2 = convert16;

}  // namespace remotevideo::hermon
#else
namespace remotevideo::hermon {
const HermonConvert kConvert8Avx2 = nullptr;
const HermonConvert kConvert16Avx2 = nullptr;
}  // namespace remotevideo::hermon
#endif
