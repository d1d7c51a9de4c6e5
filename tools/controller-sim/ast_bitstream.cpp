/*
 * Provides the arithmetic beneath the encoder: gathering pixels, the forward DCT with
 * quantisation, and Huffman coding of the resulting coefficients into a bit buffer. gatherRgb and
 * forwardQuantise keep no state, while AstBitstream holds the code tables, the DC predictors and
 * the output. A frame runs from start through any number of block calls, with reserve making room,
 * to finish; the blocks must come in stream order because each DC value is coded as a difference
 * from the previous one of its component.
 */
#include "ast_bitstream.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace sim {
namespace {

namespace tables = remotevideo::ast;

// Magnitude category and extra bits of a coefficient value (T.81 F.1.2.1).
inline int category(int v) { return std::bit_width(static_cast<unsigned>(v < 0 ? -v : v)); }
// Negative values are sent as v - 1 in the low s bits: with s = 2, 3 gives 11, -2 gives 01 and -3
// gives 00.
inline uint32_t extraBits(int v, int s) { return static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << s) - 1); }

// One pass of the forward DCT down each of the 8 columns of d, all columns side by side
// (so the compiler can run them in vector lanes).
inline void fdctColumns(float (*d)[8]) {
    for (int c = 0; c < 8; ++c) {
        float t0 = d[0][c] + d[7][c], t7 = d[0][c] - d[7][c];
        float t1 = d[1][c] + d[6][c], t6 = d[1][c] - d[6][c];
        float t2 = d[2][c] + d[5][c], t5 = d[2][c] - d[5][c];
        float t3 = d[3][c] + d[4][c], t4 = d[3][c] - d[4][c];

        // Even part.
        float t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
        // No normalisation happens here: a flat column of v gives 8v. The caller's reciprocals
        // take out the scale.
        d[0][c] = t10 + t11;
        d[4][c] = t10 - t11;
        float z1 = (t12 + t13) * 0.707106781f;  // cos(pi / 4)
        d[2][c] = t13 + z1;
        d[6][c] = t13 - z1;

        // Odd part.
        t10 = t4 + t5;
        t11 = t5 + t6;
        t12 = t6 + t7;
        float z5 = (t10 - t12) * 0.382683433f;  // cos(3 pi / 8)
        float z2 = 0.541196100f * t10 + z5;     // cos(pi / 8) - cos(3 pi / 8)
        float z4 = 1.306562965f * t12 + z5;     // cos(pi / 8) + cos(3 pi / 8)
        float z3 = t11 * 0.707106781f;
        float z11 = t7 + z3, z13 = t7 - z3;
        d[5][c] = z13 + z2;
        d[3][c] = z13 - z2;
        d[1][c] = z11 + z4;
        d[7][c] = z11 - z4;
    }
}

inline void transpose(float (*d)[8]) {
    for (int r = 0; r < 8; ++r)
        for (int c = r + 1; c < 8; ++c) std::swap(d[r][c], d[c][r]);
}

inline uint32_t rgbOf(const uint8_t* p) {
    return static_cast<uint32_t>(p[3]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[1];
}

}  // namespace

// With counts 0, 1, 5 for lengths 1 to 3, the codes are 00 and then 010 to 110.
void AstBitstream::buildCodes(const remotevideo::ast::HuffmanTable& table, HuffCode* codes, size_t count) {
    // Canonical codes: within each length consecutive, each length doubling the last (T.81 C.2).
    uint32_t code = 0;
    size_t k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < table.bits[len - 1] && static_cast<int>(k) < table.valueCount; ++i, ++k, ++code) {
            uint8_t v = table.values[k];
            // A value beyond the array is skipped, but its code is still used up, so the codes
            // after it stay correct.
            if (v < count) codes[v] = HuffCode{static_cast<uint16_t>(code), static_cast<uint8_t>(len)};
        }
        code <<= 1;
    }
}

AstBitstream::AstBitstream() {
    for (int set = 0; set < 2; ++set) {
        buildCodes(tables::dcHuffman(set), huff_[set].dc.data(), huff_[set].dc.size());
        buildCodes(tables::acHuffman(set), huff_[set].ac.data(), huff_[set].ac.size());
    }
}

void AstBitstream::start(size_t headerBytes) {
    predictors_ = {};
    acc_ = 0;
    accBits_ = 0;
    // finish cut the buffer to the payload size; growing back to the capacity reuses the memory of
    // earlier frames.
    out_.resize(std::max<size_t>(out_.capacity(), 4096 + headerBytes));
    std::fill(out_.begin(), out_.begin() + static_cast<ptrdiff_t>(headerBytes), 0);
    headerBytes_ = headerBytes;
    used_ = headerBytes;
}

void AstBitstream::reserve(size_t bits) {
    const size_t need = used_ + bits / 8 + 8;
    if (need > out_.size()) out_.resize(std::max(out_.size() * 2, need));
}

// Cb and Cr share Huffman set 1 but keep separate predictors. Quantised values stay within 1023
// either way, so a DC difference reaches at most 2046, which fits the 11-bit limit.
void AstBitstream::block(const CoefBlock& block, int component) {
    const HuffSet& set = huff_[component == 0 ? 0 : 1];
    int16_t& predictor = predictors_[static_cast<size_t>(component)];
    int diff = block[0] - predictor;
    predictor = block[0];
    int s = category(diff);
    if (s > 11) throw std::invalid_argument("DC difference out of range");
    const HuffCode& dc = set.dc[s];
    put(static_cast<uint32_t>(dc.code) << s | extraBits(diff, s), dc.size + s);

    int run = 0;
    for (int k = 1; k < 64; ++k) {
        int v = block[tables::kZigzagToNatural[k]];
        if (v == 0) {
            ++run;
            continue;
        }
        // Code 0xF0 stands for 16 zeros: a run of 35 takes two of them and leaves 3 for the symbol
        // below.
        for (; run > 15; run -= 16) put(set.ac[0xF0].code, set.ac[0xF0].size);
        s = category(v);
        if (s > 10) throw std::invalid_argument("AC coefficient out of range");
        const HuffCode& ac = set.ac[static_cast<size_t>(run << 4 | s)];
        put(static_cast<uint32_t>(ac.code) << s | extraBits(v, s), ac.size + s);
        run = 0;
    }
    // The end-of-block code replaces all trailing zeros, however many; a block whose last
    // coefficient is non-zero has none.
    if (run > 0) put(set.ac[0x00].code, set.ac[0x00].size);
}

const std::vector<uint8_t>& AstBitstream::finish() {
    reserve(32);
    // Zero bits fill up the last 32-bit word.
    if (accBits_ > 0) put(0, 32 - accBits_);
    out_.resize(used_);
    return out_;
}

// Works in place, destroying the samples. Transposing lets the column pass do the rows too, and
// the second transpose restores natural order, which recip expects.
void forwardQuantise(float* samples, const float* recip, CoefBlock& out) {
    auto d = reinterpret_cast<float(*)[8]>(samples);
    fdctColumns(d);
    transpose(d);
    fdctColumns(d);
    transpose(d);
    // Round to nearest without branches, so that the loop runs in vector lanes. Baseline
    // categories: DC differences up to 11 bits, AC values up to 10.
    for (int i = 0; i < 64; ++i) {
        float x = std::min(std::max(samples[i] * recip[i], -1023.0f), 1023.0f);
        // The cast drops the fraction, so half is added away from zero first: 2.5 becomes 3 and
        // -2.6 becomes -3.
        out[i] = static_cast<int16_t>(x + std::copysign(0.5f, x));
    }
}

// Blocks over the edge repeat the last column and row: at width 20 and x0 = 16, columns 4 to 7
// copy column 3. The block must start inside the picture, or there is no pixel to repeat.
void gatherRgb(const PictureView& pic, int x0, int y0, int n, uint32_t* out) {
    int inside = std::min(n, pic.width - x0);
    for (int r = 0; r < n; ++r) {
        const uint8_t* row =
            pic.pixels + static_cast<size_t>(std::min(y0 + r, pic.height - 1)) * pic.stride + static_cast<size_t>(x0) * 4;
        uint32_t* dst = out + r * n;
        for (int c = 0; c < inside; ++c) dst[c] = rgbOf(row + 4 * c);
        for (int c = inside; c < n; ++c) dst[c] = dst[inside - 1];
    }
}

}  // namespace sim
