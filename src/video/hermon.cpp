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

HermonVideoDecoder::HermonVideoDecoder(const VideoHeader& header, std::span<const uint8_t> videoData,
                                       std::span<uint8_t> frameBuffer, const HermonKernels& kernels)
    : header_(header), kernels_(kernels), videoData_(videoData), sink_(frameBuffer) {}

bool HermonVideoDecoder::decode(UpdateList& updates) {
    if (header_.width == 1 && header_.height == 1) throw ErrMsg(ErrMsg::kMultiSession, "Not Support Multi-Session!\n");

    const std::span<const uint8_t> payload = videoData_.first(std::min<size_t>(header_.dataLength, videoData_.size()));
    bytesRead_ = std::min(payload.size(), kHeaderBytes);
    if (payload.size() < kHeaderBytes) return false;  // not even a header
    const uint8_t* p = payload.data();
    const bool eightBit = p[1] != 0;
    const uint32_t count = loadBE32(p + 2);
    dataBytes_ = loadBE32(p + 6);
    outputBytes_ = uint64_t{dataBytes_} * (eightBit ? 4 : 2);
    if (count == 0) return false;
    // The stride is that of the width the blocks are drawn with.
    sink_.setFrame(header_.width, header_.height, size_t{header_.width} * 4);

    if (p[0] == kFullFrame) return decodeFullFrame(payload.subspan(kHeaderBytes), eightBit, updates);
    if (dataBytes_ == kHeaderBytes) return true;
    decodeBlocks(payload.subspan(kHeaderBytes), eightBit, count, updates);
    return true;
}

bool HermonVideoDecoder::decodeFullFrame(std::span<const uint8_t> payload, bool eightBit, UpdateList& updates) {
    const uint8_t* const pixels = payload.data();
    // Only pixels that were sent are drawn, within the data byte count, the work-buffer
    // size, this frame and what the frame buffer holds: nothing else of the buffer changes,
    // so a count that claims more than the payload carries costs no more than it sent.
    const uint64_t framePixels = uint64_t{header_.width} * header_.height;
    const size_t out =
        sink_.runWithin(0, static_cast<size_t>(std::min({outputBytes_, uint64_t{kWorkBufferSize}, framePixels * 4})));
    const size_t inputSize = eightBit ? 1 : 2;
    const size_t inputBytes = std::min<size_t>(dataBytes_, payload.size());
    const size_t wanted = (out + 3) / 4;
    const size_t whole = std::min(wanted, inputBytes >> (inputSize - 1));  // a shift: no division per call
    // Pixels that lie whole in the output; at most one more lies partly in it.
    const size_t direct = std::min(whole, out / 4);
    bytesRead_ += (direct + (direct < whole && direct * 4 < out ? 1 : 0)) * inputSize;
    uint8_t* const frame = sink_.buffer();
    (eightBit ? kernels_.convert8 : kernels_.convert16)(pixels, direct, frame);
    size_t done = direct * 4;
    if (done < out) {
        uint8_t last[4] = {};
        bool drawn = true;
        if (direct < whole) {
            (eightBit ? kernels_.convert8 : kernels_.convert16)(pixels + direct * inputSize, 1, last);
        } else if (inputSize == 2 && inputBytes % 2 != 0 && inputBytes == dataBytes_) {
            // An odd data byte count: its last pixel has only its first byte.
            const uint8_t half[2] = {pixels[inputBytes - 1], 0};
            kernels_.convert16(half, 1, last);
            bytesRead_ += 1;
        } else {
            drawn = false;
        }
        if (drawn) {
            const size_t n = std::min<size_t>(4, out - done);
            std::memcpy(frame + done, last, n);
            done += n;
        }
    }
    listDrawnPixels((done + 3) / 4, framePixels, updates);
    return true;
}

void HermonVideoDecoder::listDrawnPixels(uint64_t drawn, uint64_t framePixels, UpdateList& updates) const {
    if (drawn == 0) return;
    if (drawn == framePixels) return updates.setWholeFrame(kBlockSize, kBlockSize);
    // Of a frame drawn in part, the blocks its pixels reached: every block of the block rows
    // with a whole pixel row drawn, then those the last, partial pixel row reached.
    const uint32_t width = header_.width;
    // Less than a row needs no division (a short payload often is).
    const uint64_t rows = drawn < width ? 0 : drawn / width;
    const uint64_t rest = drawn < width ? drawn : drawn % width;
    const auto columns = static_cast<int16_t>((width + kBlockSize - 1) / kBlockSize);
    const uint64_t wholeBlockRows = (rows + kBlockSize - 1) / kBlockSize;
    for (uint64_t r = 0; r < wholeBlockRows; ++r)
        for (int16_t c = 0; c < columns; ++c) updates.add(UpdateRect{c, static_cast<int16_t>(r), kBlockSize, kBlockSize});
    if (rest != 0 && rows % kBlockSize == 0) {
        const auto reached = static_cast<int16_t>((rest + kBlockSize - 1) / kBlockSize);
        for (int16_t c = 0; c < reached; ++c)
            updates.add(UpdateRect{c, static_cast<int16_t>(wholeBlockRows), kBlockSize, kBlockSize});
    }
}

void HermonVideoDecoder::decodeBlocks(std::span<const uint8_t> payload, bool eightBit, uint32_t count, UpdateList& updates) {
    const uint8_t* blocks = payload.data();
    size_t available = payload.size();
    const size_t pixelBytes = eightBit ? 1 : 2;
    const size_t blockBytes = kBlockHeaderBytes + kBlockSize * kBlockSize * pixelBytes;
    const HermonConvert convert = eightBit ? kernels_.convert8 : kernels_.convert16;

    // Blocks are read while they lie wholly inside the payload. A block is drawn as far as
    // it lies in the frame and the frame buffer; one of which nothing lies there is not
    // listed either, so the host never repaints an area it does not hold.
    for (uint32_t i = 0; i < count && available >= blockBytes; ++i, blocks += blockBytes, available -= blockBytes) {
        bytesRead_ += blockBytes;
        const FrameSink::Block block =
            sink_.open(uint32_t{blocks[5]} * kBlockSize, uint32_t{blocks[4]} * kBlockSize, kBlockSize);
        if (!block) continue;
        const auto column = static_cast<int16_t>(blocks[5]);
        const auto row = static_cast<int16_t>(blocks[4]);
        updates.add(UpdateRect{column, row, kBlockSize, kBlockSize});
        const uint8_t* in = blocks + kBlockHeaderBytes;
        for (int r = 0; r < kBlockSize; ++r, in += kBlockSize * pixelBytes)
            convert(in, kBlockSize, block.dst + size_t(r) * block.stride);
        sink_.finish(block);
    }
}

}  // namespace remotevideo
