// The bitstream side of the encoding-87 encoder: block codes, positions, Huffman-coded
// coefficient blocks, vector-quantised blocks and their colour cache, packed into
// little-endian 32-bit words. It takes blocks that are already transformed and quantised,
// so a picture encoder and a test that brings its own coefficients share it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ast_bitstream.h"
#include "video/ast2100_wire.h"

namespace sim {

enum class Sampling : uint8_t {
    Yuv444,  // 8x8 blocks, one Y, Cb and Cr block each
    Yuv420,  // 16x16 macroblocks: four Y blocks, one Cb and one Cr block
};

// The mode field of the payload header.
constexpr uint16_t modeValue(Sampling s) {
    return s == Sampling::Yuv420 ? remotevideo::ast2100_wire::kMode420 : remotevideo::ast2100_wire::kMode444;
}
constexpr int blockSize(Sampling s) { return s == Sampling::Yuv420 ? 16 : 8; }

// A colour of the VQ cache: Y in bits 23-16, Cb in 15-8, Cr in 7-0.
using YccColour = uint32_t;

class Ast2100Writer {
public:
    // Starts a frame of the given pixel size; selectors 0 to 11 (0 coarsest).
    void begin(int width, int height, Sampling sampling, uint8_t lumaSelector, uint8_t chromaSelector);

    // One DCT block (4:4:4: Y, Cb, Cr) or macroblock (4:2:0: Y top-left, top-right,
    // bottom-left, bottom-right, Cb, Cr) at a block position. A refresh block is
    // dequantised with the selector-0 tables.
    void dct(int col, int row, const CoefBlock* blocks, bool refresh = false);

    // A vector-quantised 8x8 block with 1, 2 or 4 colours; `indices` gives each of the
    // 64 pixels (raster order) as an index into `colours` (ignored for one colour).
    void vq(int col, int row, std::span<const YccColour> colours, const uint8_t* indices);

    // Ends the frame and returns the payload: the 4-byte header and the bitstream.
    const std::vector<uint8_t>& end();

    int blocks() const { return blocks_; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }

private:
    void blockCode(uint32_t code, int col, int row);
    uint8_t freeSlot(uint8_t taken) const;

    AstBitstream bits_;

    Sampling sampling_ = Sampling::Yuv444;
    int columns_ = 0;
    int rows_ = 0;
    int nextCol_ = 0;
    int nextRow_ = 0;
    int blocks_ = 0;
    std::array<YccColour, 4> cache_{};
    std::array<uint32_t, 4> lastUse_{};
};

}  // namespace sim
