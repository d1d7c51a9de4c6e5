// libjpeg-turbo as the reference for the block coding: baseline JPEG files made with given
// quantisation tables and sampling, their quantised coefficients, and libjpeg's own decode.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace jpeg_reference {

struct Tables {
    std::array<unsigned int, 64> luma;    // natural order
    std::array<unsigned int, 64> chroma;  // natural order
};

// Our decoder's quantisation tables for these quality selectors.
Tables tablesFor(uint32_t lumaSelector, uint32_t chromaSelector);

// Compresses 4-byte pixels laid out like the frame buffer (unused, blue, green, red) with
// the standard Huffman tables, at 4:4:4 or 4:2:0.
std::vector<uint8_t> compressXbgr(const uint8_t* pixels, int width, int height, bool yuv420, const Tables& tables);

// The quantised coefficients of each component, block rows top to bottom, natural order.
struct Coefficients {
    struct Component {
        int blocksWide = 0;
        int blocksHigh = 0;
        std::vector<std::array<int16_t, 64>> blocks;
        const std::array<int16_t, 64>& at(int bx, int by) const { return blocks[static_cast<size_t>(by) * blocksWide + bx]; }
    };
    std::array<Component, 3> components;
};
Coefficients readCoefficients(const std::vector<uint8_t>& jpeg);

// The fast integer inverse DCT and plain sample replication, as our decoder does them.
std::vector<uint8_t> decodeYcc(const std::vector<uint8_t>& jpeg);  // 3 bytes per pixel

// A reusable decompressor to 4-byte pixels in the frame buffer's order, for timing.
class XbgrDecoder {
public:
    XbgrDecoder();
    ~XbgrDecoder();
    XbgrDecoder(const XbgrDecoder&) = delete;
    XbgrDecoder& operator=(const XbgrDecoder&) = delete;
    // Decodes into out, rows `stride` bytes apart.
    void decode(const std::vector<uint8_t>& jpeg, uint8_t* out, size_t stride);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace jpeg_reference
