/*
 * Turns each frame's video header into a call on one codec, and blends a cursor shape over its
 * background. The caller updates the header through videoHeader(), then decode() copies it for the
 * codec, which draws straight into the frame buffer. Cursor composition uses only the buffers of
 * its request, so it needs no frame decoded first.
 */
#include "video/ast_video_decoder.h"

#include "video/ast2100.h"
#include "video/ast_jpeg.h"
#include "video/encodings.h"

namespace remotevideo {
namespace {

// The codec for a first frame's encoding.
std::unique_ptr<ASTDecode> makeCodec(uint32_t encoding, std::span<uint8_t> frameBuffer, std::span<const uint8_t> videoData,
                                     const YccStore& kernels) {
    if (encoding == encoding::kAst2100) return std::make_unique<ast2100>(frameBuffer, videoData, kernels);
    if (encoding == encoding::kAstJpeg) return std::make_unique<ast_jpeg>(frameBuffer, videoData, kernels);
    return nullptr;
}

}  // namespace

ASTVideoDecoder::ASTVideoDecoder(const VideoHeader& header, std::span<const uint8_t> videoData,
                                 std::span<uint8_t> frameBuffer, const VideoKernels& kernels)
    : header_(header), videoData_(videoData), frameBuffer_(frameBuffer), kernels_(&kernels) {}

bool ASTVideoDecoder::decode(UpdateList& updates) {
    codecHeader_.encoding = header_.encoding;
    codecHeader_.x = header_.x;
    codecHeader_.y = header_.y;
    codecHeader_.width = header_.width;
    codecHeader_.height = header_.height;
    codecHeader_.dataLength = header_.dataLength;

    // An encoding other than 87 or 88 leaves this null: the frame reports incomplete and the next
    // one tries again. Once made, the codec stays, whatever encoding a later header names.
    if (!codec_) codec_ = makeCodec(header_.encoding, frameBuffer_, videoData_, kernels_->block);
    const bool complete = codec_ && codec_->decode(codecHeader_, updates) != 0;

    // codecHeader_ outlives the frame, so a codec that writes no level or mode, as for encoding
    // 88, leaves the earlier values here.
    header_.level = codecHeader_.lumaLevel;
    header_.mode = codecHeader_.mode;
    return complete;
}

bool ASTVideoDecoder::drawCursor(const CursorRequest& request) {
    const int64_t count = int64_t{request.width} * request.height;
    if (count <= 0) return true;
    const auto pixels = static_cast<uint64_t>(count);
    // Dividing the sizes, not multiplying the count, keeps the test free of overflow. A short
    // buffer draws nothing, yet still returns true.
    if (request.pixels.size() / 2 < pixels || request.background.size() / 4 < pixels || request.output.size() / 4 < pixels)
        return true;

    const uint8_t* shape = request.pixels.data();
    const uint8_t* back = request.background.data();
    uint8_t* out = request.output.data();
    for (int64_t i = 0; i < count; ++i, shape += 2, back += 4, out += 4) {
        const uint32_t p = uint32_t{shape[0]} | uint32_t{shape[1]} << 8;
        // Each 4-bit channel moves to the high half of its byte: 0x0A5C gives 0xC0, 0x50, 0xA0 for
        // output bytes 1 to 3. Byte 0 is left as it was.
        const uint32_t cursor[3] = {(p & 0x000F) << 4, p & 0x00F0, (p & 0x0F00) >> 4};
        if (request.kind == 0) {
            if ((p & 0x8000) == 0) {
                for (int c = 0; c < 3; ++c) out[1 + c] = static_cast<uint8_t>(cursor[c]);
            } else {
                // XOR with 0xFF inverts the background; with 0 it shows through unchanged.
                const uint8_t flip = (p & 0x4000) ? 0xFF : 0x00;
                for (int c = 0; c < 3; ++c) out[1 + c] = static_cast<uint8_t>(back[1 + c] ^ flip);
            }
        } else {
            // Weight 15 gives the cursor alone, 0 the background alone; at 5, cursor 240 over
            // background 90 gives (1200 + 900) / 15 = 140.
            const uint32_t a = p >> 12;
            for (int c = 0; c < 3; ++c)
                out[1 + c] = static_cast<uint8_t>((cursor[c] * a + uint32_t{back[1 + c]} * (15 - a)) / 15);
        }
    }
    return true;
}

}  // namespace remotevideo
