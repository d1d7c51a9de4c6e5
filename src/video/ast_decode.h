// The codec interface behind the AST front: one codec per front, made at its first frame.
#pragma once

#include <cstdint>

#include "video/decoder.h"

namespace remotevideo {

class ASTDecode {
public:
    virtual ~ASTDecode() = default;
    // Decodes the payload now in the video data buffer; nonzero when the frame is complete.
    virtual int decode(CodecHeader& header, UpdateList& updates) = 0;
    virtual uint8_t* outputBuffer() = 0;
    virtual const uint8_t* inputBuffer() = 0;
    virtual int codecType() = 0;
    // Bytes per frame-buffer row of the last frame; 0 before any.
    virtual int32_t rowStride() const = 0;
    // Bytes of frame buffer the last frame's padded size spans; 0 before any.
    virtual uint64_t frameBytes() const = 0;
    // Bytes of the last payload that decoding read (RMDecoder::bytesRead).
    virtual uint64_t bytesRead() const = 0;
};

}  // namespace remotevideo
