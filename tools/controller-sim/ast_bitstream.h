// What the two AST encoders share: the Huffman coding of quantised coefficient blocks
// (baseline T.81 tables, DC predictors per component), the packing of bits from the top
// of little-endian 32-bit words down, and the forward transform.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/ast_tables.h"

namespace sim {

// 4-byte pixels: byte 1 blue, byte 2 green, byte 3 red; byte 0 is ignored.
struct PictureView {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    size_t stride = 0;  // bytes from one row to the next
};

// 64 quantised coefficients in natural (row-major) order.
using CoefBlock = std::array<int16_t, 64>;

class AstBitstream {
public:
    AstBitstream();

    // Starts a payload with `headerBytes` bytes of header (zero until header() fills them)
    // and the DC predictors at 0.
    void start(size_t headerBytes);
    uint8_t* header() { return out_.data(); }

    // Makes room for `bits` more bits; put() and block() need it beforehand.
    void reserve(size_t bits);

    // The low n bits of `bits` (n <= 32), most significant first.
    void put(uint32_t bits, int n) {
        acc_ = (acc_ << n) | bits;
        accBits_ += n;
        if (accBits_ >= 32) {
            accBits_ -= 32;
            const auto word = static_cast<uint32_t>(acc_ >> accBits_);
            uint8_t* p = out_.data() + used_;
            p[0] = static_cast<uint8_t>(word);
            p[1] = static_cast<uint8_t>(word >> 8);
            p[2] = static_cast<uint8_t>(word >> 16);
            p[3] = static_cast<uint8_t>(word >> 24);
            used_ += 4;
        }
    }

    // One block of 64 quantised coefficients (natural order) of component 0 (Y, table set
    // 0), 1 (Cb) or 2 (Cr, both table set 1), with that component's DC predictor. At most
    // 64 x 27 bits.
    void block(const CoefBlock& coefficients, int component);

    // Bits written after the header.
    size_t bitCount() const { return (used_ - headerBytes_) * 8 + static_cast<size_t>(accBits_); }

    // Pads the last word with zero bits and returns the payload.
    const std::vector<uint8_t>& finish();

private:
    struct HuffCode {
        uint16_t code = 0;
        uint8_t size = 0;
    };
    struct HuffSet {
        std::array<HuffCode, 16> dc;
        std::array<HuffCode, 256> ac;
    };
    static void buildCodes(const remotevideo::ast::HuffmanTable& table, HuffCode* codes, size_t count);

    std::array<HuffSet, 2> huff_;
    std::array<int16_t, 3> predictors_{};
    std::vector<uint8_t> out_;
    size_t headerBytes_ = 0;
    size_t used_ = 0;
    uint64_t acc_ = 0;
    int accBits_ = 0;
};

// The Arai-Agui-Nakajima forward DCT of an 8x8 block of level-shifted samples (raster
// order, overwritten), quantised: coefficient i is rounded from its transform output times
// recip[i], within +-1023. Output k of each pass is 8 x A(k) x the true coefficient (A(0) = 1,
// A(k) = sqrt(2) cos(k pi / 16)), so recip[i] = 1 / (q x A(row) x A(column) x 8).
void forwardQuantise(float* samples, const float* recip, CoefBlock& out);

// The n x n pixels from (x0, y0) as 0xRRGGBB, the picture's last row and column repeated
// over the padding beyond its edges.
void gatherRgb(const PictureView& picture, int x0, int y0, int n, uint32_t* out);

}  // namespace sim
