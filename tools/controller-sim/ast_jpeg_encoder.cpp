/*
 * Compresses pictures into 4:2:0 macroblock payloads, whole or limited to the macroblocks whose
 * source pixels changed. The encoder checks its arguments, builds the quantiser tables for the
 * call and walks the grid row by row; each chosen macroblock is converted, transformed, quantised
 * and handed to the writer. The writer tracks where the decoder goes next and spends a position
 * only on a jump. Its calls run begin(), macroblocks, end(), which fills the header last because
 * the count is known only then.
 */
#include "ast_jpeg_encoder.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "base/byte_order.h"
#include "video/ast_tables.h"

namespace sim {
namespace {

constexpr size_t kHeaderBytes = 8;
constexpr int kMaxPosition = 127;
// The worst macroblock: six blocks of 64 codes of at most 27 bits, and its code.
constexpr size_t kMacroblockBits = 6 * 64 * 27 + 16;

// The luma term of this format is the sample itself, and the chroma terms are those of
// studio-range BT.601: so Y is full range, and Cb, Cr the blue and red differences
// divided by the decoder's factors. Level-shifted by 128 for the transform.
struct Ycc {
    float y, cb, cr;
};
// Pure blue gives y = 0.114 x 255 = 29.07 before the shift and cb = (255 - 29.07) / 2.015625 =
// 112.1, so 8-bit input stays inside the clamps.
inline Ycc toYcc(uint32_t rgb) {
    const auto r = static_cast<float>(rgb >> 16), g = static_cast<float>((rgb >> 8) & 0xFF),
               b = static_cast<float>(rgb & 0xFF);
    const float y = 0.299f * r + 0.587f * g + 0.114f * b;
    return {y - 128.0f, std::clamp((b - y) / 2.015625f, -128.0f, 127.0f),
            std::clamp((r - y) / 1.59765625f, -128.0f, 127.0f)};
}

void quantTable(float* recip, uint8_t selector, uint8_t scale, bool chroma) {
    std::array<double, 8> a{1.0};
    for (int k = 1; k < 8; ++k) a[k] = std::numbers::sqrt2 * std::cos(k * std::numbers::pi / 16);
    const std::array<uint16_t, 64> base = remotevideo::ast::quantTable(selector, chroma);
    for (int i = 0; i < 64; ++i) {
        // The division truncates: a base of 20 gives 40 at scale 8 and 20 at scale 16, while 17 at
        // scale 1 gives 272, held to 255. The lower bound keeps the reciprocal finite.
        const uint32_t q = std::clamp<uint32_t>(base[i] * 16u / scale, 1, 255);
        recip[i] = static_cast<float>(1.0 / (q * a[i / 8] * a[i % 8] * 8.0));
    }
}

// An empty picture passes even with null pixels, since it has no macroblock to read them. A scale
// of 0 must stop here because quantTable() divides by it.
void check(const PictureView& pic, const AstJpegSettings& s) {
    if (pic.width < 0 || pic.height < 0 || pic.width > 0xFFFF || pic.height > 0xFFFF ||
        (pic.width > 0 && pic.height > 0 && (pic.pixels == nullptr || pic.stride < static_cast<size_t>(pic.width) * 4)))
        throw std::invalid_argument("picture");
    if (s.selector > 7 || s.refreshSelector > 7 || s.scale < 1 || s.scale > 16 || s.refreshScale < 1 || s.refreshScale > 16)
        throw std::invalid_argument("quality");
}

}  // namespace

const std::vector<uint8_t>& AstJpegEncoder::encodeFrame(const PictureView& pic, const AstJpegSettings& settings) {
    check(pic, settings);
    return encode(pic, settings, true);
}

const std::vector<uint8_t>& AstJpegEncoder::encodeChanges(const PictureView& pic, const AstJpegSettings& settings) {
    check(pic, settings);
    const int columns = (pic.width + kMacroblock - 1) / kMacroblock;
    const int rows = (pic.height + kMacroblock - 1) / kMacroblock;
    // Seven bits reach position 127, so 128 columns (2048 pixels) is the widest grid that can
    // skip; in a whole picture each macroblock follows the last and needs no position.
    const bool all = !sent_.holds(pic) || columns > kMaxPosition + 1 || rows > kMaxPosition + 1;
    return encode(pic, settings, all);
}

void AstJpegWriter::begin(int width, int height, const AstJpegSettings& settings) {
    if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF) throw std::invalid_argument("frame size");
    settings_ = settings;
    columns_ = (width + kMacroblock - 1) / kMacroblock;
    rows_ = (height + kMacroblock - 1) / kMacroblock;
    nextColumn_ = nextRow_ = 0;
    count_ = 0;
    bits_.start(kHeaderBytes);
}

void AstJpegWriter::macroblock(int column, int row, const CoefBlock* blocks, bool refresh) {
    bits_.reserve(kMacroblockBits);
    // Code 1 (normal) or 0 (refresh) at the next position; with a position, 3 or 2.
    const uint32_t code = refresh ? 0 : 1;
    // In sequence the code costs 2 bits, after a jump 16: column 5, row 3 with the normal tables
    // is 3 << 14 | 5 << 7 | 3 = 0xC283. Only a jump has its range checked, as a macroblock in
    // sequence may lie past 127.
    if (column == nextColumn_ && row == nextRow_) {
        bits_.put(code, 2);
    } else {
        if (column < 0 || row < 0 || column > kMaxPosition || row > kMaxPosition)
            throw std::invalid_argument("macroblock position beyond 127");
        bits_.put((code | 2) << 14 | static_cast<uint32_t>(column) << 7 | static_cast<uint32_t>(row), 16);
    }
    for (int i = 0; i < 4; ++i) bits_.block(blocks[i], 0);
    bits_.block(blocks[4], 1);
    bits_.block(blocks[5], 2);
    // The decoder's advance: along the row, then to the next row, then back to the top.
    nextColumn_ = column + 1;
    nextRow_ = row;
    if (nextColumn_ >= columns_) {
        nextColumn_ = 0;
        if (++nextRow_ >= rows_) nextRow_ = 0;
    }
    ++count_;
}

const std::vector<uint8_t>& AstJpegWriter::end() {
    const AstJpegSettings& s = settings_;
    uint8_t* h = bits_.header();
    const auto n = static_cast<uint32_t>(count_);
    remotevideo::storeBE32(h, n & 0xFFFFFF);  // the top byte is 0
    // A scale of 16 is sent as 0.
    h[4] = static_cast<uint8_t>((s.chromaUsesLuma ? 0x80 : 0) | (s.refreshScale == 16 ? 0 : s.refreshScale));
    // Refresh selector 3 with scale 8 gives 3 << 5 | 8 = 0x68.
    h[5] = static_cast<uint8_t>(s.refreshSelector << 5 | (s.scale == 16 ? 0 : s.scale));
    h[6] = s.selector;
    h[7] = 0;
    return bits_.finish();
}

const std::vector<uint8_t>& AstJpegEncoder::encode(const PictureView& pic, const AstJpegSettings& s, bool all) {
    quantTable(luma_.recip, s.selector, s.scale, false);
    quantTable(chroma_.recip, s.selector, s.scale, !s.chromaUsesLuma);
    if (!sent_.holds(pic)) sent_.resize(pic);

    writer_.begin(pic.width, pic.height, s);
    for (int row = 0; row < writer_.rows(); ++row) {
        for (int column = 0; column < writer_.columns(); ++column) {
            const int x0 = column * kMacroblock, y0 = row * kMacroblock;
            // The tracker compares source pixels, so new settings alone resend nothing; without
            // changes the payload has a count of 0.
            if (!all && !sent_.changed(pic, x0, y0, kMacroblock)) continue;
            macroblock(pic, column, row);
            // Kept for whole pictures too, so that a later encodeChanges() has them to compare
            // with.
            sent_.keep(pic, x0, y0, kMacroblock);
        }
    }
    return writer_.end();
}

void AstJpegEncoder::macroblock(const PictureView& pic, int column, int row) {
    uint32_t rgb[kMacroblock * kMacroblock];
    gatherRgb(pic, column * kMacroblock, row * kMacroblock, kMacroblock, rgb);
    float y[4][64], cb[64] = {}, cr[64] = {};
    for (int r = 0; r < kMacroblock; ++r) {
        for (int c = 0; c < kMacroblock; ++c) {
            const Ycc v = toYcc(rgb[r * kMacroblock + c]);
            // Pixel row 9, column 3 lands in block 2 at sample 1 x 8 + 3 = 11. Its chroma goes to
            // row 4, column 1, where the four pixels of a 2x2 square add a quarter each, so cb and
            // cr must start at zero.
            y[(c / 8) + 2 * (r / 8)][(r % 8) * 8 + c % 8] = v.y;
            cb[(r / 2) * 8 + c / 2] += v.cb * 0.25f;
            cr[(r / 2) * 8 + c / 2] += v.cr * 0.25f;
        }
    }
    CoefBlock blocks[6];
    for (int q = 0; q < 4; ++q) forwardQuantise(y[q], luma_.recip, blocks[q]);
    forwardQuantise(cb, chroma_.recip, blocks[4]);
    forwardQuantise(cr, chroma_.recip, blocks[5]);
    writer_.macroblock(column, row, blocks);
}

}  // namespace sim
