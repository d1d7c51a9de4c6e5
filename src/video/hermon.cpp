#include "video/hermon.h"

#include <algorithm>
#include <bit>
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

constexpr bool kLittle = std::endian::native == std::endian::little;
// Shifts that put blue, green and red at the top of bytes 1, 2 and 3 of a stored pixel.
constexpr int kBlue = kLittle ? 8 : 16, kGreen = kLittle ? 16 : 8, kRed = kLittle ? 24 : 0;

// Two bits a channel, blue lowest; bits 6 and 7 are not used.
inline uint32_t pixel8(uint32_t b) {
    return (b & 0x03) << (kBlue + 6) | ((b >> 2) & 0x03) << (kGreen + 6) | ((b >> 4) & 0x03) << (kRed + 6);
}

// Five bits a channel, blue lowest, low byte first; bit 15 is not used.
inline uint32_t pixel16(const uint8_t* in) {
    const uint32_t p = uint32_t{in[0]} | uint32_t{in[1]} << 8;
    return (p & 0x1F) << (kBlue + 3) | ((p >> 5) & 0x1F) << (kGreen + 3) | ((p >> 10) & 0x1F) << (kRed + 3);
}

template <bool EightBit>
inline void convertRun(const uint8_t* in, size_t pixels, uint8_t* out) {
    constexpr size_t kStep = EightBit ? 1 : 2;
    // Runs of a fixed length, which the compiler turns into vector code.
    constexpr size_t kRun = 16;
    size_t i = 0;
    for (; i + kRun <= pixels; i += kRun) {
        uint32_t v[kRun];
        for (size_t k = 0; k < kRun; ++k) v[k] = EightBit ? pixel8(in[i + k]) : pixel16(in + kStep * (i + k));
        std::memcpy(out + 4 * i, v, sizeof v);
    }
    for (; i < pixels; ++i) {
        const uint32_t v = EightBit ? pixel8(in[i]) : pixel16(in + kStep * i);
        std::memcpy(out + 4 * i, &v, 4);
    }
}

// Converts `pixels` input pixels from `in` into 4-byte pixels at `out`.
void convert(const uint8_t* in, bool eightBit, size_t pixels, uint8_t* out) {
    if (eightBit)
        convertRun<true>(in, pixels, out);
    else
        convertRun<false>(in, pixels, out);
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
        const uint8_t last[2] = {pixels[inputBytes - 1], 0};
        convert(last, false, 1, work + done);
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
        const size_t columns = std::min<uint32_t>(kBlockSize, width - x0);
        const uint32_t rows = std::min<uint32_t>(kBlockSize, height - y0);
        // A block of which not even the first row lies in the frame buffer draws nothing:
        // it is not listed either, so the host never repaints an area it does not hold.
        if (size_t{y0} * stride + size_t{x0} * 4 + columns * 4 > capacity_) continue;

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

        const uint8_t* in = blocks + kBlockHeaderBytes;
        for (uint32_t r = 0; r < rows; ++r, in += kBlockSize * pixelBytes) {
            const size_t offset = (y0 + r) * stride + size_t{x0} * 4;
            if (offset + columns * 4 > capacity_) break;
            convert(in, eightBit, columns, frameBuffer_ + offset);
        }
    }
}

}  // namespace remotevideo
