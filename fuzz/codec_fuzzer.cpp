// One codec alone, frame after frame, with header fields from the input, and the cursor
// composition of its decoder. A second decoder of the same encoding runs the plain C++
// kernels on the same frames: results, update lists and frame buffers must be the same.
// Built as codec_cost_fuzzer (fuzz_cost.h), the first decoding of each frame is also held
// to the deadline.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz_cost.h"
#include "fuzz_link.h"
#include "base/errmsg.h"
#include "video/decoder.h"
#include "video/hermon_convert.h"
#include "video/ycc_store.h"
#include "video/encodings.h"
#include "video/kernels.h"

using namespace remotevideo;

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    size_t left() const { return static_cast<size_t>(end_ - p_); }
    uint8_t u8() { return left() >= 1 ? *p_++ : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() << 8 | u8()); }
    uint32_t u24() { return uint32_t{u8()} << 16 | uint32_t{u16()}; }
    const uint8_t* take(size_t n) {
        const uint8_t* at = p_;
        p_ += std::min(n, left());
        return at;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

void drawCursor(RMDecoder& decoder, Input& in) {
    const int32_t width = in.u8() % 65;
    const int32_t height = in.u8() % 65;
    const uint32_t kind = in.u8() & 1;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> pixels(2 * count);
    std::vector<uint8_t> background(4 * count);
    std::vector<uint8_t> output(4 * count);
    const size_t shape = std::min(pixels.size(), in.left());
    std::copy_n(in.take(shape), shape, pixels.begin());
    const size_t back = std::min(background.size(), in.left());
    std::copy_n(in.take(back), back, background.begin());
    CursorRequest request;
    request.width = width;
    request.height = height;
    request.kind = kind;
    request.pixels = pixels;
    request.background = background;
    request.output = output;
    decoder.drawCursor(request);
    fuzzing::touch(output.data(), output.size());
}

// Decodes the frame now in the video buffer; false when the decoder refused it.
bool decodeFrame(RMDecoder& decoder, const VideoHeader& frame, UpdateList& updates, bool& result) {
    VideoHeader& target = decoder.videoHeader();
    target.width = frame.width;
    target.height = frame.height;
    target.dataLength = frame.dataLength;
    updates.count = 0;
    try {
        result = decoder.decode(updates);
    } catch (const ErrMsg&) {
        return false;  // the decoders' one refusal (a multi-session stream); the pump reports it
    }
    return true;
}

bool sameUpdates(const UpdateList& a, const UpdateList& b) {
    return a.count == b.count && std::equal(a.rects, a.rects + std::clamp(a.count, 0, kUpdateListCapacity), b.rects);
}

// The screen's video data buffer: 6 MiB in the cost build.
constexpr size_t kVideoDataSize = 6291456;

// The frame header after width and height: a payload length and the payload. The cost
// build reads a length of three bytes (up to the video data buffer) and a pattern of
// three bytes' length that fills it over and over (zeros for no pattern), so that a small
// input stands for a large frame. Returns the payload's length.
size_t readPayload(Input& in, std::vector<uint8_t>& video) {
    if constexpr (fuzzing::kCost) {
        const size_t length = std::min<size_t>(in.u24(), kVideoDataSize);
        const size_t given = std::min<size_t>(in.u24(), in.left());
        const uint8_t* pattern = in.take(given);
        if (given == 0) std::fill_n(video.begin(), length, 0);
        for (size_t i = 0; given > 0 && i < length; i += given)
            std::copy_n(pattern, std::min(given, length - i), video.begin() + static_cast<ptrdiff_t>(i));
        return length;
    } else {
        const size_t length = std::min<size_t>(in.u16(), in.left());
        std::copy_n(in.take(length), length, video.begin());
        return length;
    }
}

// REMOTEVIDEO_FUZZ_ENCODING (87, 88 or 89) keeps a cost campaign to one encoding.
uint32_t pinnedEncoding() {
    const char* v = std::getenv("REMOTEVIDEO_FUZZ_ENCODING");
    return v != nullptr ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : 0;
}

}  // namespace

// Input: encoding selector, two bytes of frame-buffer capacity in pixels (in the cost
// build, in units of 1024 pixels), then frames of width, height (two bytes each) and the
// payload (readPayload), while they fit; the rest is a cursor request.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    VideoHeader header;
    // The first input byte picks one of the encodings that have a decoder.
    const auto& encodings = remotevideo::encoding::kAll;
    header.encoding = encodings[in.u8() % std::size(encodings)];
    static const uint32_t pinned = pinnedEncoding();
    if (pinned != 0) header.encoding = pinned;
    std::vector<uint8_t> frame(fuzzing::frameBytes(in.u16()));
    std::vector<uint8_t> referenceFrame(frame.size());
    // The video buffer holds the largest payload; the bytes after each payload are
    // poisoned so that a codec reading past its data length is caught.
    static std::vector<uint8_t> costVideo(fuzzing::kCost ? kVideoDataSize : 0);
    std::vector<uint8_t> ownVideo(fuzzing::kCost ? 0 : std::max<size_t>(size, 4));
    std::vector<uint8_t>& video = fuzzing::kCost ? costVideo : ownVideo;
    // The kernels a viewer runs (REMOTEVIDEO_KERNELS picks another set to try) against the
    // scalar reference.
    auto make = [&](std::vector<uint8_t>& fb, const VideoKernels& kernels) {
        return createDecoder(header, video, fb, kernels);
    };
    std::unique_ptr<RMDecoder> decoder = make(frame, kernels::active());
    std::unique_ptr<RMDecoder> reference = make(referenceFrame, kernels::available().front());
    if (!decoder || !reference) return 0;
    auto updates = std::make_unique<UpdateList>();
    auto referenceUpdates = std::make_unique<UpdateList>();

    while (in.left() >= (fuzzing::kCost ? 10 : 6)) {
        VideoHeader next;
        // As the screen hands them over: the wire's 16-bit size without its sign.
        next.width = static_cast<uint16_t>(std::min<int>(in.u16(), 32768));
        next.height = static_cast<uint16_t>(std::min<int>(in.u16(), 32768));
        const size_t length = readPayload(in, video);
        next.dataLength = static_cast<uint32_t>(length);
        ASAN_POISON_MEMORY_REGION(video.data() + length, video.size() - length);

        bool result = false, referenceResult = false;
        const fuzzing::FrameClock clock;
        const bool decoded = decodeFrame(*decoder, next, *updates, result);
        clock.check("frame", header.encoding, next.width, next.height, length);
        // Decoding a frame again gives the same pixels and list: the retimed runs change nothing.
        fuzzing::checkPerByte("frame", header.encoding, next.width, next.height, decoder->bytesRead(), clock.elapsedMs(),
                              [&] {
                                  const fuzzing::FrameClock again;
                                  decodeFrame(*decoder, next, *updates, result);
                                  return again.elapsedMs();
                              });
        // Not timed: the plain kernels are the reference, not what a viewer runs.
        const bool referenceDecoded = decodeFrame(*reference, next, *referenceUpdates, referenceResult);
        ASAN_UNPOISON_MEMORY_REGION(video.data(), video.size());
        if (decoded != referenceDecoded || result != referenceResult || frame != referenceFrame) __builtin_trap();
        if (!decoded) return 0;

        if (updates->count < 0 || updates->count > kUpdateListCapacity) __builtin_trap();
        if (!sameUpdates(*updates, *referenceUpdates)) __builtin_trap();
        fuzzing::touch(frame.data(), frame.size());
    }
    drawCursor(*decoder, in);
    return 0;
}
