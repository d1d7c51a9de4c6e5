// Reader of the AST bitstreams: 32-bit little-endian words, bits taken from the most
// significant down. A 64-bit buffer holds the next bits, left-aligned, at least 32 of them
// between calls; a word is loaded whenever fewer remain, so a consume costs a shift and
// one rarely taken branch.
//
// The reader knows the stream's length: words beyond it read as zero, and position()
// tells the caller how far it has gone, so that a frame whose codes run past the end of
// its payload can be recognised and dropped. Only whole words count as sent: the first
// bits of a word sit in its last byte, so a partial last word has lost its leading bits.
//
// Decoding loops copy the reader into a local and back, so that the buffer stays in
// registers. The tests hold the plain reader it must match bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace remotevideo {
namespace bitstream {

// The whole 32-bit words in a stream of bytes.
inline uint32_t wordCount(size_t bytes) { return static_cast<uint32_t>(bytes / 4 > UINT32_MAX ? UINT32_MAX : bytes / 4); }

// Word i of a stream of count whole words; 0 at and beyond the count.
inline uint32_t word(const uint8_t* data, uint32_t count, uint32_t i) {
    if (i < count) {
        const uint8_t* p = data + size_t{i} * 4;
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }
    return 0;
}

}  // namespace bitstream

class BitReader {
public:
    void start(std::span<const uint8_t> stream) {
        data_ = stream.data();
        fullWords_ = bitstream::wordCount(stream.size());
        buffer_ = uint64_t{word(0)} << 32 | word(1);
        count_ = 64;
        wordIndex_ = 2;
    }

    // The next 32 bits, the first in bit 31.
    uint32_t window() const { return static_cast<uint32_t>(buffer_ >> 32); }

    // Top n bits of the window, without consuming them (1 <= n <= 32).
    uint32_t peek(int n) const { return static_cast<uint32_t>(buffer_ >> (64 - n)); }

    // Drops n bits (0 <= n <= 32).
    void consume(int n) {
        buffer_ <<= n;
        count_ -= static_cast<uint32_t>(n);
        if (count_ < 32) {
            buffer_ |= uint64_t{word(wordIndex_++)} << (32 - count_);
            count_ += 32;
        }
    }

    uint32_t read(int n) {
        const uint32_t v = peek(n);
        consume(n);
        return v;
    }

    // Bits consumed since start: the first bit of the window.
    uint64_t position() const { return uint64_t{wordIndex_} * 32 - count_; }

    uint64_t lengthBits() const { return uint64_t{fullWords_} * 32; }

private:
    uint32_t word(uint32_t i) const { return bitstream::word(data_, fullWords_, i); }

    const uint8_t* data_ = nullptr;
    uint32_t fullWords_ = 0;
    uint64_t buffer_ = 0;     // the next count_ bits from bit 63 down, zeros below them
    uint32_t count_ = 64;     // 32 to 64 between calls
    uint32_t wordIndex_ = 2;  // the next word to load
};

}  // namespace remotevideo
