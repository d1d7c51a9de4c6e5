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

    explicit HuffmanDecoder(const ast::HuffmanTable& table);

    // Decodes the code at the top of window into its length and symbol. A prefix that
    // begins no code gives length 16 and symbol 0 and sets invalid, so a damaged stream
    // still advances and ends.
    void decode(uint32_t window, int& length, int& symbol, bool& invalid) const {
        const uint16_t e = fast_[window >> (32 - kFastBits)];
        if (e != 0) {
            length = e >> 8;
            symbol = e & 0xFF;
            return;
        }
        decodeLong(window, length, symbol, invalid);
    }

    // For AC tables: the code and the magnitude bits of a coefficient at the top of window
    // when both fit in kFastBits, packed as value << 16 | run << 9 | size << 5 | length,
    // length counting both; 0 when they do not fit.
    int32_t fastCoefficient(uint32_t window) const { return fastAc_[window >> (32 - kFastBits)]; }

    // For AC tables: the symbol and magnitude bits at the top of window as run, size and
    // value, with length counting both. A prefix that begins no code gives length 16, run
    // and size 0, and sets invalid.
    void coefficient(uint32_t window, int& length, int& run, int& size, int32_t& value, bool& invalid) const {
        const int32_t fast = fastCoefficient(window);
        if (fast != 0) {
            length = fast & 31;
            size = (fast >> 5) & 15;
            run = (fast >> 9) & 15;
            value = fast >> 16;
            return;
        }
        int symbol = 0;
        decode(window, length, symbol, invalid);
        run = symbol >> 4;
        size = symbol & 15;
        value = size > 0 ? extend((window << length) >> (32 - size), size) : 0;
        length += size;
    }

private:
    void decodeLong(uint32_t window, int& length, int& symbol, bool& invalid) const;

    std::array<uint16_t, 1 << kFastBits> fast_{};  // length << 8 | symbol; 0 = longer code
    std::array<int32_t, 17> maxCode_{};            // by length; -1 when no code has it
    std::array<int32_t, 17> valueOffset_{};        // index of the length's first value - its first code
    std::array<uint8_t, 256> values_{};
    std::array<int32_t, 1 << kFastBits> fastAc_{};
};

// Four tables of 64 dequantisation multipliers (natural order): luma and chroma for
// ordinary DCT blocks, then luma and chroma for refresh blocks.
struct QuantSet {
    std::array<int32_t, 64> table[4];
};

void buildQuantSet(QuantSet& set, uint32_t lumaSelector, uint32_t chromaSelector);

// Maps an integer from -512 to 1023 onto 0..255; the colour sums stay inside that range.
class RangeLimit {
public:
    RangeLimit();
    uint8_t operator()(int32_t v) const { return table_[v + kOffset]; }

private:
    static constexpr int32_t kOffset = 512;
    std::array<uint8_t, 1536> table_{};
};

// Studio-range BT.601 conversion tables, indexed by sample value.
struct ColourTables {
    ColourTables();
    std::array<int32_t, 256> crR{};
    std::array<int32_t, 256> cbB{};
    std::array<int32_t, 256> crG{};
    std::array<int32_t, 256> cbG{};
    std::array<int32_t, 256> yT{};
};

// The per-codec block machinery: constant tables, the DC predictors of the current frame
// and the sample buffers of one block or macroblock.
class AstBlockDecoder {
public:
    AstBlockDecoder();

    void resetPredictors() { predictor_[0] = predictor_[1] = predictor_[2] = 0; }

    // Decodes one DCT block (4:4:4) or macroblock (4:2:0) into the sample buffers.
    // Returns false when a prefix began no Huffman code: the stream is damaged.
    bool decodeDct(BitReader& bits, bool subsampled, const int32_t* lumaMult, const int32_t* chromaMult);

    // Sample buffers of the current block: four Y quarters (4:4:4 uses the first), Cb, Cr.
    uint8_t* luma(int quarter) { return samples_[quarter].data(); }
    uint8_t* cb() { return samples_[4].data(); }
    uint8_t* cr() { return samples_[5].data(); }

    // Spreads an 8x8 set of Y, Cb and Cr (luma quarter 0, cb, cr) over a 16x16 macroblock,
    // each sample covering 2x2 pixels.
    void spreadToMacroblock();

    // Write the samples as pixels at dst (the block's top-left pixel), rows stride bytes apart.
    void write444(uint8_t* dst, size_t stride) const;
    void write420(uint8_t* dst, size_t stride) const;

    // Converts one sample triple into bytes 1 to 3 of px; byte 0 is left alone.
    void convert(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* px) const;

private:
    // Returns whether the block carried any AC coefficient.
    bool decodeBlock(BitReader& bits, const HuffmanDecoder& dc, const HuffmanDecoder& ac, int16_t& predictor,
                     int16_t* coef, bool& invalid) const;
    // Transforms coef_ into out and leaves coef_ all zero for the next block.
    void transform(bool withAc, const int32_t* mult, uint8_t* out);

    // Paints a size x size square in the colour of the first sample triple.
    void fill(uint8_t* dst, size_t stride, int size) const;

    HuffmanDecoder dc_[2];
    HuffmanDecoder ac_[2];
    YccStore store_;
    ColourTables colour_;
    RangeLimit limit_;
    int16_t predictor_[3] = {0, 0, 0};
    alignas(16) int16_t coef_[64] = {};
    alignas(16) std::array<uint8_t, 64> samples_[6]{};
};

}  // namespace remotevideo
