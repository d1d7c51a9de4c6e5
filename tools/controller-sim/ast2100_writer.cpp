#include "ast2100_writer.h"

#include <algorithm>
#include <stdexcept>

#include "base/byte_order.h"
#include "video/ast2100_wire.h"

namespace sim {
namespace {

// The block codes, the mode values and the colour cache every frame starts with: the
// decoder's own.
using namespace remotevideo::ast2100_wire;

// A worst-case DCT macroblock (six blocks of 64 codes of at most 27 bits) fits with room.
constexpr size_t kBlockReserve = 2048;

}  // namespace

void Ast2100Writer::begin(int width, int height, Sampling sampling, uint8_t lumaSelector, uint8_t chromaSelector) {
    if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF) throw std::invalid_argument("frame size");
    sampling_ = sampling;
    int bs = blockSize(sampling);
    columns_ = (width + bs - 1) / bs;
    rows_ = (height + bs - 1) / bs;
    nextCol_ = 0;
    nextRow_ = 0;
    blocks_ = 0;
    cache_ = kDefaultColours;
    lastUse_ = {};
    bits_.start(4);
    uint16_t mode = modeValue(sampling);
    uint8_t* header = bits_.header();
    header[0] = lumaSelector;
    header[1] = chromaSelector;
    remotevideo::storeBE16(header + 2, mode);
}

void Ast2100Writer::blockCode(uint32_t code, int col, int row) {
    bits_.reserve(kBlockReserve * 8);
    if (col == nextCol_ && row == nextRow_) {
        bits_.put(code, 4);
    } else {
        if (col < 0 || row < 0 || col > 255 || row > 255) throw std::invalid_argument("block position beyond 255");
        bits_.put((code | kWithPosition) << 16 | static_cast<uint32_t>(col) << 8 | static_cast<uint32_t>(row), 20);
    }
    // The decoder's advance: along the row, then to the next row, then back to the top.
    nextCol_ = col + 1;
    nextRow_ = row;
    if (nextCol_ >= columns_) {
        nextCol_ = 0;
        if (++nextRow_ >= rows_) nextRow_ = 0;
    }
    ++blocks_;
}

void Ast2100Writer::dct(int col, int row, const CoefBlock* blocks, bool refresh) {
    blockCode(refresh ? kDctRefresh : kDct, col, row);
    if (sampling_ == Sampling::Yuv420) {
        for (int i = 0; i < 4; ++i) bits_.block(blocks[i], 0);
        bits_.block(blocks[4], 1);
        bits_.block(blocks[5], 2);
    } else {
        for (int i = 0; i < 3; ++i) bits_.block(blocks[i], i);
    }
}

uint8_t Ast2100Writer::freeSlot(uint8_t taken) const {
    // The least recently used slot that this block does not need.
    uint8_t best = 0xFF;
    for (uint8_t s = 0; s < 4; ++s) {
        if (taken & (1u << s)) continue;
        if (best == 0xFF || lastUse_[s] < lastUse_[best]) best = s;
    }
    return best;
}

void Ast2100Writer::vq(int col, int row, std::span<const YccColour> colours, const uint8_t* indices) {
    size_t n = colours.size();
    if (n != 1 && n != 2 && n != 4) throw std::invalid_argument("VQ blocks have 1, 2 or 4 colours");
    blockCode(n == 1 ? kVqOne : (n == 2 ? kVqTwo : kVqFour), col, row);
    std::array<YccColour, 4> colour{};
    for (size_t i = 0; i < n; ++i) colour[i] = colours[i] & 0xFFFFFF;

    // Colours already cached keep their slots, so that new ones must not evict them.
    std::array<uint8_t, 4> slot{0xFF, 0xFF, 0xFF, 0xFF};
    std::array<bool, 4> fresh{};
    uint8_t taken = 0;
    for (size_t i = 0; i < n; ++i) {
        for (uint8_t s = 0; s < 4; ++s) {
            if (cache_[s] == colour[i]) {
                slot[i] = s;
                taken = static_cast<uint8_t>(taken | 1u << s);
                break;
            }
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (slot[i] != 0xFF) continue;
        for (size_t j = 0; j < i; ++j) {
            if (colour[j] == colour[i]) slot[i] = slot[j];
        }
        if (slot[i] != 0xFF) continue;
        slot[i] = freeSlot(taken);
        taken = static_cast<uint8_t>(taken | 1u << slot[i]);
        fresh[i] = true;
    }
    for (size_t i = 0; i < n; ++i) {
        lastUse_[slot[i]] = static_cast<uint32_t>(blocks_);
        if (fresh[i]) {
            cache_[slot[i]] = colour[i];
            bits_.put(1u << 26 | static_cast<uint32_t>(slot[i]) << 24 | colour[i], 27);
        } else {
            bits_.put(slot[i], 3);
        }
    }
    if (n == 1) return;
    int bits = n == 2 ? 1 : 2;
    for (int i = 0; i < 64; i += 16) {
        uint32_t word = 0;
        for (int j = 0; j < 16; ++j) word = word << bits | (indices[i + j] & static_cast<uint32_t>(n - 1));
        bits_.put(word, 16 * bits);
    }
}

const std::vector<uint8_t>& Ast2100Writer::end() {
    bits_.reserve(128);
    const size_t endBit = bits_.bitCount();
    bits_.put(kFrameEnd, 4);
    // The reader holds the 64 bits from the end code on, so those words must exist.
    while (bits_.bitCount() < endBit + 64)
        bits_.put(0, static_cast<int>(std::min<size_t>(32, endBit + 64 - bits_.bitCount())));
    return bits_.finish();
}

}  // namespace sim
