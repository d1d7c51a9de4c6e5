// Conversion of decoded Y, Cb and Cr samples into frame-buffer pixels (bytes 1 to 3 of each
// 4-byte pixel; byte 0 keeps its value). The scalar kernels are the reference; the vector
// kernels give the same bytes and are chosen when the processor has them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/idct.h"

namespace remotevideo {

// One 8x8 block: y, cb and cr hold 64 samples each in raster order.
using Store444 = void (*)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride);
// One 16x16 macroblock: luma holds the four 8x8 quarters (top left, top right, bottom
// left, bottom right); each of the 64 Cb and Cr samples serves 2x2 pixels.
using Store420 = void (*)(const uint8_t* const* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* dst,
                          size_t stride);
// The same for full-range luma (the sample is the luma term), writing only the first rows
// pixel rows (0 to 16).
using Store420Full = void (*)(const uint8_t* const* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* dst,
                              size_t stride, int rows);

// The kernels of the block path: the colour stores and, beside them, the inverse transforms.
struct YccStore {
    Store444 store444;
    Store420 store420;
    Store420Full store420Full;
    InverseTransform transform;
    InverseTransformFloat transformFloat;
};

namespace ycc {

void store444Scalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride);
void store420Scalar(const uint8_t* const* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride);
void store420FullScalar(const uint8_t* const* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride,
                        int rows);

// Null where the build has no such kernels.
extern const Store444 kStore444Sse2;
extern const Store420 kStore420Sse2;
extern const Store420Full kStore420FullSse2;
extern const Store444 kStore444Avx2;
extern const Store420 kStore420Avx2;
extern const Store420Full kStore420FullAvx2;
// NEON, which every aarch64 processor has; only aarch64 builds have the file.
#if defined(__aarch64__)
extern const Store444 kStore444Neon;
extern const Store420 kStore420Neon;
extern const Store420Full kStore420FullNeon;
#else
inline constexpr Store444 kStore444Neon = nullptr;
inline constexpr Store420 kStore420Neon = nullptr;
inline constexpr Store420Full kStore420FullNeon = nullptr;
#endif

// The plain C++ kernels.
YccStore reference();
// The fastest kernels this processor runs.
YccStore fastest();

// The kernels that decoders built from now on use: the fastest unless the reference is
// asked for (by tests and benchmarks that compare the two).
void useReference(bool reference);
YccStore selected();

}  // namespace ycc
}  // namespace remotevideo
