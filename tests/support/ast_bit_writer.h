// Builds AST bitstreams by hand for the video tests: raw fields, Huffman-coded symbols
// and coefficient values, packed MSB first into 32-bit little-endian words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/ast_tables.h"

namespace testing_support {

class AstBitWriter {
public:
    // The low n bits of value (n <= 32), most significant first.
    AstBitWriter& put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) bits_.push_back(static_cast<uint8_t>((value >> i) & 1));
        return *this;
    }

    // The canonical code of symbol in a T.81 table.
    AstBitWriter& huffman(const remotevideo::ast::HuffmanTable& table, int symbol) {
        uint32_t code = 0;
        int index = 0;
        for (int len = 1; len <= 16; ++len, code <<= 1) {
            for (int i = 0; i < table.bits[len - 1]; ++i, ++index, ++code) {
                if (table.values[index] == symbol) return put(code, len);
            }
        }
        return *this;  // not in the table: nothing written
    }

    // A coefficient as category (with the run in the high nibble) and magnitude bits.
    AstBitWriter& value(const remotevideo::ast::HuffmanTable& table, int run, int32_t v) {
        int s = 0;
        for (int32_t m = v < 0 ? -v : v; m != 0; m >>= 1) ++s;
        huffman(table, run << 4 | s);
        if (s > 0) put(static_cast<uint32_t>(v > 0 ? v : v + (1 << s) - 1), s);
        return *this;
    }

    // A DCT block of one component: DC difference, then (run, value) pairs, then end of block.
    AstBitWriter& block(int tableSet, int32_t dcDiff, std::initializer_list<std::pair<int, int32_t>> ac = {}) {
        value(remotevideo::ast::dcHuffman(tableSet), 0, dcDiff);
        for (const auto& [run, v] : ac) value(remotevideo::ast::acHuffman(tableSet), run, v);
        return huffman(remotevideo::ast::acHuffman(tableSet), 0x00);
    }

    size_t bitCount() const { return bits_.size(); }

    // Whole words, the last one padded with zero bits.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out((bits_.size() + 31) / 32 * 4, 0);
        for (size_t i = 0; i < bits_.size(); ++i) {
            const size_t word = i / 32;
            const int bit = 31 - static_cast<int>(i % 32);
            if (bits_[i]) out[word * 4 + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
        }
        return out;
    }

private:
    std::vector<uint8_t> bits_;
};

// A whole AST2100 payload: selectors, mode, bitstream.
inline std::vector<uint8_t> astPayload(uint8_t luma, uint8_t chroma, uint16_t mode, const AstBitWriter& bits) {
    std::vector<uint8_t> out = {luma, chroma, static_cast<uint8_t>(mode >> 8), static_cast<uint8_t>(mode)};
    const auto body = bits.bytes();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace testing_support
