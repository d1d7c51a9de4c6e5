// Frame-buffer pixel writes of the block decoders: one pixel, or a row of one colour.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace remotevideo {

// Writes bytes 1 to 3 of a frame-buffer pixel with one load and one store; byte 0 keeps
// its value.
inline void storePixel(uint8_t* px, uint8_t blue, uint8_t green, uint8_t red) {
    uint32_t v;
    std::memcpy(&v, px, 4);
    constexpr bool little = std::endian::native == std::endian::little;
    const uint32_t keep = little ? 0x000000FFu : 0xFF000000u;
    const uint32_t bgr = little ? (uint32_t{blue} << 8 | uint32_t{green} << 16 | uint32_t{red} << 24)
                                : (uint32_t{blue} << 16 | uint32_t{green} << 8 | uint32_t{red});
    v = (v & keep) | bgr;
    std::memcpy(px, &v, 4);
}

// Gives kCount pixels at row the colour of bytes 1 to 3 of px; byte 0 of each keeps its
// value. A whole row at once, so that the compiler can do it in vector registers.
template <int kCount>
inline void fillRow(uint8_t* row, const uint8_t* px) {
    constexpr uint32_t keep = std::endian::native == std::endian::little ? 0x000000FFu : 0xFF000000u;
    uint32_t colour;
    std::memcpy(&colour, px, 4);
    colour &= ~keep;
    // In place, four pixels at a time: a copy of the row on the stack, or a loop of single
    // pixels, costs the compiler loads and stores of every pixel more.
    static_assert(kCount % 4 == 0);
    using Quad = uint32_t __attribute__((vector_size(16)));
    const Quad keepQ = {keep, keep, keep, keep};
    const Quad colourQ = {colour, colour, colour, colour};
#pragma GCC unroll 4
    for (int i = 0; i < kCount; i += 4) {
        Quad v;
        std::memcpy(&v, row + 4 * i, sizeof v);
        v = (v & keepQ) | colourQ;
        std::memcpy(row + 4 * i, &v, sizeof v);
    }
}

}  // namespace remotevideo
