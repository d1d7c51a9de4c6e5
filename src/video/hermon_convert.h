// Conversion of encoding-89 pixels into frame-buffer pixels (4 bytes each: 0, blue, green,
// red). The scalar kernels are the reference; the vector kernels give the same bytes.
// video/kernels.h chooses among them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace remotevideo {

// Converts `pixels` input pixels at `in` into 4 * pixels bytes at `out`. Neither pointer
// needs any alignment.
using HermonConvert = void (*)(const uint8_t* in, size_t pixels, uint8_t* out);

struct HermonKernels {
    HermonConvert convert8;   // one byte a pixel, two bits a channel
    HermonConvert convert16;  // two bytes a pixel, low byte first, five bits a channel
};

namespace hermon {

void convert8Scalar(const uint8_t* in, size_t pixels, uint8_t* out);
void convert16Scalar(const uint8_t* in, size_t pixels, uint8_t* out);

// Null where the build has no such kernels; the AVX2 ones run only where cpu::hasAvx2().
extern const HermonConvert kConvert8Sse2;
extern const HermonConvert kConvert16Sse2;
extern const HermonConvert kConvert8Avx2;
extern const HermonConvert kConvert16Avx2;
// NEON, which every aarch64 processor has; only aarch64 builds have the file.
#if defined(__aarch64__)
extern const HermonConvert kConvert8Neon;
extern const HermonConvert kConvert16Neon;
#else
inline constexpr HermonConvert kConvert8Neon = nullptr;
inline constexpr HermonConvert kConvert16Neon = nullptr;
#endif

}  // namespace hermon
}  // namespace remotevideo
