// The decoder interface that the screen drives: one decoder per session, made at the
// first framebuffer update, writing pixels straight into the host's frame buffer and
// listing the blocks it changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace remotevideo {

struct VideoKernels;

// The rectangle header of the current update. The screen fills x, y, width, height,
// encoding and dataLength before each decode; the decoder writes level and mode.
struct VideoHeader {
    uint16_t x = 0;
    uint16_t y = 0;
    // The size without the sign that the wire's 16-bit fields may carry: up to 32768,
    // which a signed 16-bit field cannot hold.
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t encoding = 0;
    uint32_t level = 0;  // luma quality selector of the last AST2100 frame
    uint32_t mode = 0;   // sub-sampling mode value of the last AST2100 frame (422 or 444)
    // Payload bytes now in the video data buffer; the codecs read nothing beyond them.
    uint32_t dataLength = 0;
};

// The header a front hands to its codec. The codec writes mode, lumaLevel and chromaLevel.
struct CodecHeader {
    uint32_t encoding = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t mode = 0;
    uint32_t lumaLevel = 0;
    uint32_t chromaLevel = 0;
    uint32_t dataLength = 0;
};

// One changed block: block column and row, and the block's width and height in pixels.
// x = y = -1 marks the whole frame.
struct UpdateRect {
    int16_t x;
    int16_t y;
    int16_t w;
    int16_t h;
    bool operator==(const UpdateRect&) const = default;
};

// The changed blocks of one frame: more than the 16 x 16 blocks of a 1920 x 1200 screen
// (9000), fewer than its 8 x 8 blocks (36000). A frame with more goes as one whole-frame entry.
#ifdef REMOTEVIDEO_UPDATE_LIST_CAPACITY
// A build that must reach the limit (the fuzzers) lowers it.
constexpr int kUpdateListCapacity = REMOTEVIDEO_UPDATE_LIST_CAPACITY;
#else
constexpr int kUpdateListCapacity = 32768;
#endif

// Filled by decode: the screen sets count to 0, decoders add their blocks.
struct UpdateList {
    int32_t count;
    UpdateRect rects[kUpdateListCapacity];

    // Lists one changed block of w x h pixels. A frame with more blocks than the list holds
    // goes as one whole-frame entry, which then stands for every later block of the frame.
    void add(UpdateRect block) {
        if (count >= 0 && count < kUpdateListCapacity) {
            if (count == 1 && isWholeFrame(rects[0])) return;
            rects[count++] = block;
            return;
        }
        setWholeFrame(block.w, block.h);
    }
    void setWholeFrame(int16_t w, int16_t h) {
        rects[0] = UpdateRect{kWholeFrame, kWholeFrame, w, h};
        count = 1;
    }

    static constexpr int16_t kWholeFrame = -1;
    static bool isWholeFrame(const UpdateRect& r) { return r.x == kWholeFrame && r.y == kWholeFrame; }
};

// What drawCursor composes: width x height cursor values of 16 bits (low byte first, as
// received), a background and an output of 4-byte frame-buffer pixels, all in raster order.
struct CursorRequest {
    uint32_t x = 0;
    uint32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t kind = 0;
    std::span<const uint8_t> pixels;
    std::span<const uint8_t> background;
    std::span<uint8_t> output;
};

// The screen's one decoder of a session. The screen never calls two members at once (its
// decode and cursor locks); the buffers handed to the factory outlive the decoder.
class RMDecoder {
public:
    virtual ~RMDecoder() = default;
    // Decodes the update that videoHeader() describes, whose dataLength payload bytes are at
    // the start of the video buffer, into the frame buffer, and adds the blocks it changed to
    // updates (whose count the screen has set). May assume nothing of the payload; must not
    // read past dataLength nor past the video buffer, nor write past the frame buffer. False
    // when the frame is damaged.
    virtual bool decode(UpdateList& updates);
    // Composes the cursor of request into request.output. May assume nothing of the three
    // buffers' sizes: one too small for width x height pixels leaves the output as it is.
    // Must not touch the frame buffer. False when this decoder composes no cursors.
    virtual bool drawCursor(const CursorRequest& request);
    // The frame buffer the decoder writes, as handed to the factory; nullptr if it has none.
    virtual uint8_t* frameBuffer();
    // The header the screen fills before each decode; the decoder writes only level and mode.
    virtual VideoHeader& videoHeader() = 0;
    // Bytes per frame-buffer row of the last frame written; 0 before any.
    virtual int32_t rowStride() const;
    // Bytes of frame buffer that the last frame's size spans at that stride, the codec's
    // padding included: what the host's buffer must hold to show it whole. 0 before any.
    virtual uint64_t frameBytes() const;
    // Bytes of the last update's payload that its decoding read: a frame ends where its end
    // code, its count or a budget ends it, or where damage does, which may be well before
    // its payload does. What a frame costs is measured against this. 0 before any.
    virtual uint64_t bytesRead() const;
};

// Makes the session's decoder for the first update's encoding (video/encodings.h), or
// returns nullptr for an encoding that has none. videoData is the screen's buffer of
// compressed data, frameBuffer the host's frame buffer: no codec reads or writes outside them.
std::unique_ptr<RMDecoder> createDecoder(const VideoHeader& header, std::span<const uint8_t> videoData,
                                         std::span<uint8_t> frameBuffer);
// The same on the given kernels (video/kernels.h) instead of the active ones.
std::unique_ptr<RMDecoder> createDecoder(const VideoHeader& header, std::span<const uint8_t> videoData,
                                         std::span<uint8_t> frameBuffer, const VideoKernels& kernels);

}  // namespace remotevideo
