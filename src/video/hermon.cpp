#include "video/hermon.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "base/errmsg.h"

namespace remotevideo {
namespace {

constexpr size_t kHeaderBytes = 10;
constexpr size_t kBlockHeaderBytes = 6;
constexpr int kBlockSize = 16;
constexpr uint8_t kFullFrame = 1;

}  // namespace

HermonVideoDecoder::HermonVideoDecoder(const VideoHeader& header, uint8_t* videoData, uint8_t* frameBuffer,
                                       size_t frameBufferCapacity)
    : header_(header),
      kernels_(hermon::selected()),
      videoData_(videoData),
      frameBuffer_(frameBuffer),
      capacity_(frameBuffer != nullptr ? frameBufferCapacity : 0) {}

bool HermonVideoDecoder::decode(UpdateList& updates) {
    if (header_.width == 1 && header_.height == 1) throw ErrMsg(ErrMsg::kMultiSession, "Not Support Multi-Session!\n");

    const size_t length = header_.dataLength;
    if (length < kHeaderBytes || videoData_ == nullptr) return false;  // not even a header
    const uint8_t* p = videoData_;
    const bool eightBit = p[1] != 0;
    const uint32_t count = loadBE32(p + 2);
    dataBytes_ = loadBE32(p + 6);
    outputBytes_ = uint64_t{dataBytes_} * (eightBit ? 4 : 2);
    if (count == 0) return false;
    // The stride is that of the width the blocks are drawn with.
    stride_ = int32_t{header_.width} * 4;
    frameBytes_ = uint64_t{static_cast<uint32_t>(stride_)} * header_.height;

    if (p[0] == kFullFrame) return decodeFullFrame(p + kHeaderBytes, length - kHeaderBytes, eightBit, updates);
    if (dataBytes_ == kHeaderBytes) return true;
    decodeBlocks(p + kHeaderBytes, length - kHeaderBytes, eightBit, count, updates);
    return true;
}

bool HermonVideoDecoder::decodeFullFrame(const uint8_t* pixels, size_t available, bool eightBit,
                                         UpdateList& updates) {
    // The frame is clipped to the work-buffer size and to what the frame buffer holds, and
    // only the pixels inside both the data byte count and the payload are read; the rest
    // come out 0.
    const size_t out = static_cast<size_t>(std::min<uint64_t>({outputBytes_, kWorkBufferSize, capacity_}));
    const size_t inputSize = eightBit ? 1 : 2;
    const size_t inputBytes = std::min<size_t>(dataBytes_, available);
    const size_t wanted = (out + 3) / 4;
    const size_t whole = std::min(wanted, inputBytes / inputSize);
    // Pixels that lie whole in the output; at most one more lies partly in it.
    const size_t direct = std::min(whole, out / 4);
    (eightBit ? kernels_.convert8 : kernels_.convert16)(pixels, direct, frameBuffer_);
    size_t done = direct * 4;
    if (done < out) {
        uint8_t last[4] = {};
        if (direct < whole) {
            (eightBit ? kernels_.convert8 : kernels_.convert16)(pixels + direct * inputSize, 1, last);
        } else if (inputBytes % inputSize != 0) {
            // A 16-bit pixel whose second byte is missing.
            const uint8_t half[2] = {pixels[inputBytes - 1], 0};
            kernels_.convert16(half, 1, last);
        }
        const size_t n = std::min<size_t>(4, out - done);
        std::memcpy(frameBuffer_ + done, last, n);
        done += n;
    }
    if (done < out) std::memset(frameBuffer_ + done, 0, out - done);

    updates.count = 1;
    updates.rects[0] = UpdateRect{-1, -1, kBlockSize, kBlockSize};
    return true;
}

void HermonVideoDecoder::decodeBlocks(const uint8_t* blocks, size_t available, bool eightBit, uint32_t count,
                                      UpdateList& updates) {
    const size_t pixelBytes = eightBit ? 1 : 2;
    const size_t blockBytes = kBlockHeaderBytes + kBlockSize * kBlockSize * pixelBytes;
    const uint32_t width = header_.width;
    const uint32_t height = header_.height;
    const auto stride = static_cast<size_t>(stride_);
    const HermonConvert convert = eightBit ? kernels_.convert8 : kernels_.convert16;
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
            convert(in, columns, frameBuffer_ + offset);
        }
    }
}

}  // namespace remotevideo
