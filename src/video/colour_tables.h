// The tables of the AST colour conversion, derived once, at compile time, from the
// coefficients beside them. Every decoder and kernel of encodings 87 and 88 reads these or
// recomputes them lane by lane with the same floor (the vector kernels).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace remotevideo::colour {

// Studio-range BT.601 (Y 16 to 235, Cb and Cr around 128) in 16 fractional bits, with the
// stream's coefficients:
//   red   = 1.16400146 (Y - 16) + 1.59765625 (Cr - 128)
//   green = 1.16400146 (Y - 16) - 0.8125 (Cr - 128) - 0.390625 (Cb - 128)
//   blue  = 1.16400146 (Y - 16) + 2.015625 (Cb - 128)
constexpr int kFractionBits = 16;
constexpr int32_t kHalf = int32_t{1} << (kFractionBits - 1);
constexpr int32_t kLuma = 76284;       // FIX(1.16400146)
constexpr int32_t kCrToRed = 104704;   // FIX(1.59765625), 409 / 256
constexpr int32_t kCbToBlue = 132096;  // FIX(2.015625), 129 / 64
constexpr int32_t kCrToGreen = 53248;  // FIX(0.8125), 13 / 16
constexpr int32_t kCbToGreen = 25600;  // FIX(0.390625), 25 / 64

// Each table, indexed by the sample value i, holds its term rounded to the nearest integer:
// (FIX(k) x (i - centre) + 1/2) >> 16, the shift rounding toward minus infinity. Encoding 88
// adds its two green terms before rounding: crGw is FIX(-0.8125) x (i - 128) unshifted and
// cbGw the same for Cb with the half, so (crGw + cbGw) >> 16 is their sum rounded once.
struct Tables {
    std::array<int32_t, 256> yT{};    // (76284 i - 1187776) >> 16
    std::array<int32_t, 256> crR{};   // (104704 i - 13369344) >> 16
    std::array<int32_t, 256> cbB{};   // (132096 i - 16875520) >> 16
    std::array<int32_t, 256> crG{};   // (6848512 - 53248 i) >> 16
    std::array<int32_t, 256> cbG{};   // (3309568 - 25600 i) >> 16
    std::array<int32_t, 256> crGw{};  // 6815744 - 53248 i
    std::array<int32_t, 256> cbGw{};  // 3309568 - 25600 i
};

constexpr int32_t rounded(int32_t fix, int32_t distance) { return (fix * distance + kHalf) >> kFractionBits; }

constexpr Tables makeTables() {
    Tables t;
    for (int32_t i = 0; i < 256; ++i) {
        const auto n = static_cast<size_t>(i);
        t.yT[n] = rounded(kLuma, i - 16);
        t.crR[n] = rounded(kCrToRed, i - 128);
        t.cbB[n] = rounded(kCbToBlue, i - 128);
        t.crG[n] = rounded(-kCrToGreen, i - 128);
        t.cbG[n] = rounded(-kCbToGreen, i - 128);
        t.crGw[n] = -kCrToGreen * (i - 128);
        t.cbGw[n] = -kCbToGreen * (i - 128) + kHalf;
    }
    return t;
}

inline constexpr Tables kTables = makeTables();

// Clamping of a colour sum to 0..255: index v + kOffset for any v from -512 to 1023, the
// range every sum of a luma and a chroma term stays in.
struct RangeLimit {
    static constexpr int32_t kOffset = 512;
    constexpr RangeLimit() {
        for (int32_t i = 0; i < static_cast<int32_t>(table.size()); ++i) {
            const int32_t v = i - kOffset;
            table[static_cast<size_t>(i)] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
    uint8_t operator()(int32_t v) const { return table[static_cast<size_t>(v + kOffset)]; }
    std::array<uint8_t, 1536> table{};
};

inline constexpr RangeLimit kRangeLimit;

}  // namespace remotevideo::colour
