// The wire constants of encoding 87, shared by its decoder (ast2100.cpp) and the simulator's
// encoder, so the two cannot drift apart.
#pragma once

#include <array>
#include <cstdint>

namespace remotevideo::ast2100_wire {

// Block codes: the top four bits of the window.
inline constexpr uint32_t kDct = 0;
inline constexpr uint32_t kDctRefresh = 4;  // a DCT block on the refresh tables
inline constexpr uint32_t kVqOne = 5;       // colour-cache blocks of one, two and four colours
inline constexpr uint32_t kVqTwo = 6;
inline constexpr uint32_t kVqFour = 7;
inline constexpr uint32_t kFrameEnd = 9;
// This bit adds a block position (a column and a row byte) to codes 0 and 4 to 7.
inline constexpr uint32_t kWithPosition = 8;

// The sub-sampling mode values of the frame header: 4:2:0 (as the wire calls it, 422) and 4:4:4.
inline constexpr uint16_t kMode420 = 422;
inline constexpr uint16_t kMode444 = 444;

// The colour cache at the start of every frame: Y, Cb, Cr in bytes 2, 1 and 0.
inline constexpr std::array<uint32_t, 4> kDefaultColours = {0x008080, 0xFF8080, 0x808080, 0xC08080};

}  // namespace remotevideo::ast2100_wire
