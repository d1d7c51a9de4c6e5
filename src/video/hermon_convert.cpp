#include "video/hermon_convert.h"

#include <bit>
#include <cstring>

namespace remotevideo::hermon {
namespace {

constexpr bool kLittle = std::endian::native == std::endian::little;
// Shifts that put blue, green and red at the top of bytes 1, 2 and 3 of a stored pixel.
constexpr int kBlue = kLittle ? 8 : 16, kGreen = kLittle ? 16 : 8, kRed = kLittle ? 24 : 0;

// Two bits a channel, blue lowest; bits 6 and 7 are not used.
inline uint32_t pixel8(uint32_t b) {
    return (b & 0x03) << (kBlue + 6) | ((b >> 2) & 0x03) << (kGreen + 6) | ((b >> 4) & 0x03) << (kRed + 6);
}

// Five bits a channel, blue lowest, low byte first; bit 15 is not used.
inline uint32_t pixel16(const uint8_t* in) {
    const uint32_t p = uint32_t{in[0]} | uint32_t{in[1]} << 8;
    return (p & 0x1F) << (kBlue + 3) | ((p >> 5) & 0x1F) << (kGreen + 3) | ((p >> 10) & 0x1F) << (kRed + 3);
}

template <bool EightBit>
inline void convertRun(const uint8_t* in, size_t pixels, uint8_t* out) {
    constexpr size_t kStep = EightBit ? 1 : 2;
    // Runs of a fixed length, which the compiler turns into vector code.
    constexpr size_t kRun = 16;
    size_t i = 0;
    for (; i + kRun <= pixels; i += kRun) {
        uint32_t v[kRun];
        for (size_t k = 0; k < kRun; ++k) v[k] = EightBit ? pixel8(in[i + k]) : pixel16(in + kStep * (i + k));
        std::memcpy(out + 4 * i, v, sizeof v);
    }
    for (; i < pixels; ++i) {
        const uint32_t v = EightBit ? pixel8(in[i]) : pixel16(in + kStep * i);
        std::memcpy(out + 4 * i, &v, 4);
    }
}

}  // namespace

void convert8Scalar(const uint8_t* in, size_t pixels, uint8_t* out) { convertRun<true>(in, pixels, out); }

void convert16Scalar(const uint8_t* in, size_t pixels, uint8_t* out) { convertRun<false>(in, pixels, out); }

}  // namespace remotevideo::hermon
