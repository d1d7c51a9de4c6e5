// PNG files as frame-buffer pictures (4-byte pixels: byte 1 blue, 2 green, 3 red).
#pragma once

#include <string>
#include <vector>

namespace sim {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width x height x 4 bytes, rows top to bottom
};

// False (and the picture untouched) when the file cannot be read as a PNG.
bool loadPng(const std::string& path, Picture& out);
bool savePng(const std::string& path, const Picture& picture);

}  // namespace sim
