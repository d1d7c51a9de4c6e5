/*
 * Maps the encoding of a session's first header to a codec, and supplies the neutral results a
 * codec inherits for whatever it does not override.
 */
#include "video/decoder.h"

#include "video/ast_video_decoder.h"
#include "video/encodings.h"
#include "video/hermon.h"
#include "video/kernels.h"

namespace remotevideo {

// Succeeds and adds no block, so an update handled here counts as undamaged but unchanged.
bool RMDecoder::decode(UpdateList&) { return true; }
bool RMDecoder::drawCursor(const CursorRequest&) { return false; }
uint8_t* RMDecoder::frameBuffer() { return nullptr; }
int32_t RMDecoder::rowStride() const { return 0; }
uint64_t RMDecoder::frameBytes() const { return 0; }
uint64_t RMDecoder::bytesRead() const { return 0; }

std::unique_ptr<RMDecoder> createDecoder(const VideoHeader& header, std::span<const uint8_t> videoData,
                                         std::span<uint8_t> frameBuffer) {
    return createDecoder(header, videoData, frameBuffer, kernels::active());
}

std::unique_ptr<RMDecoder> createDecoder(const VideoHeader& header, std::span<const uint8_t> videoData,
                                         std::span<uint8_t> frameBuffer, const VideoKernels& kernels) {
    switch (header.encoding) {
        case encoding::kAst2100:
        // Both encodings share one class, so only header.encoding tells it which was asked for.
        case encoding::kAstJpeg: return std::make_unique<ASTVideoDecoder>(header, videoData, frameBuffer, kernels);
        // The decoder copies these two converters, so kernels need not outlive it.
        case encoding::kHermon: return std::make_unique<HermonVideoDecoder>(header, videoData, frameBuffer, kernels.hermon);
        // An unlisted encoding, say 90, gives null rather than an exception: test the result
        // before use.
        default: return nullptr;
    }
}

}  // namespace remotevideo
