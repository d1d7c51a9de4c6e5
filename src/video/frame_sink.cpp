#include "video/frame_sink.h"

namespace remotevideo {

FrameSink::Block FrameSink::openCut(uint32_t x, uint32_t y, uint32_t size) {
    if (x >= width_ || y >= height_ || buffer_ == nullptr) return {};
    const size_t columns = std::min(size, width_ - x);
    const size_t offset = size_t{y} * stride_ + size_t{x} * 4;
    const size_t rows = rowsWithin(capacity_, offset, stride_, columns * 4, std::min(size, height_ - y));
    if (rows == 0) return {};
    // Byte 0 of each pixel is the kernels' to keep: the tile starts as the frame is.
    cut_ = Cut{offset, columns * 4, rows};
    for (size_t r = 0; r < rows; ++r) std::memcpy(tile_ + r * kTileStride, buffer_ + offset + r * stride_, cut_.rowBytes);
    return {tile_, kTileStride};
}

}  // namespace remotevideo
