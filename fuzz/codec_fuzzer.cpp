// One codec alone, frame after frame, with header fields from the input, and the cursor
// composition of its decoder.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz_link.h"
#include "host/errmsg.h"
#include "video/decoder.h"

using namespace remotevideo;

namespace {

// The encodings that have a decoder; the first input byte picks one.
constexpr uint32_t kEncodings[] = {87, 88, 89};

class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    size_t left() const { return static_cast<size_t>(end_ - p_); }
    uint8_t u8() { return left() >= 1 ? *p_++ : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() << 8 | u8()); }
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
    request.pixels = pixels.data();
    request.background = background.data();
    request.output = output.data();
    decoder.drawCursor(request);
    fuzzing::touch(output.data(), output.size());
}

}  // namespace

// Input: encoding selector, two bytes of frame-buffer capacity in pixels, then frames of
// width, height, payload length (two bytes each) and payload, while they fit; the rest
// is a cursor request.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    VideoHeader header;
    header.encoding = kEncodings[in.u8() % std::size(kEncodings)];
    std::vector<uint8_t> frame(static_cast<size_t>(in.u16() % 16385) * 4);
    // The video buffer holds the largest payload; the bytes after each payload are
    // poisoned so that a codec reading past its data length is caught.
    std::vector<uint8_t> video(std::max<size_t>(size, 4));
    std::unique_ptr<RMDecoder> decoder(
        createDecoder(header, video.data(), frame.empty() ? nullptr : frame.data(), frame.size()));
    if (!decoder) return 0;
    auto updates = std::make_unique<UpdateList>();

    while (in.left() >= 6) {
        const uint16_t width = in.u16();
        const uint16_t height = in.u16();
        const size_t length = std::min<size_t>(in.u16(), in.left());
        std::copy_n(in.take(length), length, video.begin());
        ASAN_POISON_MEMORY_REGION(video.data() + length, video.size() - length);

        VideoHeader& target = decoder->videoHeader();
        target.width = static_cast<int16_t>(std::min<int>(width, INT16_MAX));
        target.height = static_cast<int16_t>(std::min<int>(height, INT16_MAX));
        target.dataLength = static_cast<uint32_t>(length);
        updates->count = 0;
        bool refused = false;
        try {
            decoder->decode(*updates);
        } catch (const ErrMsg&) {
            refused = true;  // the decoders' one refusal (a multi-session stream); the pump reports it
        }
        ASAN_UNPOISON_MEMORY_REGION(video.data(), video.size());
        if (refused) return 0;

        if (updates->count < 0 || updates->count > kUpdateListCapacity) __builtin_trap();
        fuzzing::touch(frame.data(), frame.size());
    }
    drawCursor(*decoder, in);
    return 0;
}
