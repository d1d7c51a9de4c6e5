#include "ast2100_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "video/ast_tables.h"

namespace sim {
namespace {

namespace tables = remotevideo::ast;

// Block codes; the positioned form of each is code | 8, followed by column and row.
constexpr uint32_t kCodeDct = 0;
constexpr uint32_t kCodeRefresh = 4;
constexpr uint32_t kCodeVq1 = 5;
constexpr uint32_t kCodeEnd = 9;
constexpr uint32_t kPositioned = 8;

// The decoder starts every frame with these in its colour cache.
constexpr std::array<YccColour, 4> kDefaultCache = {0x008080, 0xFF8080, 0x808080, 0xC08080};

// A worst-case DCT macroblock (six blocks of 64 codes of at most 27 bits) fits with room.
constexpr size_t kBlockReserve = 2048;

// Magnitude category and extra bits of a coefficient value (T.81 F.1.2.1).
inline int category(int v) { return std::bit_width(static_cast<unsigned>(v < 0 ? -v : v)); }
inline uint32_t extraBits(int v, int s) {
    return static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << s) - 1);
}

}  // namespace

void Ast2100Writer::buildCodes(const remotevideo::ast::HuffmanTable& table, HuffCode* codes, size_t count) {
    // Canonical codes: within each length consecutive, each length doubling the last (T.81 C.2).
    uint32_t code = 0;
    size_t k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < table.bits[len - 1] && static_cast<int>(k) < table.valueCount; ++i, ++k, ++code) {
            uint8_t v = table.values[k];
            if (v < count) codes[v] = HuffCode{static_cast<uint16_t>(code), static_cast<uint8_t>(len)};
        }
        code <<= 1;
    }
}

Ast2100Writer::Ast2100Writer() {
    for (int set = 0; set < 2; ++set) {
        buildCodes(tables::dcHuffman(set), huff_[set].dc.data(), huff_[set].dc.size());
        buildCodes(tables::acHuffman(set), huff_[set].ac.data(), huff_[set].ac.size());
    }
}

void Ast2100Writer::begin(int width, int height, Sampling sampling, uint8_t lumaSelector, uint8_t chromaSelector) {
    if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF) throw std::invalid_argument("frame size");
    sampling_ = sampling;
    int bs = blockSize(sampling);
    columns_ = (width + bs - 1) / bs;
    rows_ = (height + bs - 1) / bs;
    nextCol_ = 0;
    nextRow_ = 0;
    blocks_ = 0;
    predictors_ = {};
    cache_ = kDefaultCache;
    lastUse_ = {};
    acc_ = 0;
    accBits_ = 0;
    out_.resize(std::max<size_t>(out_.capacity(), 4096));
    uint16_t mode = modeValue(sampling);
    out_[0] = lumaSelector;
    out_[1] = chromaSelector;
    out_[2] = static_cast<uint8_t>(mode >> 8);
    out_[3] = static_cast<uint8_t>(mode);
    used_ = 4;
}

inline void Ast2100Writer::put(uint32_t bits, int n) {
    // The stream runs from the top bit of word 0 down; each word is stored low byte first.
    acc_ = (acc_ << n) | bits;
    accBits_ += n;
    if (accBits_ >= 32) {
        accBits_ -= 32;
        auto word = static_cast<uint32_t>(acc_ >> accBits_);
        uint8_t* p = out_.data() + used_;
        p[0] = static_cast<uint8_t>(word);
        p[1] = static_cast<uint8_t>(word >> 8);
        p[2] = static_cast<uint8_t>(word >> 16);
        p[3] = static_cast<uint8_t>(word >> 24);
        used_ += 4;
    }
}

void Ast2100Writer::blockCode(uint32_t code, int col, int row) {
    if (used_ + kBlockReserve > out_.size()) out_.resize(out_.size() * 2 + kBlockReserve);
    if (col == nextCol_ && row == nextRow_) {
        put(code, 4);
    } else {
        if (col < 0 || row < 0 || col > 255 || row > 255) throw std::invalid_argument("block position beyond 255");
        put((code | kPositioned) << 16 | static_cast<uint32_t>(col) << 8 | static_cast<uint32_t>(row), 20);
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

void Ast2100Writer::coefficients(const CoefBlock& block, int16_t& predictor, const HuffSet& set) {
    int diff = block[0] - predictor;
    predictor = block[0];
    int s = category(diff);
    if (s > 11) throw std::invalid_argument("DC difference out of range");
    const HuffCode& dc = set.dc[s];
    put(static_cast<uint32_t>(dc.code) << s | extraBits(diff, s), dc.size + s);

    int run = 0;
    for (int k = 1; k < 64; ++k) {
        int v = block[tables::kZigzagToNatural[k]];
        if (v == 0) {
            ++run;
            continue;
        }
        for (; run > 15; run -= 16) put(set.ac[0xF0].code, set.ac[0xF0].size);
        s = category(v);
        if (s > 10) throw std::invalid_argument("AC coefficient out of range");
        const HuffCode& ac = set.ac[static_cast<size_t>(run << 4 | s)];
        put(static_cast<uint32_t>(ac.code) << s | extraBits(v, s), ac.size + s);
        run = 0;
    }
    if (run > 0) put(set.ac[0x00].code, set.ac[0x00].size);
}

void Ast2100Writer::dct(int col, int row, const CoefBlock* blocks, bool refresh) {
    blockCode(refresh ? kCodeRefresh : kCodeDct, col, row);
    if (sampling_ == Sampling::Yuv420) {
        for (int i = 0; i < 4; ++i) coefficients(blocks[i], predictors_[0], huff_[0]);
        coefficients(blocks[4], predictors_[1], huff_[1]);
        coefficients(blocks[5], predictors_[2], huff_[1]);
    } else {
        coefficients(blocks[0], predictors_[0], huff_[0]);
        coefficients(blocks[1], predictors_[1], huff_[1]);
        coefficients(blocks[2], predictors_[2], huff_[1]);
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
    blockCode(kCodeVq1 + static_cast<uint32_t>(n / 2), col, row);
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
            put(1u << 26 | static_cast<uint32_t>(slot[i]) << 24 | colour[i], 27);
        } else {
            put(slot[i], 3);
        }
    }
    if (n == 1) return;
    int bits = n == 2 ? 1 : 2;
    for (int i = 0; i < 64; i += 16) {
        uint32_t word = 0;
        for (int j = 0; j < 16; ++j) word = word << bits | (indices[i + j] & static_cast<uint32_t>(n - 1));
        put(word, 16 * bits);
    }
}

const std::vector<uint8_t>& Ast2100Writer::end() {
    if (used_ + 16 > out_.size()) out_.resize(used_ + 16);
    size_t endBit = (used_ - 4) * 8 + static_cast<size_t>(accBits_);
    put(kCodeEnd, 4);
    if (accBits_ > 0) put(0, 32 - accBits_);
    // The reader holds the 64 bits from the end code on, so those words must exist.
    while ((used_ - 4) * 8 < endBit + 64) put(0, 32);
    out_.resize(used_);
    return out_;
}

}  // namespace sim
