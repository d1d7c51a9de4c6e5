// Decoder of encoding 89: uncompressed pixels at 8 or 16 bits, either a whole frame or a
// list of 16x16 blocks at block positions. A 1x1 rectangle is the controller's way of
// saying that another viewer holds the console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "video/decoder.h"
#include "video/frame_sink.h"
#include "video/hermon_convert.h"
#include "video/kernels.h"

namespace remotevideo {

class HermonVideoDecoder : public RMDecoder {
public:
    // At most this much of a full frame is drawn: 1310720 pixels, what a work buffer of
    // 5 MiB holds (1280 x 1024 at 4 bytes a pixel); a larger frame is clipped, not refused,
    // so the stream goes on. The pixels go straight into the frame buffer; no such buffer exists.
    static constexpr size_t kWorkBufferSize = 5 * 1024 * 1024;

    HermonVideoDecoder(const VideoHeader& header, std::span<const uint8_t> videoData, std::span<uint8_t> frameBuffer,
                       const HermonKernels& kernels = kernels::active().hermon);

    // Throws ErrMsg (multi-session) for a 1x1 rectangle, before the payload is read.
    bool decode(UpdateList& updates) override;
    bool drawCursor(const CursorRequest&) override { return true; }
    uint8_t* frameBuffer() override { return sink_.buffer(); }
    VideoHeader& videoHeader() override { return header_; }
    int32_t rowStride() const override { return static_cast<int32_t>(sink_.stride()); }
    uint64_t frameBytes() const override { return sink_.frameBytes(); }
    uint64_t bytesRead() const override { return bytesRead_; }

private:
    bool decodeFullFrame(std::span<const uint8_t> pixels, bool eightBit, UpdateList& updates);
    // Lists the blocks that the first drawn pixels of a full frame of framePixels reached:
    // the whole frame as one entry when it was drawn whole.
    void listDrawnPixels(uint64_t drawn, uint64_t framePixels, UpdateList& updates) const;
    void decodeBlocks(std::span<const uint8_t> blocks, bool eightBit, uint32_t count, UpdateList& updates);

    VideoHeader header_;
    HermonKernels kernels_;
    std::span<const uint8_t> videoData_;
    FrameSink sink_;
    uint32_t dataBytes_ = 0;
    uint64_t outputBytes_ = 0;
    uint64_t bytesRead_ = 0;
};

}  // namespace remotevideo
