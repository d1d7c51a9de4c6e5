#include "video/ast2100.h"

#include <algorithm>

#include "video/ast2100_wire.h"

namespace remotevideo {
namespace {

using namespace ast2100_wire;
// Budget floor, for frames smaller than 512 x 512.
constexpr uint32_t kMinBudget = 4096;
// Marker that no selector byte matches, so the first frame builds its tables.
constexpr uint32_t kNoTables = 256;
// A mode value that names the sub-sampling forces a rebuild unless the luma selector is this.
constexpr uint32_t kRebuildMarker = 255;

}  // namespace

ast2100::ast2100(std::span<uint8_t> frameBuffer, std::span<const uint8_t> videoData, const YccStore& kernels)
    : sink_(frameBuffer), videoData_(videoData), quantBuiltFor_(kNoTables), blocks_(kernels) {
    buildQuantSet(quant_, 0, 0);
    for (int i = 0; i < 4; ++i) {
        const uint32_t c = kDefaultColours[i];
        defaultPixels_[i] =
            blocks_.pixel(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c));
    }
}

int ast2100::decode(CodecHeader& header, UpdateList& updates) {
    const auto length = static_cast<uint32_t>(std::min<size_t>(header.dataLength, videoData_.size()));
    bytesRead_ = length;
    if (length < 4) return 0;
    started_ = true;

    const uint32_t luma = videoData_[0];
    const uint32_t chroma = videoData_[1];
    const uint32_t mode = uint32_t{videoData_[2]} << 8 | videoData_[3];
    header.encoding = encoding::kAst2100;
    header.mode = mode;
    header.lumaLevel = luma;
    header.chromaLevel = chroma;
    if (mode == kMode420 || mode == kMode444) {
        subsampled_ = mode == kMode420;
        quantBuiltFor_ = kRebuildMarker;
    }

    blockSize_ = subsampled_ ? 16 : 8;
    const uint32_t paddedWidth = (uint32_t{header.width} + blockSize_ - 1) / blockSize_ * blockSize_;
    const uint32_t paddedHeight = (uint32_t{header.height} + blockSize_ - 1) / blockSize_ * blockSize_;
    columns_ = paddedWidth / blockSize_;
    rows_ = paddedHeight / blockSize_;
    sink_.setFrame(paddedWidth, paddedHeight, size_t{paddedWidth} * 4);
    // The budget counts what the blocks paint, in 8x8 blocks (a macroblock is four): as many
    // as the frame has, so that the first frame of a session or of a recording is whole and
    // no earlier header lends a frame more, but only where the frame buffer holds them. A
    // block that lands outside the buffer costs only its bits and spends nothing, so a frame
    // larger than the buffer still reaches its end code, while a header that claims more
    // than the buffer holds buys no time to paint the same blocks again and again.
    const uint64_t units = blockSize_ * blockSize_ / 64;
    const uint64_t heldBlockRows = (sink_.heldRows() + blockSize_ - 1) / blockSize_;
    const uint64_t budget = std::max<uint64_t>(kMinBudget, heldBlockRows * columns_ * units);

    if (luma != quantBuiltFor_) {
        // Every 4:2:0 or 4:4:4 frame asks for the tables again; they depend on the two
        // selectors alone, so the ones in place serve when those are the same.
        if (luma != tablesLuma_ || chroma != tablesChroma_) {
            buildQuantSet(quant_, luma, chroma);
            tablesLuma_ = luma;
            tablesChroma_ = chroma;
        }
        quantBuiltFor_ = luma;
    }

    bits_.start(videoData_.subspan(4, length - 4));
    column_ = 0;
    row_ = 0;
    blocks_.resetPredictors();
    for (int i = 0; i < 4; ++i) {
        cachePixels_[i] = defaultPixels_[i];
        indexMap_[i] = static_cast<uint8_t>(i);
    }

    const int complete = decodeFrame(updates, budget);
    // Read as far as the word that holds the last code looked at, a frame end included.
    bytesRead_ = std::min<uint64_t>(length, 4 + (bits_.position() + 4 + 31) / 32 * 4);
    return complete;
}

int ast2100::decodeFrame(UpdateList& updates, uint64_t budget) {
    const uint32_t units = blockSize_ * blockSize_ / 64;
    const uint64_t end = bits_.lengthBits();
    for (uint64_t painted = 0;;) {
        // Every code must lie wholly inside the payload; zeros beyond it were never sent.
        if (bits_.position() + 4 > end) return 0;
        const uint32_t window = bits_.window();
        const uint32_t code = window >> 28;
        if (code == kFrameEnd) return 1;
        const uint32_t kind = code & 7;
        // Codes 1 to 3 and 10, 11 consume nothing: they would be read again until the
        // budget is spent, drawing nothing, so the frame ends here with the same result.
        if (kind != kDct && kind < kDctRefresh) return 0;

        if (code & kWithPosition) {
            column_ = (window >> 20) & 0xFF;
            row_ = (window >> 12) & 0xFF;
            bits_.consume(20);
        } else {
            bits_.consume(4);
        }

        // A position from a code may lie outside the frame: the sink draws nothing of it.
        const FrameSink::Block block = sink_.open(column_ * blockSize_, row_ * blockSize_, blockSize_);
        if (block) {
            painted += units;
            if (painted > budget) return 0;
        }
        if (kind == kDct || kind == kDctRefresh) {
            const int pair = kind == kDct ? 0 : 2;
            if (!blocks_.decodeDct(bits_, subsampled_, quant_.table[pair].data(), quant_.table[pair + 1].data(),
                                   static_cast<bool>(block)))
                return 0;
            // A block that needed bits beyond the payload is not painted.
            if (bits_.position() > end) return 0;
            if (block) {
                if (subsampled_)
                    blocks_.write420(block.dst, block.stride);
                else
                    blocks_.write444(block.dst, block.stride);
            }
        } else {
            if (!decodeVq(kind == kVqOne ? 1 : (kind == kVqTwo ? 2 : 4), block)) return 0;
        }
        if (block) {
            sink_.finish(block);
            const auto size = static_cast<int16_t>(blockSize_);
            updates.add(UpdateRect{static_cast<int16_t>(column_), static_cast<int16_t>(row_), size, size});
        }
        advance();
    }
}

bool ast2100::decodeVq(int colours, const FrameSink::Block& block) {
    for (int i = 0; i < colours; ++i) {
        const uint32_t window = bits_.window();
        const uint32_t slot = (window >> 29) & 3;
        indexMap_[i] = static_cast<uint8_t>(slot);
        if (window >> 31) {
            // Converted once, for every block of the frame that takes it.
            const uint32_t c = (window >> 5) & 0xFFFFFF;
            cachePixels_[slot] =
                blocks_.pixel(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c));
            bits_.consume(27);
        } else {
            bits_.consume(3);
        }
    }
    // The indices, MSB first: 64 of one bit or of two, in two or four reads.
    const int indexBits = colours == 4 ? 2 : 1;
    uint64_t indices[2] = {};
    if (colours > 1) {
        for (int w = 0; w < 2 * indexBits; ++w) {
            const uint64_t word = bits_.read(32);
            indices[w / 2] |= word << (w % 2 == 0 ? 32 : 0);
        }
    }
    // A block that needed bits beyond the payload is not painted.
    if (bits_.position() > bits_.lengthBits()) return false;
    if (!block) return true;
    // In a 4:2:0 frame the block stands for a whole macroblock, each index on 2x2 pixels.
    const int scale = subsampled_ ? 2 : 1;
    if (colours == 1) {
        AstBlockDecoder::fill(block.dst, block.stride, 8 * scale, cachePixels_[indexMap_[0]]);
    } else {
        const uint32_t palette[4] = {cachePixels_[indexMap_[0]], cachePixels_[indexMap_[1]],
                                     cachePixels_[indexMap_[2 % colours]], cachePixels_[indexMap_[3 % colours]]};
        blocks_.writeVq(palette, indices, indexBits, scale, block.dst, block.stride);
    }
    return true;
}

void ast2100::advance() {
    if (++column_ >= columns_) {
        column_ = 0;
        if (++row_ >= rows_) row_ = 0;
    }
}

}  // namespace remotevideo
