/*
 * Turns a picture into an uncompressed payload: a 10-byte header followed by either all pixels or
 * a list of 16x16 blocks. Both public encoders check the picture first, then choose the form by
 * size and by what the tracker remembers. Whatever is written is also kept in the tracker, which
 * makes the next call for changes relative to it. The returned reference points at a buffer that
 * the next encode overwrites.
 */
#include "hermon_encoder.h"

#include <algorithm>
#include <stdexcept>

#include "base/byte_order.h"

namespace sim {
namespace {

// One byte of kind, one of depth, then two 32-bit numbers: 1 + 1 + 4 + 4.
constexpr size_t kHeaderBytes = 10;

// Appends one pixel (0xRRGGBB) in the depth's format: blue in the lowest bits.
inline void putPixel(std::vector<uint8_t>& out, uint32_t rgb, HermonDepth depth) {
    const uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    if (depth == HermonDepth::Bits8) {
        // For 0xFF8000 red gives 3, green 2 and blue 0, so the byte is 3 << 4 | 2 << 2 = 0x38.
        out.push_back(static_cast<uint8_t>(b >> 6 | (g >> 6) << 2 | (r >> 6) << 4));
    } else {
        // For 0xFF8000 this is 31 << 10 | 16 << 5 = 0x7E00, sent low byte first as 00 7E, unlike
        // the big-endian numbers in the header.
        const uint32_t v = b >> 3 | (g >> 3) << 5 | (r >> 3) << 10;
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
}

inline void putU32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    remotevideo::storeBE32(b, v);
    out.insert(out.end(), b, b + 4);
}

void check(const PictureView& pic) {
    // An empty picture passes even with null pixels, since nothing is read from it.
    if (pic.width < 0 || pic.height < 0 || pic.width > 0xFFFF || pic.height > 0xFFFF ||
        (pic.width > 0 && pic.height > 0 && (pic.pixels == nullptr || pic.stride < static_cast<size_t>(pic.width) * 4)))
        throw std::invalid_argument("picture");
}

}  // namespace

void HermonEncoder::reset() { sent_.clear(); }

void HermonEncoder::header(uint8_t kind, HermonDepth depth, uint32_t count, uint32_t dataBytes) {
    out_.clear();
    out_.push_back(kind);
    out_.push_back(depth == HermonDepth::Bits8 ? 1 : 0);
    putU32(out_, count);
    putU32(out_, dataBytes);
}

const std::vector<uint8_t>& HermonEncoder::encodeFrame(const PictureView& pic, HermonDepth depth) {
    check(pic);
    const int columns = (pic.width + kBlockSize - 1) / kBlockSize;
    const int rows = (pic.height + kBlockSize - 1) / kBlockSize;
    // The limit is 1310720 pixels, so 1280x1024 still fits a full frame, while 1920x1080 goes out
    // as 120 x 68 blocks.
    if (static_cast<size_t>(pic.width) * pic.height > kFullFramePixels && columns <= 256 && rows <= 256) {
        sent_.resize(pic);
        return blockList(pic, depth, true);
    }
    return fullFrame(pic, depth);
}

const std::vector<uint8_t>& HermonEncoder::fullFrame(const PictureView& pic, HermonDepth depth) {
    const size_t pixels = static_cast<size_t>(pic.width) * pic.height;
    const size_t bytes = pixels * (depth == HermonDepth::Bits8 ? 1 : 2);
    // The block count of a full frame is not a count, but it must not be 0.
    header(1, depth, 1, static_cast<uint32_t>(bytes));
    out_.reserve(kHeaderBytes + bytes);
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) putPixel(out_, ChangeTracker::rgb(pic, x, y), depth);
    sent_.resize(pic);
    // A square with the longer side covers the whole picture in one call.
    sent_.keep(pic, 0, 0, std::max(pic.width, pic.height));
    blocks_ = 0;
    return out_;
}

const std::vector<uint8_t>& HermonEncoder::encodeChanges(const PictureView& pic, HermonDepth depth) {
    check(pic);
    const int columns = (pic.width + kBlockSize - 1) / kBlockSize;
    const int rows = (pic.height + kBlockSize - 1) / kBlockSize;
    if (!sent_.holds(pic) || columns > 256 || rows > 256) return encodeFrame(pic, depth);
    return blockList(pic, depth, false);
}

const std::vector<uint8_t>& HermonEncoder::blockList(const PictureView& pic, HermonDepth depth, bool all) {
    const int columns = (pic.width + kBlockSize - 1) / kBlockSize;
    const int rows = (pic.height + kBlockSize - 1) / kBlockSize;
    // The zeros hold the place of both numbers, which are known after the loop.
    header(0, depth, 0, 0);
    blocks_ = 0;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < columns; ++col) {
            const int x0 = col * kBlockSize, y0 = row * kBlockSize;
            if (!all && !sent_.changed(pic, x0, y0, kBlockSize)) continue;
            putU32(out_, 0);
            // Row and column take one byte each, which is why callers limit the grid to 256 either
            // way.
            out_.push_back(static_cast<uint8_t>(row));
            out_.push_back(static_cast<uint8_t>(col));
            // Edge blocks also carry 256 pixels, so a block has a fixed size: 6 + 256 bytes at 8
            // bits, 6 + 512 at 16.
            uint32_t rgb[kBlockSize * kBlockSize];
            gatherRgb(pic, x0, y0, kBlockSize, rgb);
            for (uint32_t v : rgb) putPixel(out_, v, depth);
            sent_.keep(pic, x0, y0, kBlockSize);
            ++blocks_;
        }
    }
    // The data byte count of a list is the payload's size. A block count of 0 would be a
    // failed frame: an unchanged picture is a list of count 1 and data byte count 10, which
    // draws nothing.
    const uint32_t count = blocks_ > 0 ? static_cast<uint32_t>(blocks_) : 1;
    // This includes the 10 header bytes, whereas a full frame's byte count covers its pixels
    // alone.
    const auto total = static_cast<uint32_t>(out_.size());
    for (int i = 0; i < 4; ++i) out_[2 + i] = static_cast<uint8_t>(count >> (24 - 8 * i));
    for (int i = 0; i < 4; ++i) out_[6 + i] = static_cast<uint8_t>(total >> (24 - 8 * i));
    return out_;
}

// A full-frame kind with both numbers 0, the block count that fullFrame and blockList take care
// not to send.
std::vector<uint8_t> hermonBusyPayload() { return {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}; }

}  // namespace sim
