// The first reader of the AST bitstreams, kept for the tests as the reference that
// BitReader must match bit for bit: a 32-bit window and a 32-bit reserve, one word loaded
// whenever the reserve runs out. Words beyond the stream's length read as zero; only whole
// words count as sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "video/bit_reader.h"

namespace remotevideo {

class ReferenceBitReader {
public:
    void start(std::span<const uint8_t> stream) {
        data_ = stream.data();
        fullWords_ = bitstream::wordCount(stream.size());
        window_ = word(0);
        reserve_ = word(1);
        reserveBits_ = 32;
        wordIndex_ = 2;
    }

    uint32_t window() const { return window_; }

    // Top n bits of the window, without consuming them (1 <= n <= 32).
    uint32_t peek(int n) const { return window_ >> (32 - n); }

    // Drops n bits (1 <= n <= 27).
    void consume(int n) {
        const uint32_t un = static_cast<uint32_t>(n);
        if (reserveBits_ > un) {
            window_ = (window_ << n) | (reserve_ >> (32 - n));
            reserve_ <<= n;
            reserveBits_ -= un;
        } else {
            const uint32_t w = word(wordIndex_++);
            window_ = (window_ << n) | ((reserve_ | (w >> reserveBits_)) >> (32 - n));
            reserve_ = w << (un - reserveBits_);
            reserveBits_ = reserveBits_ + 32 - un;
        }
    }

    uint32_t read(int n) {
        const uint32_t v = peek(n);
        consume(n);
        return v;
    }

    // Bits consumed since start: the first bit of the window.
    uint64_t position() const { return uint64_t{wordIndex_} * 32 - 32 - reserveBits_; }

    uint64_t lengthBits() const { return uint64_t{fullWords_} * 32; }

private:
    uint32_t word(uint32_t i) const { return bitstream::word(data_, fullWords_, i); }

    const uint8_t* data_ = nullptr;
    uint32_t fullWords_ = 0;
    uint32_t window_ = 0;
    uint32_t reserve_ = 0;
    uint32_t reserveBits_ = 32;
    uint32_t wordIndex_ = 2;
};

}  // namespace remotevideo
