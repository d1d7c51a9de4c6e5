// Where a codec's pixels meet the host's frame buffer. The buffer's size is the host's
// choice and the frame's size the controller's, so nothing a codec writes goes to the
// buffer before the sink has clipped it: a block to the frame and to the rows of the
// buffer that hold it, a run of bytes to the buffer's end. The codecs say where a block
// lies; the sink says where its kernel writes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace remotevideo {

// How many of rows rows, stride bytes apart from offset and rowBytes long each, lie wholly
// within capacity bytes. The one bounds rule of the frame buffer, for writing and reading.
inline size_t rowsWithin(size_t capacity, size_t offset, size_t stride, size_t rowBytes, size_t rows) {
    if (offset > capacity || rowBytes > capacity - offset) return 0;
    if (stride == 0) return rows;
    return std::min(rows, (capacity - offset - rowBytes) / stride + 1);
}

class FrameSink {
public:
    // The largest block a codec writes: a 16 x 16 macroblock of 4-byte pixels.
    static constexpr uint32_t kMaxBlock = 16;

    explicit FrameSink(std::span<uint8_t> buffer)
        : buffer_(buffer.data()), capacity_(buffer.data() != nullptr ? buffer.size() : 0) {}

    // The frame now drawn: width x height pixels, rows stride bytes apart, at least width x 4
    // (the codec's padding included in all three).
    void setFrame(uint32_t width, uint32_t height, size_t stride) {
        width_ = width;
        height_ = height;
        stride_ = stride;
        // Rows that lie whole in the buffer: a block within them and the frame's width is
        // written in place without further questions. The division is done again only for
        // a new stride: a frame of a few bytes would spend a good part of its time on it.
        if (stride != rowsStride_) {
            rowsStride_ = stride;
            bufferRows_ = stride == 0 ? 0 : capacity_ / stride;
        }
        wholeRows_ = static_cast<uint32_t>(std::min<uint64_t>(height, bufferRows_));
    }

    size_t stride() const { return stride_; }
    // Bytes of buffer the whole frame spans, what the host's buffer must hold to show it.
    uint64_t frameBytes() const { return uint64_t{stride_} * height_; }
    // Pixels of the frame that the buffer holds: a bound on the work a frame may cost.
    uint64_t heldPixels() const { return std::min<uint64_t>(uint64_t{width_} * height_, capacity_ / 4); }
    // Pixel rows of the frame that begin inside the buffer.
    uint64_t heldRows() const {
        if (stride_ == 0) return 0;
        return std::min<uint64_t>(height_, (uint64_t{capacity_} + stride_ - 1) / stride_);
    }

    // Where a kernel writes a size x size block whose top-left pixel is (x, y): rows stride
    // bytes apart from dst, all of them. A block wholly in the frame and the buffer is
    // written in place; one that is cut goes to a tile that finish() copies back as far as
    // it lies in both, so that the kernels need not clip.
    struct Block {
        uint8_t* dst = nullptr;  // null: no pixel of the block is drawn
        size_t stride = 0;
        explicit operator bool() const { return dst != nullptr; }
    };

    Block open(uint32_t x, uint32_t y, uint32_t size) {
        // Positions come from 8-bit fields times at most 16: the sums cannot wrap.
        if (x + size <= width_ && y + size <= wholeRows_) [[likely]]
            return {buffer_ + size_t{y} * stride_ + size_t{x} * 4, stride_};
        return openCut(x, y, size);
    }

    // Ends the block that open() gave: a cut block goes from the tile into the buffer.
    void finish(const Block& block) {
        if (block.dst != tile_) return;
        for (size_t r = 0; r < cut_.rows; ++r)
            std::memcpy(buffer_ + cut_.offset + r * stride_, tile_ + r * kTileStride, cut_.rowBytes);
    }

    // The bytes of a run of length bytes from offset that lie in the buffer.
    size_t runWithin(size_t offset, size_t length) const {
        return offset >= capacity_ ? 0 : std::min(length, capacity_ - offset);
    }

    uint8_t* buffer() const { return buffer_; }

private:
    static constexpr size_t kTileStride = kMaxBlock * 4;

    // A block that reaches past the frame or the buffer's whole rows.
    Block openCut(uint32_t x, uint32_t y, uint32_t size);

    struct Cut {
        size_t offset = 0;
        size_t rowBytes = 0;
        size_t rows = 0;
    };

    uint8_t* buffer_;
    size_t capacity_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    size_t stride_ = 0;
    uint32_t wholeRows_ = 0;
    size_t rowsStride_ = 0;  // the stride bufferRows_ was counted for
    uint64_t bufferRows_ = 0;
    Cut cut_;
    alignas(64) uint8_t tile_[kTileStride * kMaxBlock] = {};
};

}  // namespace remotevideo
