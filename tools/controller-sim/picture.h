// Pictures in the frame buffer's pixel layout, for the simulator's video and its tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ast2100_encoder.h"

namespace sim {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width x height pixels of 4 bytes: unused, blue, green, red

    Picture() = default;
    Picture(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4) {}
    PictureView view() const { return {pixels.data(), width, height, static_cast<size_t>(width) * 4}; }
    uint8_t* at(int x, int y) { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
    const uint8_t* at(int x, int y) const { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

// Reads a PNG file; an empty picture when it cannot be read.
Picture loadPng(const std::string& path);

// Writes the picture as an 8-bit RGB PNG; false when the file cannot be written.
bool savePng(const std::string& path, const Picture& picture);

// The w x h area of a picture from (x, y); empty when the area is not inside the picture.
Picture crop(const Picture& picture, int x, int y, int w, int h);

}  // namespace sim
