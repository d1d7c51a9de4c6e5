#include "video/ast_blocks.h"

#include <bit>
#include <cstring>

#include "video/colour_tables.h"

namespace remotevideo {
namespace {

// The look-up entry of a symbol with a code of length bits whose magnitude bits read as value.
int32_t packEntry(int symbol, int32_t value, int length) {
    const int run = symbol >> 4;
    const int size = symbol & 15;
    // A size of 0 ends the block unless the run is 15. Symbol 0x12 with a 5-bit code and value 3
    // packs as 3 << 16 | 1 << 8 | 7. In a DC table symbol 0 also gets the end-of-block step, which
    // the DC path ignores.
    const int step = size == 0 && run != 15 ? HuffmanDecoder::kEndOfBlock : run;
    return static_cast<int32_t>(static_cast<uint32_t>(value) << 16) | step << 8 | (length + size);
}

}  // namespace

HuffmanDecoder::HuffmanDecoder(const ast::HuffmanTable& table) {
    maxCode_.fill(-1);
    int32_t code = 0;
    int index = 0;
    for (int len = 1; len <= 16; ++len) {
        const int count = table.bits[len - 1];
        valueOffset_[len] = index - code;
        for (int i = 0; i < count && index < table.valueCount; ++i, ++index, ++code) {
            values_[index] = table.values[index];
            maxCode_[len] = code;
            if (len <= kFastBits) {
                const int shift = kFastBits - len;
                const int symbol = table.values[index];
                const uint16_t entry = static_cast<uint16_t>(len << 8 | symbol);
                const int size = symbol & 15;
                for (int j = 0; j < (1 << shift); ++j) {
                    fast_[(code << shift) + j] = entry;
                    if (len + size > kFastBits) continue;
                    const uint32_t bits = static_cast<uint32_t>(j) >> (shift - size);
                    const int32_t value = size > 0 ? extend(bits, size) : 0;
                    pairs_[(code << shift) + j] = static_cast<uint32_t>(packEntry(symbol, value, len));
                }
            }
        }
        code <<= 1;
    }
    // Prefixes that begin no code at all: the longest codes are the largest, so a prefix
    // above the first kFastBits bits of the largest code begins none (with no code longer
    // than the prefix, no prefix that the fast look-up misses begins one).
    int longest = 16;
    while (longest > 0 && maxCode_[longest] < 0) --longest;
    const uint32_t firstWithout =
        longest > kFastBits ? (static_cast<uint32_t>(maxCode_[longest]) >> (longest - kFastBits)) + 1 : 0;
    for (uint32_t p = firstWithout; p < (1u << kFastBits); ++p)
        if (fast_[p] == 0) fast_[p] = kBeginsNoCode;
    noCodeFrom_ = longest > 0 ? static_cast<uint32_t>(maxCode_[longest] + 1) << (16 - longest) : 0;
    // A second coefficient wholly inside the prefix, after any first but an end of block.
    constexpr uint32_t kMask = (1u << kFastBits) - 1;
    for (uint32_t p = 0; p <= kMask; ++p) {
        const int32_t first = entry(p);
        const int firstLength = first & 63;
        if (first == 0 || ((first >> 8) & 63) == kEndOfBlock || firstLength >= kFastBits) continue;
        const int32_t second = entry((p << firstLength) & kMask);
        if (second == 0 || (second & 63) > kFastBits - firstLength) continue;
        pairs_[p] |= uint64_t{static_cast<uint32_t>(second) | 1u << 14} << 32;
    }
}

void HuffmanDecoder::decodeLong(uint32_t window, int& length, int& symbol, bool& invalid) const {
    // Shorter codes were ruled out by the fast table, so the search starts at 11 bits, and the
    // first length whose largest code is not exceeded is the right one.
    for (int len = kFastBits + 1; len <= 16; ++len) {
        const int32_t code = static_cast<int32_t>(window >> (32 - len));
        if (code <= maxCode_[len]) {
            length = len;
            symbol = values_[code + valueOffset_[len]];
            return;
        }
    }
    length = 16;
    symbol = 0;
    invalid = true;
}

const HuffmanSet& huffmanSet() {
    static const HuffmanSet set{{HuffmanDecoder(ast::dcHuffman(0)), HuffmanDecoder(ast::dcHuffman(1))},
                                {HuffmanDecoder(ast::acHuffman(0)), HuffmanDecoder(ast::acHuffman(1))}};
    return set;
}

void buildQuantSet(QuantSet& set, uint32_t lumaSelector, uint32_t chromaSelector) {
    set.table[0] = ast::dequantMultipliers(ast::quantTable(lumaSelector, false));
    set.table[1] = ast::dequantMultipliers(ast::quantTable(chromaSelector, true));
    // Refresh blocks use selector 0 whatever the frame asks for.
    set.table[2] = ast::dequantMultipliers(ast::quantTable(0, false));
    set.table[3] = ast::dequantMultipliers(ast::quantTable(0, true));
}

AstBlockDecoder::AstBlockDecoder(const YccStore& store) : huffman_(huffmanSet()), store_(store) {}

// Also serves short codes whose magnitude bits overrun the fast prefix, such as 8 code bits with 5
// magnitude bits.
template <BlockRules kRules>
int32_t slowEntry(const HuffmanDecoder& ac, uint32_t window, bool& invalid) {
    int length = 0;
    int symbol = 0;
    bool bad = false;
    ac.decode(window, length, symbol, bad);
    invalid |= bad;
    // Encoding 88 consumes nothing for such a prefix and moves on by one position, so every
    // later position meets the same prefix and stores nothing: the block ends here with
    // the same coefficients, after one look-up instead of up to 63.
    if (bad && kRules == BlockRules::kAstJpeg) return HuffmanDecoder::kEndOfBlock << 8;
    const int size = symbol & 15;
    // Size 0 is kept out because a shift by 32 is undefined. At most 16 + 15 bits are used, so the
    // window suffices and the length fits its 6-bit field.
    return packEntry(symbol, size > 0 ? extend((window << length) >> (32 - size), size) : 0, length);
}

// The header only declares this template, so its users link against these two instantiations.
template int32_t slowEntry<BlockRules::kAst2100>(const HuffmanDecoder&, uint32_t, bool&);
template int32_t slowEntry<BlockRules::kAstJpeg>(const HuffmanDecoder&, uint32_t, bool&);

bool AstBlockDecoder::decodeDct(BitReader& bits, bool subsampled, const int32_t* lumaMult, const int32_t* chromaMult,
                                bool draw) {
    bool invalid = false;
    const int lumaBlocks = subsampled ? 4 : 1;
    const int planes = lumaBlocks + 2;
    // The sample of each block that had only a DC: the block is that value throughout, and
    // its 64 bytes are written only when the whole is not one colour.
    uint8_t dc[6] = {};
    unsigned dcOnly = 0;
    // One call site, so that the reader stays in registers across the blocks.
    BitReader r = bits;
    for (int b = 0; b < planes; ++b) {
        const bool luma = b < lumaBlocks;
        const int set = luma ? 0 : 1;
        const int component = luma ? 0 : b - lumaBlocks + 1;
        const uint64_t ac = decodeCoefficients<BlockRules::kAst2100>(r, huffman_.dc[set], huffman_.ac[set],
                                                                     predictor_[component], coef_, invalid);
        const int32_t* mult = luma ? lumaMult : chromaMult;
        if (ac != 0) {
            uint8_t* out = samples_[luma ? b : 3 + component].data();
            if (draw && !inverseTransformLine(coef_, mult, out, ac)) store_.transform(coef_, mult, out);
            clearCoefficients(coef_);
        } else {
            // DC only: every column and then every row of the transform repeat the DC.
            dc[luma ? b : 3 + component] = dcOnlySample(static_cast<int32_t>(dequant(coef_[0], mult[0])));
            dcOnly |= 1u << b;
            coef_[0] = 0;
        }
    }
    bits = r;
    if (!draw) return !invalid;

    flat_ = dcOnly == (1u << planes) - 1;
    for (int q = 1; q < lumaBlocks && flat_; ++q) flat_ = dc[q] == dc[0];
    if (flat_) {
        for (int q = 0; q < 4; ++q) flatSamples_[q] = dc[0];
        flatSamples_[4] = dc[4];
        flatSamples_[5] = dc[5];
        flatPixel_ = pixel(dc[0], dc[4], dc[5]);
        return !invalid;
    }
    for (int b = 0; b < planes; ++b) {
        const int plane = b < lumaBlocks ? b : 4 + (b - lumaBlocks);
        if (dcOnly & (1u << b)) std::memset(samples_[plane].data(), dc[plane], 64);
    }
    return !invalid;
}

void AstBlockDecoder::convert(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* px) const {
    const colour::Tables& t = colour::kTables;
    const colour::RangeLimit& limit = colour::kRangeLimit;
    const int32_t yv = t.yT[y];
    storePixel(px, limit(yv + t.cbB[cb]), limit(yv + t.cbG[cb] + t.crG[cr]), limit(yv + t.crR[cr]));
}

uint32_t AstBlockDecoder::pixel(uint8_t y, uint8_t cb, uint8_t cr) const {
    uint8_t px[4] = {};
    convert(y, cb, cr, px);
    uint32_t v;
    std::memcpy(&v, px, 4);
    return v;
}

void AstBlockDecoder::fill(uint8_t* dst, size_t stride, int size, uint32_t pixel) {
    uint8_t px[4];
    std::memcpy(px, &pixel, 4);
    for (int r = 0; r < size; ++r, dst += stride) {
        if (size == 8)
            fillRow<8>(dst, px);
        else
            fillRow<16>(dst, px);
    }
}

void AstBlockDecoder::write444(uint8_t* dst, size_t stride) const {
    // Flat blocks are common on a desktop: one conversion serves them.
    if (flat_) return fill(dst, stride, 8, flatPixel_);
    store_.store444(samples_[0].data(), samples_[4].data(), samples_[5].data(), dst, stride);
}

void AstBlockDecoder::write420(uint8_t* dst, size_t stride) const {
    if (flat_) return fill(dst, stride, 16, flatPixel_);
    const uint8_t* const luma[4] = {samples_[0].data(), samples_[1].data(), samples_[2].data(), samples_[3].data()};
    store_.store420(luma, samples_[4].data(), samples_[5].data(), dst, stride);
}

}  // namespace remotevideo
