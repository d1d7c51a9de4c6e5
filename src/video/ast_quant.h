// The dequantisation multipliers of encoding 87's four tables.
#pragma once

#include <array>
#include <cstdint>

namespace remotevideo {

// Four tables of 64 dequantisation multipliers (natural order): luma and chroma for
// ordinary DCT blocks, then luma and chroma for refresh blocks.
struct QuantSet {
    std::array<int32_t, 64> table[4];
};

void buildQuantSet(QuantSet& set, uint32_t lumaSelector, uint32_t chromaSelector);

}  // namespace remotevideo
