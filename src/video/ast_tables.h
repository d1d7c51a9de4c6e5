// Constant tables of the AST block coding, shared by the decoder and by anything that
// must produce the same stream (the controller simulator's encoder).
//
// The entropy coding is that of baseline JPEG (ITU-T T.81): the four standard Huffman
// tables of Annex K and the zig-zag order of Figure A.6. Quantisation uses the Annex K
// base tables scaled by one of twelve exact factors per quality selector.
#pragma once

#include <array>
#include <cstdint>

namespace remotevideo::ast {

// A Huffman table as T.81 gives it: bits[l - 1] codes of length l (l = 1..16), and the
// symbol values in code order.
struct HuffmanTable {
    const uint8_t* bits;
    const uint8_t* values;
    int valueCount;
};

// Table set 0 serves Y blocks, set 1 Cb and Cr blocks.
HuffmanTable dcHuffman(int tableSet);
HuffmanTable acHuffman(int tableSet);

// Zig-zag index to natural (row-major) position. Indices 64 to 78 land on 63, so a run
// that overshoots the block stores its value in the last position.
extern const std::array<uint8_t, 80> kZigzagToNatural;

// T.81 Tables K.1 (luminance) and K.2 (chrominance), natural order.
extern const std::array<uint8_t, 64> kLumaBaseTable;
extern const std::array<uint8_t, 64> kChromaBaseTable;

constexpr int kSelectorCount = 12;

// Scale factor numerator over denominator; denominators are powers of two, so the scaled
// entries are exact.
struct Fraction {
    int32_t num;
    int32_t den;
};
extern const std::array<Fraction, kSelectorCount> kLumaFactors;
extern const std::array<Fraction, kSelectorCount> kChromaFactors;

// The 64 quantiser values (natural order) for a quality selector: max(1, floor(K x factor)).
// A selector above 11 gives the tables of selector 0.
std::array<uint16_t, 64> quantTable(uint32_t selector, bool chroma);

// Scale factors of the AAN inverse transform: 1 and sqrt(2) cos(k pi / 16), single precision.
extern const std::array<float, 8> kAanScale;

// Dequantisation multipliers (natural order, 16 fractional bits) folded with the AAN
// scales: (q[i] x A[row]) x A[col] x 65536 in single precision, truncated toward zero.
std::array<int32_t, 64> dequantMultipliers(const std::array<uint16_t, 64>& quant);

}  // namespace remotevideo::ast
