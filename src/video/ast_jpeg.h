// Codec of encoding 88: a count of 16x16 macroblocks in 4:2:0 sampling, each introduced
// by a 2-bit code that may carry a new position and that picks the normal or the refresh
// pair of dequantisation tables. The tables come with every frame, in single precision,
// from a quality selector and a scale. Macroblocks not sent keep their pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "video/ast_decode.h"
#include "video/encodings.h"
#include "video/bit_reader.h"
#include "video/frame_sink.h"
#include "video/kernels.h"
#include "video/ycc_store.h"

namespace remotevideo {

class ast_jpeg : public ASTDecode {
public:
    // Reads the payloads from videoData (each dataLength bytes at its start, as far as it
    // holds them) and draws into frameBuffer, nothing outside either.
    ast_jpeg(std::span<uint8_t> frameBuffer, std::span<const uint8_t> videoData,
             const YccStore& kernels = kernels::active().block);

    // Always returns 1. Writes no result into the header and lists no blocks: the frame
    // ends with its macroblock count (at most two for each position of its grid), or where
    // the payload ends.
    int decode(CodecHeader& header, UpdateList& updates) override;
    uint8_t* outputBuffer() override { return sink_.buffer(); }
    const uint8_t* inputBuffer() override { return videoData_.data(); }
    int codecType() override { return encoding::kAstJpeg; }
    int32_t rowStride() const override { return static_cast<int32_t>(sink_.stride()); }
    uint64_t frameBytes() const override { return sink_.frameBytes(); }
    uint64_t bytesRead() const override { return bytesRead_; }

    // One dequantisation table: 64 multipliers in natural order, the transform's factors
    // folded in.
    using Table = std::array<float, 64>;
    // The tables that a frame's first 8 bytes name: normal luma, normal chroma, refresh
    // luma, refresh chroma.
    static std::array<Table, 4> tablesOf(const uint8_t* header);

private:
    // Transforms coef_ into block b of the macroblock (its samples, or for a block of only a
    // DC its one sample) and leaves coef_ all zero for the next block.
    void transform(const float* mult, int b);
    void writeMacroblock(const FrameSink::Block& block);
    // The macroblock in one colour: every block of it had only a DC, the Y blocks the same.
    void fillMacroblock(uint8_t* dst, size_t stride);

    FrameSink sink_;
    std::span<const uint8_t> videoData_;
    std::array<Table, 4> tables_{};
    uint32_t tablesQuality_ = UINT32_MAX;  // bytes 4 to 6 of the frame they were built for

    // One frame.
    BitReader bits_;
    uint32_t columns_ = 0;
    uint32_t rows_ = 0;
    uint32_t column_ = 0;
    uint32_t row_ = 0;
    int16_t predictor_[3] = {0, 0, 0};
    alignas(16) int16_t coef_[64] = {};
    uint64_t ac_ = 0;      // the natural positions of the nonzero AC values in coef_
    unsigned dcOnly_ = 0;  // bit b: block b of the current macroblock had only a DC, dc_[b]
    uint8_t dc_[6] = {};
    // Four Y quarters (top-left, top-right, bottom-left, bottom-right), Cb, Cr.
    alignas(16) uint8_t samples_[6][64] = {};
    YccStore store_;
    uint64_t bytesRead_ = 0;
};

}  // namespace remotevideo
