// Codec of encoding 87. Each payload is one frame: quality selectors, the sub-sampling
// mode, and a bitstream of block codes. A code ends the frame or draws one DCT or
// vector-quantised block; blocks that a frame does not mention keep their pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "video/ast_blocks.h"
#include "video/ast_decode.h"
#include "video/encodings.h"
#include "video/bit_reader.h"
#include "video/frame_sink.h"

namespace remotevideo {

class ast2100 : public ASTDecode {
public:
    // Reads the payloads from videoData (each dataLength bytes at its start, as far as it
    // holds them) and draws into frameBuffer, nothing outside either.
    ast2100(std::span<uint8_t> frameBuffer, std::span<const uint8_t> videoData,
            const YccStore& kernels = kernels::active().block);

    // Returns 1 when the frame-end code was read, 0 when the frame ended otherwise: the
    // block budget ran out (what the blocks paint, counted in 8x8 blocks, may reach the
    // frame's count of them as far as the frame buffer holds the frame, at least 4096), the
    // payload ended first or a code was damaged.
    int decode(CodecHeader& header, UpdateList& updates) override;
    uint8_t* outputBuffer() override { return sink_.buffer(); }
    // The first bitstream word of the current payload; the buffer's start before any frame.
    const uint8_t* inputBuffer() override { return videoData_.data() + (started_ ? 4 : 0); }
    int codecType() override { return encoding::kAst2100; }
    int32_t rowStride() const override { return static_cast<int32_t>(sink_.stride()); }
    uint64_t frameBytes() const override { return sink_.frameBytes(); }
    uint64_t bytesRead() const override { return bytesRead_; }

private:
    // Reads a colour-cache block and paints it into block, when there is one; false when
    // its bits reach beyond the payload (nothing is painted then).
    bool decodeVq(int colours, const FrameSink::Block& block);
    void advance();
    // The frame's codes as far as decodeFrame read them.
    int decodeFrame(UpdateList& updates, uint64_t budget);

    FrameSink sink_;
    std::span<const uint8_t> videoData_;

    // Kept from frame to frame.
    bool subsampled_ = false;
    QuantSet quant_{};
    uint32_t quantBuiltFor_;
    uint32_t tablesLuma_ = 0;  // the selectors quant_ was built from
    uint32_t tablesChroma_ = 0;
    bool started_ = false;
    AstBlockDecoder blocks_;

    // One frame.
    BitReader bits_;
    uint32_t blockSize_ = 8;
    uint32_t columns_ = 0;
    uint32_t rows_ = 0;
    uint32_t column_ = 0;
    uint32_t row_ = 0;
    uint32_t cachePixels_[4] = {};  // the colour cache, its colours converted into pixels
    uint8_t indexMap_[4] = {};
    uint32_t defaultPixels_[4] = {};
    uint64_t bytesRead_ = 0;
};

}  // namespace remotevideo
