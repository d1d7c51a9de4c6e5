// Steady state allocates nothing: once the first frame has set a decoder up, further
// frames and the cursor composed over them take no memory from the heap. This program
// counts every operator new, so it is a test executable of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "ast2100_encoder.h"
#include "ast_jpeg_encoder.h"
#include "hermon_encoder.h"
#include "scene.h"
#include "viewer_fixture.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using testing_support::cursorMessage;
using testing_support::updateMessage;
using testing_support::ViewerEnd;

constexpr int kWidth = 128, kHeight = 96;
constexpr uint32_t kCursorMode = 1;  // the cursor composed over the frame

// The scene's frames as one encoding sends them, first frame whole, then the changes.
std::vector<std::vector<uint8_t>> messages(uint32_t encoding, sim::Sampling sampling) {
    sim::Scene scene(kWidth, kHeight);
    sim::Ast2100Encoder ast2100;
    sim::AstJpegEncoder astJpeg;
    sim::HermonEncoder hermon;
    std::vector<std::vector<uint8_t>> out;
    for (uint64_t tick = 0; tick < 5; ++tick) {
        scene.render(tick * 5);
        const sim::PictureView view{scene.pixels(), kWidth, kHeight, static_cast<size_t>(scene.stride())};
        std::vector<uint8_t> payload;
        if (encoding == 87) payload = ast2100.encodeChanges(view, sim::EncoderSettings{sampling, 4, 4, true});
        if (encoding == 88) payload = astJpeg.encodeChanges(view, sim::AstJpegSettings{});
        if (encoding == 89) payload = hermon.encodeChanges(view, sim::HermonDepth::Bits16);
        out.push_back(updateMessage(kWidth, kHeight, payload, encoding, kCursorMode));
        // The pointer moves with every frame.
        out.push_back(cursorMessage(static_cast<int32_t>(10 + tick), 20, 16, 16));
    }
    return out;
}

struct Stream {
    const char* name;
    uint32_t encoding;
    sim::Sampling sampling;
};

TEST(SteadyState, FramesAndCursorAllocateNothing) {
    for (const Stream& s : {Stream{"87 4:4:4", 87, sim::Sampling::Yuv444}, Stream{"87 4:2:0", 87, sim::Sampling::Yuv420},
                            Stream{"88", 88, sim::Sampling::Yuv420}, Stream{"89", 89, sim::Sampling::Yuv444}}) {
        SCOPED_TRACE(s.name);
        ViewerEnd v;
        const std::vector<std::vector<uint8_t>> sent = messages(s.encoding, s.sampling);
        const std::vector<uint16_t> shape(16 * 16, 0x0F0F);
        // Set-up: the first frame makes the decoder, the first cursor message its shape.
        v.controllerSends(sent[0]);
        ASSERT_GE(v.protocol->processMessage(), 0);
        v.controllerSends(cursorMessage(10, 20, 16, 16, &shape));
        v.protocol->processMessage();
        ASSERT_NE(v.screen->updateCursor(), nullptr);

        const long before = allocations.load();
        for (size_t i = 1; i < sent.size(); ++i) {
            v.controllerSends(sent[i]);
            v.protocol->processMessage();
            ASSERT_NE(v.screen->updateCursor(), nullptr);
        }
        EXPECT_EQ(allocations.load() - before, 0);
    }
}

}  // namespace
