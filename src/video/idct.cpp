#include "video/idct.h"

#include <array>
#include <bit>
#include <cstring>

namespace remotevideo {
namespace {

// The inverse transform wraps like the 32-bit integer arithmetic it was designed for:
// damaged coefficients must give some picture, never undefined behaviour. So the sums run
// on unsigned values and only the shifts are signed.
inline uint32_t sra(uint32_t v, int n) { return static_cast<uint32_t>(static_cast<int32_t>(v) >> n); }
inline uint32_t mul(uint32_t x, int32_t k) { return sra(x * static_cast<uint32_t>(k), 8); }

// The AAN butterfly of one line: x[k] is input k, and output k replaces it.
inline void butterfly(uint32_t* x) {
    {
        const uint32_t x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
        const uint32_t x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7];

        const uint32_t t10 = x0 + x4;
        const uint32_t t11 = x0 - x4;
        const uint32_t t13 = x2 + x6;
        const uint32_t t12 = mul(x2 - x6, kFix1_414213562) - t13;
        const uint32_t e0 = t10 + t13;
        const uint32_t e3 = t10 - t13;
        const uint32_t e1 = t11 + t12;
        const uint32_t e2 = t11 - t12;

        const uint32_t z13 = x5 + x3;
        const uint32_t z10 = x5 - x3;
        const uint32_t z11 = x1 + x7;
        const uint32_t z12 = x1 - x7;
        const uint32_t o7 = z11 + z13;
        const uint32_t u11 = mul(z11 - z13, kFix1_414213562);
        const uint32_t z5 = mul(z10 + z12, kFix1_847759065);
        const uint32_t u10 = mul(z12, kFix1_082392200) - z5;
        const uint32_t u12 = mul(z10, -kFix2_613125930) + z5;
        const uint32_t o6 = u12 - o7;
        const uint32_t o5 = u11 - o6;
        const uint32_t o4 = u10 + o5;

        x[0] = e0 + o7;
        x[7] = e0 - o7;
        x[1] = e1 + o6;
        x[6] = e1 - o6;
        x[2] = e2 + o5;
        x[5] = e2 - o5;
        x[4] = e3 + o4;
        x[3] = e3 - o4;
    }
}

// The same on eight lanes at once: v[k][l] is input k of lane l.
inline void butterflyLanes(uint32_t (&v)[8][8]) {
    for (int l = 0; l < 8; ++l) {
        uint32_t x[8];
        for (int k = 0; k < 8; ++k) x[k] = v[k][l];
        butterfly(x);
        for (int k = 0; k < 8; ++k) v[k][l] = x[k];
    }
}

// Row-pass output: bits 3 to 12 as a signed 10-bit value, plus 128, clamped. Sums beyond
// +-4095 wrap before the clamp.
struct SampleTable {
    constexpr SampleTable() {
        for (int i = 0; i < 1024; ++i) {
            const int t = (i < 512 ? i : i - 1024) + 128;
            table[i] = static_cast<uint8_t>(t < 0 ? 0 : (t > 255 ? 255 : t));
        }
    }
    std::array<uint8_t, 1024> table{};
};

constexpr SampleTable kSamples;

// The transform's two passes; dq(i) is the dequantised value at natural position i.
template <typename Dequant>
inline void transformPasses(Dequant dq, uint8_t* out) {
    // Column pass on all eight columns side by side: lane c of v is column c. A column
    // whose AC coefficients are all zero comes out of the butterfly as its DC in every
    // row, the same as a shortcut would give, so no column needs a branch of its own.
    uint32_t v[8][8];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) v[r][c] = dq(8 * r + c);
    butterflyLanes(v);

    // Row pass: transposed, so that lane r is row r.
    uint32_t t[8][8];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) t[c][r] = v[r][c];
    butterflyLanes(t);

    const uint8_t* samples = kSamples.table.data();
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 8; ++r) out[8 * r + c] = samples[(t[c][r] >> 3) & 1023];
}

// A block whose values all lie in row 0 leaves the column pass with that row in every row
// (a column of only a DC gives its DC throughout), so every output row is the row pass of
// row 0; one whose values all lie in column 0 leaves it with column 0 alone, and each row
// pass of a row with only its first value gives that value throughout. Either is one line
// of the butterfly, the same samples as both passes give. False for any other block.
template <typename Dequant>
inline bool linePasses(Dequant dq, uint8_t* out, uint64_t acPositions) {
    constexpr uint64_t kRow0 = 0xFF;
    constexpr uint64_t kColumn0 = 0x0101010101010101ull;
    if ((acPositions & ~kRow0) != 0 && (acPositions & ~kColumn0) != 0) return false;
    const bool rowOnly = (acPositions & ~kRow0) == 0;
    uint32_t x[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) x[k] = dq(rowOnly ? k : 8 * k);
    butterfly(x);
    const uint8_t* samples = kSamples.table.data();
    uint8_t line[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) line[k] = samples[(x[k] >> 3) & 1023];
    uint64_t row;
    std::memcpy(&row, line, 8);
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
        const uint64_t v = rowOnly ? row : uint64_t{line[r]} * 0x0101010101010101ull;
        std::memcpy(out + 8 * r, &v, 8);
    }
    return true;
}

// Single precision, truncated toward zero; |coefficient x multiplier| stays below 2^25.
inline uint32_t dequant(int16_t coef, float mult) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<float>(coef) * mult));
}

}  // namespace

void inverseTransform(const int16_t* coef, const int32_t* mult, uint8_t* out) {
    transformPasses([&](int i) { return dequant(coef[i], mult[i]); }, out);
}

void inverseTransform(const int16_t* coef, const float* mult, uint8_t* out) {
    transformPasses([&](int i) { return dequant(coef[i], mult[i]); }, out);
}

bool inverseTransformLine(const int16_t* coef, const int32_t* mult, uint8_t* out, uint64_t acPositions) {
    return linePasses([&](int i) { return dequant(coef[i], mult[i]); }, out, acPositions);
}

bool inverseTransformLine(const int16_t* coef, const float* mult, uint8_t* out, uint64_t acPositions) {
    return linePasses([&](int i) { return dequant(coef[i], mult[i]); }, out, acPositions);
}

uint8_t dcOnlySample(int32_t dc) { return kSamples.table[(static_cast<uint32_t>(dc) >> 3) & 1023]; }

}  // namespace remotevideo
