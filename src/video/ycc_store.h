// Conversion of decoded Y, Cb and Cr samples into frame-buffer pixels (bytes 1 to 3 of each
// 4-byte pixel; byte 0 keeps its value). The scalar kernels are the reference; the vector
// kernels give the same bytes. video/kernels.h chooses among them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/idct.h"

namespace remotevideo {

// One 8x8 block: y, cb and cr hold 64 samples each in raster order.
using Store444 = void (*)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride);
// One 16x16 macroblock: luma holds the four 8x8 quarters (top left, top right, bottom
// left, bottom right); each of the 64 Cb and Cr samples serves 2x2 pixels.
using Store420 = void (*)(const uint8_t* const* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride);
// The same for full-range luma (the sample is the luma term), writing only the first rows
// pixel rows (0 to 16).
using Store420Full = void (*)(const uint8_t* const* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride,
                              int rows);

// A colour-cache block of encoding 87: 64 indices in raster order, each picking one of
// four pixels already converted (bytes 1 to 3 of palette[i] as in the frame buffer, byte 0
// unused), scale x scale pixels for each index (1: an 8x8 block; 2: a 16x16 macroblock).
// Index i is bit 63 - i of bits[0] with one bit an index; with two it is bits 63 - 2i and
// 62 - 2i of the 128 bits from bits[0] on, the first the high one.
using StoreVq = void (*)(const uint32_t* palette, const uint64_t* bits, int indexBits, int scale, uint8_t* dst,
                         size_t stride);

// The kernels of the block path: the colour stores and, beside them, the inverse transforms.
struct YccStore {
    Store444 store444;
    Store420 store420;
    Store420Full store420Full;
    InverseTransform transform;
    InverseTransformFloat transformFloat;
    StoreVq storeVq;
};

namespace ycc {

void store444Scalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride);
void store420Scalar(const uint8_t* const* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride);
void store420FullScalar(const uint8_t* const* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride,
                        int rows);
void storeVqScalar(const uint32_t* palette, const uint64_t* bits, int indexBits, int scale, uint8_t* dst, size_t stride);

// Null where the build has no such kernels.
extern const Store444 kStore444Sse2;
extern const Store420 kStore420Sse2;
extern const Store420Full kStore420FullSse2;
extern const Store444 kStore444Avx2;
extern const Store420 kStore420Avx2;
extern const Store420Full kStore420FullAvx2;
extern const StoreVq kStoreVqSse2;
extern const StoreVq kStoreVqAvx2;
// NEON, which every aarch64 processor has; only aarch64 builds have the file.
#if defined(__aarch64__)
extern const Store444 kStore444Neon;
extern const Store420 kStore420Neon;
extern const Store420Full kStore420FullNeon;
extern const StoreVq kStoreVqNeon;
#else
inline constexpr Store444 kStore444Neon = nullptr;
inline constexpr Store420 kStore420Neon = nullptr;
inline constexpr Store420Full kStore420FullNeon = nullptr;
inline constexpr StoreVq kStoreVqNeon = nullptr;
#endif

}  // namespace ycc
}  // namespace remotevideo
