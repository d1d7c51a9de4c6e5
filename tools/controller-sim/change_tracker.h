// The pixels a simulated viewer holds: the last source pixels sent, so that an encoder
// can send only the blocks that changed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ast_bitstream.h"

namespace sim {

class ChangeTracker {
public:
    // False when the picture has another size than the one held (or none is held yet).
    bool holds(const PictureView& pic) const { return pic.width == width_ && pic.height == height_; }

    // Starts over at the picture's size with nothing held.
    void resize(const PictureView& pic) {
        width_ = pic.width;
        height_ = pic.height;
        held_.assign(static_cast<size_t>(pic.width) * pic.height, kNothing);
    }

    void clear() {
        held_.clear();
        width_ = height_ = -1;
    }

    // Whether any pixel of the n x n block from (x0, y0), inside the picture, differs.
    bool changed(const PictureView& pic, int x0, int y0, int n) const {
        const int x1 = std::min(x0 + n, width_), y1 = std::min(y0 + n, height_);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (held_[static_cast<size_t>(y) * width_ + x] != rgb(pic, x, y)) return true;
        return false;
    }

    void keep(const PictureView& pic, int x0, int y0, int n) {
        const int x1 = std::min(x0 + n, width_), y1 = std::min(y0 + n, height_);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) held_[static_cast<size_t>(y) * width_ + x] = rgb(pic, x, y);
    }

    // 0xRRGGBB of the pixel at (x, y).
    static uint32_t rgb(const PictureView& pic, int x, int y) {
        const uint8_t* p = pic.pixels + static_cast<size_t>(y) * pic.stride + static_cast<size_t>(x) * 4;
        return uint32_t{p[3]} << 16 | uint32_t{p[2]} << 8 | p[1];
    }

private:
    static constexpr uint32_t kNothing = 0xFF000000;  // no pixel has it
    std::vector<uint32_t> held_;
    int width_ = -1;
    int height_ = -1;
};

}  // namespace sim
