// The block layer of the AST2100 stream: Huffman-coded DCT blocks in the manner of baseline
// JPEG, the fast integer inverse transform, and the conversion of Y, Cb and Cr samples into
// frame-buffer pixels in the 4:4:4 and 4:2:0 layouts.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "video/ast_tables.h"
#include "video/bit_reader.h"
#include "video/idct.h"
#include "video/ycc_store.h"

namespace remotevideo {

// Writes bytes 1 to 3 of a frame-buffer pixel with one load and one store; byte 0 keeps
// its value.
inline void storePixel(uint8_t* px, uint8_t blue, uint8_t green, uint8_t red) {
    uint32_t v;
    std::memcpy(&v, px, 4);
    constexpr bool little = std::endian::native == std::endian::little;
    const uint32_t keep = little ? 0x000000FFu : 0xFF000000u;
    const uint32_t bgr = little ? (uint32_t{blue} << 8 | uint32_t{green} << 16 | uint32_t{red} << 24)
                                : (uint32_t{blue} << 16 | uint32_t{green} << 8 | uint32_t{red});
    v = (v & keep) | bgr;
    std::memcpy(px, &v, 4);
}

// Gives kCount pixels at row the colour of bytes 1 to 3 of px; byte 0 of each keeps its
// value. A whole row at once, so that the compiler can do it in vector registers.
template <int kCount>
inline void fillRow(uint8_t* row, const uint8_t* px) {
    constexpr uint32_t keep = std::endian::native == std::endian::little ? 0x000000FFu : 0xFF000000u;
    uint32_t colour;
    std::memcpy(&colour, px, 4);
    colour &= ~keep;
    uint32_t v[kCount];
    std::memcpy(v, row, sizeof v);
    for (auto& p : v) p = (p & keep) | colour;
    std::memcpy(row, v, sizeof v);
}

// The value of s magnitude bits v (T.81 F.2.2.1, EXTEND).
inline int32_t extend(uint32_t v, int s) {
    const int32_t iv = static_cast<int32_t>(v);
    return v < (1u << (s - 1)) ? iv - (1 << s) + 1 : iv;
}

// One canonical Huffman table. The leading kFastBits of the window find most codes in one
// look-up; longer codes compare against the largest code of each length.
class HuffmanDecoder {
public:
    static constexpr int kFastBits = 10;
    // The step of an end of block: past the last position from any position after the DC.
    static constexpr int32_t kEndOfBlock = 63;

    explicit HuffmanDecoder(const ast::HuffmanTable& table);

    // Decodes the code at the top of window into its length and symbol. A prefix that
    // begins no code gives length 16 and symbol 0 and sets invalid, so a damaged stream
    // still advances and ends.
    void decode(uint32_t window, int& length, int& symbol, bool& invalid) const {
        const uint16_t e = fast_[window >> (32 - kFastBits)];
        if (e != 0 && e != kBeginsNoCode) {
            length = e >> 8;
            symbol = e & 0xFF;
            return;
        }
        if (e == kBeginsNoCode) {
            length = 16;
            symbol = 0;
            invalid = true;
            return;
        }
        decodeLong(window, length, symbol, invalid);
    }

    // The code and the magnitude bits of a coefficient at the top of the stream when both
    // fit in kFastBits (prefix: the first kFastBits bits), packed as value << 16 | step << 8
    // | length, length counting both; 0 when they do not fit. Step is the zig-zag run
    // before the value: the run of the symbol, 15 for sixteen zeros (value 0, stored one
    // position early), kEndOfBlock for an end of block (value 0). A DC table gives the
    // difference as value.
    int32_t entry(uint32_t prefix) const { return static_cast<int32_t>(static_cast<uint32_t>(pairs_[prefix])); }

    // The entry of prefix in the low 32 bits and, when the prefix also holds the whole of
    // the next coefficient (and the first is no end of block), that one's entry with bit
    // 14 set in the high 32 bits; 0 there otherwise.
    uint64_t pair(uint32_t prefix) const { return pairs_[prefix]; }

private:
    // The fast entry of a prefix that no code, however long, begins with: a damaged stream
    // meets it again and again, and it is known without the search.
    static constexpr uint16_t kBeginsNoCode = 0xFFFF;

    void decodeLong(uint32_t window, int& length, int& symbol, bool& invalid) const;

    std::array<uint16_t, 1 << kFastBits> fast_{};  // length << 8 | symbol; 0 = longer code
    std::array<int32_t, 17> maxCode_{};            // by length; -1 when no code has it
    std::array<int32_t, 17> valueOffset_{};        // index of the length's first value - its first code
    std::array<uint8_t, 256> values_{};
    std::array<uint64_t, 1 << kFastBits> pairs_{};
};

// The decoders of the four standard tables: set 0 for Y, set 1 for Cb and Cr. Built once
// for the process, at the first call (a function-local static, so concurrent first frames
// build them once), and shared by every codec.
struct HuffmanSet {
    HuffmanDecoder dc[2];
    HuffmanDecoder ac[2];
};
const HuffmanSet& huffmanSet();

// How a block decoder meets damage, which differs between the two encodings. Encoding 87
// consumes 16 bits for a prefix that begins no code (a DC of the predictor, or the end of
// the block) and stores a value whose zig-zag index passes 63 at position 63. Encoding 88
// consumes nothing for such a prefix (the DC stays 0 and the predictor as it was; in the
// AC it moves on by one position, which ends the block, since each later position meets
// the same prefix) and drops such a value.
enum class BlockRules { kAst2100, kAstJpeg };

// The entry of a code at the top of window that the fast look-up does not hold. A prefix
// that begins no code sets invalid and is taken as an end of block after 16 bits (87), or
// as an end of block that consumes nothing (88).
template <BlockRules kRules>
int32_t slowEntry(const HuffmanDecoder& ac, uint32_t window, bool& invalid);

// Decodes the DC and AC coefficients of one block into coef (natural order, all zero
// before), updating predictor. Sets invalid when a prefix began no code. Returns whether
// an AC coefficient was stored. Always inlined: each block loop calls it from one place,
// and the reader's buffer stays in registers across the blocks.
template <BlockRules kRules>
[[gnu::always_inline]] inline bool decodeCoefficients(BitReader& bits, const HuffmanDecoder& dc,
                                                      const HuffmanDecoder& ac, int16_t& predictor, int16_t* coef,
                                                      bool& invalid) {
    BitReader r = bits;  // a local, so that the buffer stays in registers
    constexpr int kFast = HuffmanDecoder::kFastBits;
    const int32_t e = dc.entry(r.peek(kFast));
    if (e != 0) [[likely]] {
        r.consume(e & 63);
        predictor = static_cast<int16_t>(predictor + (e >> 16));
        coef[0] = predictor;
    } else {
        const uint32_t w = r.window();
        int len = 0;
        int sym = 0;
        bool bad = false;
        dc.decode(w, len, sym, bad);
        invalid |= bad;
        if (!bad || kRules == BlockRules::kAst2100) {
            if (sym > 0) {
                // Code and magnitude bits together stay within 16 + 11 bits of the window.
                predictor = static_cast<int16_t>(predictor + extend((w << len) >> (32 - sym), sym));
                r.consume(len + sym);
            } else {
                r.consume(len);
            }
            coef[0] = predictor;
        }
    }

    // Every value goes to the position of zig-zag index k + step, then k moves past it.
    // Sixteen zeros store a 0 (where nothing was yet) and an end of block steps beyond
    // the last position, so both take the path of a value.
    const auto& order = ast::kZigzagToNatural;
    int32_t any = 0;
    // A value whose index reaches 63 or passes it ends the block: stored at 63 under the
    // rules of 87, dropped under those of 88 unless the index is 63.
    const auto last = [&](int index, int32_t value) {
        if (kRules == BlockRules::kAst2100 || index == 63) {
            coef[63] = static_cast<int16_t>(value);
            any |= value;
        }
    };
    // One look-up often holds two coefficients. Where it holds one, the second is a 0
    // stored at the next position (where nothing is yet) without moving on.
    for (int k = 1;;) {
        uint64_t both = ac.pair(r.peek(kFast));
        if (static_cast<uint32_t>(both) == 0) [[unlikely]]
            both = static_cast<uint32_t>(slowEntry<kRules>(ac, r.window(), invalid));
        const auto first = static_cast<int32_t>(static_cast<uint32_t>(both));
        const auto second = static_cast<int32_t>(both >> 32);
        int32_t value = first >> 16;
        k += (first >> 8) & 63;
        if (k >= 63) {
            r.consume(first & 63);  // the second, if any, belongs to what follows
            last(k, value);
            break;
        }
        coef[order[k]] = static_cast<int16_t>(value);
        any |= value;
        r.consume((first & 63) + (second & 63));
        k += 1 + ((second >> 8) & 63);
        value = second >> 16;
        const int next = k + ((second >> 14) & 1);
        if (next >= 64) {
            last(k, value);
            break;
        }
        coef[order[k]] = static_cast<int16_t>(value);
        any |= value;
        k = next;
    }
    bits = r;
    return any != 0;
}

// Four tables of 64 dequantisation multipliers (natural order): luma and chroma for
// ordinary DCT blocks, then luma and chroma for refresh blocks.
struct QuantSet {
    std::array<int32_t, 64> table[4];
};

void buildQuantSet(QuantSet& set, uint32_t lumaSelector, uint32_t chromaSelector);

// The per-codec block machinery: constant tables, the DC predictors of the current frame
// and the sample buffers of one block or macroblock.
class AstBlockDecoder {
public:
    AstBlockDecoder();

    void resetPredictors() { predictor_[0] = predictor_[1] = predictor_[2] = 0; }

    // Decodes one DCT block (4:4:4) or macroblock (4:2:0) into the sample buffers; one that
    // is not to be drawn only has its bits consumed and its predictors moved on. Returns
    // false when a prefix began no Huffman code: the stream is damaged.
    bool decodeDct(BitReader& bits, bool subsampled, const int32_t* lumaMult, const int32_t* chromaMult,
                   bool draw = true);

    // Sample i of the current block's plane: four Y quarters (4:4:4 uses the first), Cb, Cr.
    uint8_t sample(int plane, int i) const { return flat_ ? flatSamples_[plane] : samples_[plane][i]; }

    // Write the samples as pixels at dst (the block's top-left pixel), rows stride bytes apart.
    void write444(uint8_t* dst, size_t stride) const;
    void write420(uint8_t* dst, size_t stride) const;

    // A colour-cache block: the 64 indices in bits pick among the four converted pixels of
    // palette (StoreVq), each index on scale x scale pixels.
    void writeVq(const uint32_t* palette, const uint64_t* bits, int indexBits, int scale, uint8_t* dst,
                 size_t stride) const {
        store_.storeVq(palette, bits, indexBits, scale, dst, stride);
    }
    // Paints a size x size square (8 or 16) in bytes 1 to 3 of pixel.
    static void fill(uint8_t* dst, size_t stride, int size, uint32_t pixel);

    // Converts one sample triple into bytes 1 to 3 of px; byte 0 is left alone.
    void convert(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* px) const;
    // The same triple as a pixel in memory order, byte 0 zero.
    uint32_t pixel(uint8_t y, uint8_t cb, uint8_t cr) const;

private:
    const HuffmanSet& huffman_;
    YccStore store_;
    int16_t predictor_[3] = {0, 0, 0};
    alignas(16) int16_t coef_[64] = {};
    alignas(16) std::array<uint8_t, 64> samples_[6]{};
    // Every block of the last one decoded had only a DC and, in a macroblock, the four Y
    // blocks the same: it is one colour, and samples_ was not written.
    bool flat_ = false;
    uint8_t flatSamples_[6] = {};
    uint32_t flatPixel_ = 0;
};

}  // namespace remotevideo
