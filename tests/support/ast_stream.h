// Hand-made encoding-87 payloads for tests that need a frame of known blocks without
// running the encoder: positioned one-colour VQ blocks and the end-of-frame code.
#pragma once

#include <cstdint>
#include <vector>

namespace testing_support {

class AstStream {
public:
    AstStream(uint8_t luma = 4, uint8_t chroma = 4, uint16_t mode = 444) : luma_(luma), chroma_(chroma), mode_(mode) {}

    // A block of one new colour (Y, Cb, Cr) kept in cache slot 0, at (column, row).
    AstStream& flatBlock(uint8_t column, uint8_t row, uint8_t y, uint8_t cb = 128, uint8_t cr = 128) {
        put(13, 4);
        put(column, 8);
        put(row, 8);
        put(1, 1);  // new colour
        put(0, 2);  // slot 0
        put(static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(cb) << 8 | cr, 24);
        return *this;
    }
    AstStream& end() {
        put(9, 4);
        return *this;
    }
    // The payload: header, then the bits in 32-bit little-endian words (two spare zero
    // words so that the reader's look-ahead stays inside what was sent).
    std::vector<uint8_t> payload() const {
        std::vector<uint32_t> words = words_;
        if (bits_ > 0) words.push_back(static_cast<uint32_t>(acc_ << (32 - bits_)));
        words.push_back(0);
        words.push_back(0);
        std::vector<uint8_t> out = {luma_, chroma_, static_cast<uint8_t>(mode_ >> 8), static_cast<uint8_t>(mode_)};
        for (uint32_t w : words) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
        }
        return out;
    }

private:
    void put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            acc_ = acc_ << 1 | ((value >> i) & 1);
            if (++bits_ == 32) {
                words_.push_back(static_cast<uint32_t>(acc_));
                acc_ = 0;
                bits_ = 0;
            }
        }
    }

    uint8_t luma_;
    uint8_t chroma_;
    uint16_t mode_;
    std::vector<uint32_t> words_;
    uint64_t acc_ = 0;
    int bits_ = 0;
};

}  // namespace testing_support
