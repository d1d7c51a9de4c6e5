#include "video/hermon.h"

#include <algorithm>
#include <cstring>

#include "host/errmsg.h"

namespace remotevideo {
namespace {

constexpr size_t kHeaderBytes = 10;
constexpr size_t kBlockHeaderBytes = 6;
constexpr int kBlockSize = 16;
constexpr uint8_t kFullFrame = 1;

inline uint32_t be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Channels of two bits each (blue lowest), each to the top of its byte.
inline void pixel8(uint8_t b, uint8_t* out) {
    out[0] = 0;
    out[1] = static_cast<uint8_t>((b & 0x03) << 6);
    out[2] = static_cast<uint8_t>((b & 0x0C) << 4);
    out[3] = static_cast<uint8_t>((b & 0x30) << 2);
}

// 5-5-5 with blue lowest, low byte first; bit 15 is not used.
inline void pixel16(uint8_t lo, uint8_t hi, uint8_t* out) {
    const uint32_t v = uint32_t{lo} | uint32_t{hi} << 8;
    out[0] = 0;
    out[1] = static_cast<uint8_t>((v & 0x1F) << 3);
    out[2] = static_cast<uint8_t>(((v >> 5) & 0x1F) << 3);
    out[3] = static_cast<uint8_t>(((v >> 10) & 0x1F) << 3);
}

// Converts `pixels` input pixels from `in` into 4-byte pixels at `out`.
void convert(const uint8_t* in, bool eightBit, size_t pixels, uint8_t* out) {
    if (eightBit) {
        for (size_t i = 0; i < pixels; ++i) pixel8(in[i], out + 4 * i);
    } else {
        for (size_t i = 0; i < pixels; ++i) pixel16(in[2 * i], in[2 * i + 1], out + 4 * i);
    }
}

}  // namespace

HermonVideoDecoder::HermonVideoDecoder(const VideoHeader& header, uint8_t* videoData, uint8_t* frameBuffer,
                                       size_t frameBufferCapacity)
    : header_(header),
      work_(new uint8_t[kWorkBufferSize]),
      videoData_(videoData),
      frameBuffer_(frameBuffer),
      capacity_(frameBuffer != nullptr ? frameBufferCapacity : 0) {}

bool HermonVideoDecoder::decode(UpdateList& updates) {
    if (header_.width == 1 && header_.height == 1) throw ErrMsg(ErrMsg::kMultiSession, "Not Support Multi-Session!\n");

    const size_t length = header_.dataLength;
    if (length < kHeaderBytes || videoData_ == nullptr) return false;  // not even a header
    const uint8_t* p = videoData_;
    const bool eightBit = p[1] != 0;
    const uint32_t count = be32(p + 2);
    dataBytes_ = be32(p + 6);
    outputBytes_ = uint64_t{dataBytes_} * (eightBit ? 4 : 2);
    if (count == 0) return false;
    stride_ = int32_t{header_.width} * 4;

    if (p[0] == kFullFrame) return decodeFullFrame(p + kHeaderBytes, length - kHeaderBytes, eightBit, updates);
    if (dataBytes_ == kHeaderBytes) return true;
    decodeBlocks(p + kHeaderBytes, length - kHeaderBytes, eightBit, count, updates);
    return true;
}

bool HermonVideoDecoder::decodeFullFrame(const uint8_t* pixels, size_t available, bool eightBit,
                                         UpdateList& updates) {
    // The frame is clipped to what the work buffer and the frame buffer hold, and only the
    // pixels inside both the data byte count and the payload are read; the rest stay 0.
    const size_t out = static_cast<size_t>(std::min<uint64_t>({outputBytes_, kWorkBufferSize, capacity_}));
    const size_t inputSize = eightBit ? 1 : 2;
    const size_t inputBytes = std::min<size_t>(dataBytes_, available);
    const size_t wanted = (out + 3) / 4;
    const size_t whole = std::min(wanted, inputBytes / inputSize);
    uint8_t* work = work_.get();
    convert(pixels, eightBit, whole, work);
    size_t done = whole * 4;
    if (whole < wanted && inputBytes % inputSize != 0) {
        // A 16-bit pixel whose second byte is missing.
        pixel16(pixels[inputBytes - 1], 0, work + done);
        done += 4;
    }
    if (done < out) std::memset(work + done, 0, out - done);
    if (out > 0) std::memcpy(frameBuffer_, work, out);

    updates.count = 1;
    updates.rects[0] = UpdateRect{-1, -1, kBlockSize, kBlockSize};
    return true;
}

void HermonVideoDecoder::decodeBlocks(const uint8_t* blocks, size_t available, bool eightBit, uint32_t count,
                                      UpdateList& updates) {
    const size_t pixelBytes = eightBit ? 1 : 2;
    const size_t blockBytes = kBlockHeaderBytes + kBlockSize * kBlockSize * pixelBytes;
    const uint32_t width = static_cast<uint16_t>(header_.width);
    const uint32_t height = static_cast<uint16_t>(header_.height);
    const size_t stride = size_t{width} * 4;
    bool wholeFrame = false;

    // Blocks are read while they lie wholly inside the payload. A block is drawn clipped to
    // the frame and to the frame buffer; one wholly outside the frame is skipped unlisted.
    for (uint32_t i = 0; i < count && available >= blockBytes; ++i, blocks += blockBytes, available -= blockBytes) {
        const uint32_t x0 = uint32_t{blocks[5]} * kBlockSize;
        const uint32_t y0 = uint32_t{blocks[4]} * kBlockSize;
        if (x0 >= width || y0 >= height) continue;

        if (wholeFrame) {
            // The list is full: it already names the whole frame.
        } else if (updates.count < kUpdateListCapacity) {
            updates.rects[updates.count++] = UpdateRect{static_cast<int16_t>(blocks[5]), static_cast<int16_t>(blocks[4]),
                                                        kBlockSize, kBlockSize};
        } else {
            updates.count = 1;
            updates.rects[0] = UpdateRect{-1, -1, kBlockSize, kBlockSize};
            wholeFrame = true;
        }

        const size_t columns = std::min<uint32_t>(kBlockSize, width - x0);
        const uint32_t rows = std::min<uint32_t>(kBlockSize, height - y0);
        const uint8_t* in = blocks + kBlockHeaderBytes;
        for (uint32_t r = 0; r < rows; ++r, in += kBlockSize * pixelBytes) {
            const size_t offset = (y0 + r) * stride + size_t{x0} * 4;
            if (offset + columns * 4 > capacity_) break;
            convert(in, eightBit, columns, frameBuffer_ + offset);
        }
    }
}

}  // namespace remotevideo
