// The decoder of the AST encodings (87 and 88). It makes its codec once, at its first
// frame, from that frame's encoding, and composes the cursor image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "video/ast_decode.h"
#include "video/decoder.h"
#include "video/kernels.h"

namespace remotevideo {

class ASTVideoDecoder : public RMDecoder {
public:
    ASTVideoDecoder(const VideoHeader& header, std::span<const uint8_t> videoData, std::span<uint8_t> frameBuffer,
                    const VideoKernels& kernels = kernels::active());

    bool decode(UpdateList& updates) override;
    bool drawCursor(const CursorRequest& request) override;
    uint8_t* frameBuffer() override { return frameBuffer_.data(); }
    VideoHeader& videoHeader() override { return header_; }
    int32_t rowStride() const override { return codec_ ? codec_->rowStride() : 0; }
    uint64_t frameBytes() const override { return codec_ ? codec_->frameBytes() : 0; }
    uint64_t bytesRead() const override { return codec_ ? codec_->bytesRead() : 0; }

private:
    VideoHeader header_;
    CodecHeader codecHeader_{};
    std::span<const uint8_t> videoData_;
    std::span<uint8_t> frameBuffer_;
    const VideoKernels* kernels_;
    std::unique_ptr<ASTDecode> codec_;
};

}  // namespace remotevideo
