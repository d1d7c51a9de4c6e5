// The Huffman decoding of the AST block layer: canonical tables in the manner of baseline
// JPEG, with a fast look-up for short codes, and the four standard tables.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "video/ast_tables.h"

namespace remotevideo {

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

    // Whether no code, however long, begins with the top of window: a damaged stream meets
    // such a prefix again and again, and it is known without the search. The codes are
    // canonical and the longest are the largest, so these prefixes are those of 16 bits
    // from the one after the largest code on.
    bool beginsNoCode(uint32_t window) const { return (window >> 16) >= noCodeFrom_; }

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
    uint32_t noCodeFrom_ = 0;  // the first 16-bit prefix that begins no code
};

// The decoders of the four standard tables: set 0 for Y, set 1 for Cb and Cr. Built once
// for the process, at the first call (a function-local static, so concurrent first frames
// build them once), and shared by every codec.
struct HuffmanSet {
    HuffmanDecoder dc[2];
    HuffmanDecoder ac[2];
};
const HuffmanSet& huffmanSet();

}  // namespace remotevideo
