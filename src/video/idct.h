// The inverse transform of the AST block layer (the AAN fast integer IDCT, with the
// dequantisation folded into its multipliers). The scalar form is the reference; the
// vector kernels give the same samples, wrapping of damaged coefficients included, and
// are chosen when the processor has them.
#pragma once

#include <cstdint>

namespace remotevideo {

// One block: 64 coefficients in natural order, their dequantisation multipliers, 64
// samples out in raster order.
using InverseTransform = void (*)(const int16_t* coef, const int32_t* mult, uint8_t* out);
// The same with dequantisation in single precision.
using InverseTransformFloat = void (*)(const int16_t* coef, const float* mult, uint8_t* out);

// The butterfly's four multipliers, FIX(x) = round(x x 256): products are (v x K) >> 8.
constexpr int32_t kFix1_414213562 = 362;  // FIX(1.414213562), sqrt(2) = 2 cos(pi / 4)
constexpr int32_t kFix1_847759065 = 473;  // FIX(1.847759065), 2 cos(pi / 8)
constexpr int32_t kFix1_082392200 = 277;  // FIX(1.082392200), 2 (cos(pi / 8) - cos(3 pi / 8))
constexpr int32_t kFix2_613125930 = 669;  // FIX(2.613125930), 2 (cos(pi / 8) + cos(3 pi / 8))

// DQ: the coefficient times its multiplier in wrapping 32-bit arithmetic, shifted right
// by 16 with the sign.
inline uint32_t dequant(int16_t coef, int32_t mult) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(int32_t{coef}) * static_cast<uint32_t>(mult)) >>
                                 16);
}

// Inverse transform of one block of coefficients (natural order) with dequantisation
// folded into mult; out receives 64 samples in raster order.
void inverseTransform(const int16_t* coef, const int32_t* mult, uint8_t* out);
// The same passes with dequantisation in single precision: each value is the coefficient
// times its multiplier, truncated toward zero.
void inverseTransform(const int16_t* coef, const float* mult, uint8_t* out);
// The same for a block whose values all lie in its first row or all in its first column,
// with one line of the butterfly; false, with nothing written, for any other block. The
// block is told by acPositions, bit i set for each natural position i > 0 that may hold a
// nonzero value (more bits than that only make it decline).
bool inverseTransformLine(const int16_t* coef, const int32_t* mult, uint8_t* out, uint64_t acPositions);
bool inverseTransformLine(const int16_t* coef, const float* mult, uint8_t* out, uint64_t acPositions);
// The sample at every position of a block whose only nonzero value is a DC dequantised to dc.
uint8_t dcOnlySample(int32_t dc);

namespace idct {

// Null where the build has no such kernels.
extern const InverseTransform kSse2;
extern const InverseTransformFloat kFloatSse2;
extern const InverseTransform kAvx2;
extern const InverseTransformFloat kFloatAvx2;
// NEON, which every aarch64 processor has; only aarch64 builds have the file.
#if defined(__aarch64__)
extern const InverseTransform kNeon;
extern const InverseTransformFloat kFloatNeon;
#else
inline constexpr InverseTransform kNeon = nullptr;
inline constexpr InverseTransformFloat kFloatNeon = nullptr;
#endif

}  // namespace idct
}  // namespace remotevideo
