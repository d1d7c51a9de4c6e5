#include "video/decoder.h"

#include "video/ast_video_decoder.h"
#include "video/encodings.h"
#include "video/hermon.h"
#include "video/kernels.h"

namespace remotevideo {

bool RMDecoder::decode(UpdateList&) { return true; }
bool RMDecoder::drawCursor(const CursorRequest&) { return false; }
uint8_t* RMDecoder::frameBuffer() { return nullptr; }
int32_t RMDecoder::rowStride() const { return 0; }
uint64_t RMDecoder::frameBytes() const { return 0; }
uint64_t RMDecoder::bytesRead() const { return 0; }

std::unique_ptr<RMDecoder> createDecoder(const VideoHeader& header, uint8_t* videoData, uint8_t* frameBuffer,
                                         size_t frameBufferCapacity) {
    return createDecoder(header, videoData, frameBuffer, frameBufferCapacity, kernels::active());
}

std::unique_ptr<RMDecoder> createDecoder(const VideoHeader& header, uint8_t* videoData, uint8_t* frameBuffer,
                                         size_t frameBufferCapacity, const VideoKernels& kernels) {
    switch (header.encoding) {
        case encoding::kAst2100:
        case encoding::kAstJpeg:
            return std::make_unique<ASTVideoDecoder>(header, videoData, frameBuffer, frameBufferCapacity, kernels);
        case encoding::kHermon:
            return std::make_unique<HermonVideoDecoder>(header, videoData, frameBuffer, frameBufferCapacity, kernels.hermon);
        default: return nullptr;
    }
}

}  // namespace remotevideo
