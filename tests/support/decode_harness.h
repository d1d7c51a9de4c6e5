// Our decoder of encoding 87 (or 88) behind the screen's calling order, for tests and benchmarks
// that feed it payloads made by the simulator's encoder.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "video/decoder.h"
#include "video/encodings.h"
#include "video/kernels.h"

namespace testing_support {

class DecodeHarness {
public:
    static constexpr size_t kVideoBuffer = 6291456;
    static constexpr size_t kFrameBuffer = 2048 * 2048 * 4;

    // On the active kernels, or on the set given (video/kernels.h).
    explicit DecodeHarness(uint32_t encoding = remotevideo::encoding::kAst2100,
                           const remotevideo::VideoKernels& kernels = remotevideo::kernels::active())
        : encoding_(encoding),
          video_(kVideoBuffer),
          frame_(kFrameBuffer),
          updates_(std::make_unique<remotevideo::UpdateList>()) {
        remotevideo::VideoHeader h;
        h.encoding = encoding;
        decoder_ = remotevideo::createDecoder(h, video_, frame_, kernels);
    }

    // One framebuffer update carrying this payload; the decoder's result.
    bool decode(const std::vector<uint8_t>& payload, int width, int height) {
        load(payload, width, height);
        return decodeLoaded();
    }

    // The screen's part of an update: the payload into the video data buffer, the header.
    void load(const std::vector<uint8_t>& payload, int width, int height) {
        std::memcpy(video_.data(), payload.data(), payload.size());
        remotevideo::VideoHeader& h = decoder_->videoHeader();
        h.width = static_cast<uint16_t>(width);
        h.height = static_cast<uint16_t>(height);
        h.encoding = encoding_;
        h.dataLength = static_cast<uint32_t>(payload.size());
    }
    // Decodes what load left in the buffers (again, for timing).
    bool decodeLoaded() {
        updates_->count = 0;
        return decoder_->decode(*updates_);
    }

    // Bytes 1 to 3 (blue, green, red) of the decoded pixel at (x, y).
    const uint8_t* pixel(int x, int y) const {
        return frame_.data() + static_cast<size_t>(y) * decoder_->rowStride() + static_cast<size_t>(x) * 4;
    }

    const remotevideo::UpdateList& updates() const { return *updates_; }
    remotevideo::RMDecoder& decoder() { return *decoder_; }

private:
    uint32_t encoding_;
    std::vector<uint8_t> video_;
    std::vector<uint8_t> frame_;
    std::unique_ptr<remotevideo::UpdateList> updates_;
    std::unique_ptr<remotevideo::RMDecoder> decoder_;
};

}  // namespace testing_support
