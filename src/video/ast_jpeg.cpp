#include "video/ast_jpeg.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "video/ast_blocks.h"
#include "video/ast_tables.h"
#include "video/colour_tables.h"

namespace remotevideo {
namespace {

constexpr size_t kHeaderBytes = 8;
constexpr uint32_t kMacroblock = 16;
// A frame decodes at most this many macroblocks for each position of its grid (as far as
// the frame buffer holds the grid): a stream that names some positions more than once, or
// every one twice, still fits; a count beyond it would only paint the same frame again and
// again.
constexpr uint32_t kMacroblocksPerPosition = 2;

// Macroblock codes: the top two bits of the window.
constexpr uint32_t kPositioned = 2;  // a column and a row of 7 bits follow
constexpr uint32_t kNormal = 1;      // the normal tables; without it, the refresh tables

// q = base x 16 / scale within 1..255, folded with the transform's scale factors.
void buildTable(ast_jpeg::Table& table, const std::array<uint16_t, 64>& base, uint32_t scale) {
    for (int i = 0; i < 64; ++i) {
        uint32_t q = base[i] * 16u / scale;
        q = q < 1 ? 1 : (q > 255 ? 255 : q);
        table[i] = (ast::kAanScale[i / 8] * ast::kAanScale[i % 8]) * static_cast<float>(q);
    }
}

// The sums are formed in 16 bits, then clamped.
inline uint8_t clampSum(int32_t sum) { return colour::kRangeLimit(static_cast<int16_t>(sum)); }

}  // namespace

std::array<ast_jpeg::Table, 4> ast_jpeg::tablesOf(const uint8_t* p) {
    const bool chromaUsesLuma = (p[4] & 0x80) != 0;
    const uint32_t refreshScale = (p[4] & 0x1F) != 0 ? p[4] & 0x1F : 16;
    const uint32_t refreshSelector = p[5] >> 5;
    const uint32_t normalScale = (p[5] & 0x1F) != 0 ? p[5] & 0x1F : 16;
    const uint32_t normalSelector = p[6] & 0x07;
    std::array<Table, 4> tables;
    buildTable(tables[0], ast::quantTable(normalSelector, false), normalScale);
    buildTable(tables[1], ast::quantTable(normalSelector, !chromaUsesLuma), normalScale);
    buildTable(tables[2], ast::quantTable(refreshSelector, false), refreshScale);
    buildTable(tables[3], ast::quantTable(refreshSelector, !chromaUsesLuma), refreshScale);
    return tables;
}

ast_jpeg::ast_jpeg(std::span<uint8_t> frameBuffer, std::span<const uint8_t> videoData, const YccStore& kernels)
    : sink_(frameBuffer), videoData_(videoData), store_(kernels) {}

int ast_jpeg::decode(CodecHeader& header, UpdateList&) {
    columns_ = (uint32_t{header.width} + kMacroblock - 1) / kMacroblock;
    rows_ = (uint32_t{header.height} + kMacroblock - 1) / kMacroblock;
    sink_.setFrame(columns_ * kMacroblock, rows_ * kMacroblock, size_t{columns_} * kMacroblock * 4);
    const std::span<const uint8_t> payload = videoData_.first(std::min<size_t>(header.dataLength, videoData_.size()));
    bytesRead_ = payload.size();
    if (payload.size() < kHeaderBytes) return 1;

    const uint8_t* p = payload.data();
    // The grid's rows that begin inside the frame buffer: no macroblock below them is drawn.
    const uint64_t held = (sink_.heldRows() + kMacroblock - 1) / kMacroblock;
    const uint64_t bound = uint64_t{columns_} * held * kMacroblocksPerPosition;
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(loadBE32(p) & 0xFFFFFF, bound));
    const HuffmanSet& k = huffmanSet();  // built at their first use in the process
    // The tables follow bytes 4 to 6, which a controller seldom changes: built again only
    // when they do, so that a frame of a few macroblocks does not pay for 256 divisions.
    const uint32_t quality = uint32_t{p[4]} | uint32_t{p[5]} << 8 | uint32_t{p[6] & 0x07u} << 16;
    if (quality != tablesQuality_) {
        tables_ = tablesOf(p);
        tablesQuality_ = quality;
    }

    bits_.start(payload.subspan(kHeaderBytes));
    column_ = row_ = 0;
    predictor_[0] = predictor_[1] = predictor_[2] = 0;

    for (uint32_t done = 0; done < count; ++done) {
        const uint32_t window = bits_.window();
        const uint32_t code = window >> 30;
        if (code & kPositioned) {
            column_ = (window >> 23) & 0x7F;
            row_ = (window >> 16) & 0x7F;
            bits_.consume(16);
        } else {
            bits_.consume(2);
        }
        const Table* pair = (code & kNormal) ? &tables_[0] : &tables_[2];
        // A position from a code may lie outside the grid: the sink draws nothing of it, and
        // such a macroblock costs only its bits.
        const FrameSink::Block block = sink_.open(column_ * kMacroblock, row_ * kMacroblock, kMacroblock);
        dcOnly_ = 0;
        // Y0 to Y3, Cb, Cr; damaged codes are skipped as they come.
        for (int b = 0; b < 6; ++b) {
            const int set = b < 4 ? 0 : 1;
            bool invalid = false;
            ac_ = decodeCoefficients<BlockRules::kAstJpeg>(bits_, k.dc[set], k.ac[set], predictor_[b < 4 ? 0 : b - 3], coef_,
                                                           invalid);
            if (block) {
                transform(pair[set].data(), b);
            } else if (ac_ != 0) {
                clearCoefficients(coef_);
            } else {
                coef_[0] = 0;
            }
        }
        // A macroblock that needed bits beyond the payload is not drawn, and ends the frame.
        if (bits_.position() > bits_.lengthBits()) break;
        if (block) writeMacroblock(block);

        // A position outside the grid (from a code) comes back to its start.
        if (++column_ >= columns_) {
            column_ = 0;
            if (++row_ >= rows_) row_ = 0;
        }
    }
    bytesRead_ = std::min<uint64_t>(payload.size(), kHeaderBytes + (bits_.position() + 31) / 32 * 4);
    return 1;
}

void ast_jpeg::transform(const float* mult, int b) {
    if (ac_ != 0) {
        if (!inverseTransformLine(coef_, mult, samples_[b], ac_)) store_.transformFloat(coef_, mult, samples_[b]);
        clearCoefficients(coef_);
        return;
    }
    // DC only: the block is that sample throughout, written out only when the macroblock
    // is not one colour.
    dc_[b] = dcOnlySample(static_cast<int32_t>(static_cast<float>(coef_[0]) * mult[0]));
    dcOnly_ |= 1u << b;
    coef_[0] = 0;
}

void ast_jpeg::writeMacroblock(const FrameSink::Block& block) {
    bool flat = dcOnly_ == 0x3F;
    for (int q = 1; q < 4 && flat; ++q) flat = dc_[q] == dc_[0];
    if (flat) {
        fillMacroblock(block.dst, block.stride);
    } else {
        for (int b = 0; b < 6; ++b)
            if (dcOnly_ & (1u << b)) std::memset(samples_[b], dc_[b], 64);
        const uint8_t* const luma[4] = {samples_[0], samples_[1], samples_[2], samples_[3]};
        store_.store420Full(luma, samples_[4], samples_[5], block.dst, block.stride, static_cast<int>(kMacroblock));
    }
    sink_.finish(block);
}

void ast_jpeg::fillMacroblock(uint8_t* dst, size_t stride) {
    const colour::Tables& t = colour::kTables;
    const int32_t y = dc_[0];
    const uint8_t cbv = dc_[4];
    const uint8_t crv = dc_[5];
    const uint8_t blue = clampSum(y + t.cbB[cbv]);
    const uint8_t green = clampSum(y + ((t.crGw[crv] + t.cbGw[cbv]) >> colour::kFractionBits));
    const uint8_t red = clampSum(y + t.crR[crv]);
    uint8_t px[4] = {};
    storePixel(px, blue, green, red);
    for (size_t r = 0; r < kMacroblock; ++r, dst += stride) fillRow<kMacroblock>(dst, px);
}

}  // namespace remotevideo
