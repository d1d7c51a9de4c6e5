// The encoding-89 pixel conversions sixteen pixels at a time, for 64-bit ARM: each channel
// is a masked shift of the input bytes, and an interleaving store writes the four bytes of
// each pixel (0, blue, green, red) in one go.
#include "video/hermon_convert.h"

#if defined(__aarch64__)
#include <arm_neon.h>

namespace remotevideo::hermon {
namespace {

void convert8(const uint8_t* in, size_t pixels, uint8_t* out) {
    const uint8x16_t top = vdupq_n_u8(0xC0);
    uint8x16x4_t px;
    px.val[0] = vdupq_n_u8(0);
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const uint8x16_t b = vld1q_u8(in + i);
        px.val[1] = vshlq_n_u8(b, 6);                 // bits 0-1
        px.val[2] = vandq_u8(vshlq_n_u8(b, 4), top);  // bits 2-3
        px.val[3] = vandq_u8(vshlq_n_u8(b, 2), top);  // bits 4-5
        vst4q_u8(out + 4 * i, px);
    }
    if (i < pixels) convert8Scalar(in + i, pixels - i, out + 4 * i);
}

void convert16(const uint8_t* in, size_t pixels, uint8_t* out) {
    uint8x16x4_t px;
    px.val[0] = vdupq_n_u8(0);
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        // Low bytes and high bytes of sixteen pixels.
        const uint8x16x2_t v = vld2q_u8(in + 2 * i);
        px.val[1] = vshlq_n_u8(v.val[0], 3);  // bits 0-4
        // bits 5-7 of the low byte and 8-9 of the high one
        px.val[2] = vorrq_u8(vandq_u8(vshrq_n_u8(v.val[0], 2), vdupq_n_u8(0x38)), vshlq_n_u8(v.val[1], 6));
        px.val[3] = vandq_u8(vshlq_n_u8(v.val[1], 1), vdupq_n_u8(0xF8));  // bits 10-14
        vst4q_u8(out + 4 * i, px);
    }
    if (i < pixels) convert16Scalar(in + 2 * i, pixels - i, out + 4 * i);
}

}  // namespace

const HermonConvert kConvert8Neon = convert8;
const HermonConvert kConvert16Neon = convert16;

}  // namespace remotevideo::hermon

#endif
