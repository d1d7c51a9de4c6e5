// The block machinery of the AST2100 stream: one DCT block or macroblock decoded
// (ast_coefficients.h), transformed (idct.h) and converted into frame-buffer pixels in the
// 4:4:4 and 4:2:0 layouts (ycc_store.h, pixel_store.h).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "video/ast_coefficients.h"
#include "video/ast_huffman.h"
#include "video/ast_quant.h"
#include "video/ast_tables.h"
#include "video/bit_reader.h"
#include "video/idct.h"
#include "video/kernels.h"
#include "video/pixel_store.h"
#include "video/ycc_store.h"

namespace remotevideo {

// The per-codec block machinery: constant tables, the DC predictors of the current frame
// and the sample buffers of one block or macroblock.
class AstBlockDecoder {
public:
    explicit AstBlockDecoder(const YccStore& store = kernels::active().block);

    void resetPredictors() { predictor_[0] = predictor_[1] = predictor_[2] = 0; }

    // Decodes one DCT block (4:4:4) or macroblock (4:2:0) into the sample buffers; one that
    // is not to be drawn only has its bits consumed and its predictors moved on. Returns
    // false when a prefix began no Huffman code: the stream is damaged.
    bool decodeDct(BitReader& bits, bool subsampled, const int32_t* lumaMult, const int32_t* chromaMult, bool draw = true);

    // Sample i of the current block's plane: four Y quarters (4:4:4 uses the first), Cb, Cr.
    uint8_t sample(int plane, int i) const { return flat_ ? flatSamples_[plane] : samples_[plane][i]; }

    // Write the samples as pixels at dst (the block's top-left pixel), rows stride bytes apart.
    void write444(uint8_t* dst, size_t stride) const;
    void write420(uint8_t* dst, size_t stride) const;

    // A colour-cache block: the 64 indices in bits pick among the four converted pixels of
    // palette (StoreVq), each index on scale x scale pixels.
    void writeVq(const uint32_t* palette, const uint64_t* bits, int indexBits, int scale, uint8_t* dst,
                 size_t stride) const {
        store_.storeVq(palette, bits, indexBits, scale, dst, stride);
    }
    // Paints a size x size square (8 or 16) in bytes 1 to 3 of pixel.
    static void fill(uint8_t* dst, size_t stride, int size, uint32_t pixel);

    // Converts one sample triple into bytes 1 to 3 of px; byte 0 is left alone.
    void convert(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* px) const;
    // The same triple as a pixel in memory order, byte 0 zero.
    uint32_t pixel(uint8_t y, uint8_t cb, uint8_t cr) const;

private:
    const HuffmanSet& huffman_;
    YccStore store_;
    int16_t predictor_[3] = {0, 0, 0};
    alignas(16) int16_t coef_[64] = {};
    alignas(16) std::array<uint8_t, 64> samples_[6]{};
    // Every block of the last one decoded had only a DC and, in a macroblock, the four Y
    // blocks the same: it is one colour, and samples_ was not written.
    bool flat_ = false;
    uint8_t flatSamples_[6] = {};
    uint32_t flatPixel_ = 0;
};

}  // namespace remotevideo
