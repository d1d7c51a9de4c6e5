// Decoders on the vector kernels against decoders on the scalar reference: the same frames,
// update lists and results for whole streams, damaged ones included. The kernels one by
// one are compared in kernel_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ast2100_encoder.h"
#include "ast_jpeg_encoder.h"
#include "decode_harness.h"
#include "picture.h"
#include "random_bytes.h"
#include "scene.h"
#include "test_pictures.h"
#include "video/kernels.h"

using namespace remotevideo;
using testing_support::randomBytes;

namespace {

// Decoders of one encoding: one on the scalar reference, one on each set of vector kernels
// that this build and processor have (video/kernels.h).
struct Pair {
    std::unique_ptr<testing_support::DecodeHarness> reference;
    std::vector<std::pair<std::string, std::unique_ptr<testing_support::DecodeHarness>>> vectors;

    explicit Pair(uint32_t encoding)
        : reference(std::make_unique<testing_support::DecodeHarness>(encoding, kernels::available().front())) {
        for (const VideoKernels& set : kernels::available().subspan(1))
            vectors.emplace_back(set.name, std::make_unique<testing_support::DecodeHarness>(encoding, set));
    }

    void expectSame(const std::vector<uint8_t>& payload, int width, int height, const std::string& what) {
        const bool want = reference->decode(payload, width, height);
        for (auto& [name, fast] : vectors) {
            const std::string where = what + " (" + name + ")";
            const bool got = fast->decode(payload, width, height);
            ASSERT_EQ(want, got) << where;
            const UpdateList& a = reference->updates();
            const UpdateList& b = fast->updates();
            ASSERT_EQ(a.count, b.count) << where;
            for (int i = 0; i < a.count && i < kUpdateListCapacity; ++i) ASSERT_EQ(a.rects[i], b.rects[i]) << where;
            ASSERT_EQ(reference->decoder().rowStride(), fast->decoder().rowStride()) << where;
            const size_t rowBytes = static_cast<size_t>(reference->decoder().rowStride());
            // The padded height: the last macroblock row is written too.
            for (int y = 0; y < (height + 15) / 16 * 16; ++y)
                ASSERT_EQ(0, std::memcmp(reference->pixel(0, y), fast->pixel(0, y), rowBytes)) << where << " row " << y;
        }
    }
};

constexpr int kWidth = 800, kHeight = 600;
constexpr size_t kHeaderBytes88 = 8;  // selectors and scales before the codes

// The simulator's scene over the desktop picture.
::testing::AssertionResult desktopScene(sim::Scene& scene) {
    sim::Picture desktop;
    ::testing::AssertionResult loaded = testing_support::loadTestPicture("desktop_1024x768.png", desktop);
    if (loaded) scene.setBackground(desktop.pixels, desktop.width, desktop.height);
    return loaded;
}

// Random bytes over the codes after the header, then a payload of noise behind the same header.
void expectSameDamaged(Pair& pair, std::vector<uint8_t> payload, size_t header, std::mt19937& rng, const std::string& what) {
    for (int i = 0; i < 40; ++i) payload[header + rng() % (payload.size() - header)] = static_cast<uint8_t>(rng());
    ASSERT_NO_FATAL_FAILURE(pair.expectSame(payload, kWidth, kHeight, what + " damaged"));
    std::vector<uint8_t> noise = randomBytes(rng, header + rng() % 20000);
    std::copy(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(header), noise.begin());
    ASSERT_NO_FATAL_FAILURE(pair.expectSame(noise, kWidth, kHeight, what + " noise"));
}

// A few frames of changes at both samplings and three quality levels, then damaged.
TEST(FastPathTest, Encoding87StreamsDecodeTheSame) {
    std::mt19937 rng(2100);
    sim::Scene scene(kWidth, kHeight);
    ASSERT_TRUE(desktopScene(scene));

    for (sim::Sampling sampling : {sim::Sampling::Yuv444, sim::Sampling::Yuv420}) {
        for (uint8_t selector : {uint8_t{0}, uint8_t{4}, uint8_t{11}}) {
            Pair pair(87);
            sim::Ast2100Encoder encoder;
            const sim::EncoderSettings settings{sampling, selector, selector, true};
            for (uint64_t tick = 0; tick < 3; ++tick) {
                scene.render(tick * 7);
                const sim::PictureView view{scene.pixels(), kWidth, kHeight, static_cast<size_t>(scene.stride())};
                std::vector<uint8_t> payload = encoder.encodeChanges(view, settings);
                const std::string what = "selector " + std::to_string(selector) + " tick " + std::to_string(tick);
                ASSERT_NO_FATAL_FAILURE(pair.expectSame(payload, kWidth, kHeight, what));
                ASSERT_NO_FATAL_FAILURE(expectSameDamaged(pair, payload, 4, rng, what));
            }
        }
    }
}

TEST(FastPathTest, Encoding88StreamsDecodeTheSame) {
    std::mt19937 rng(88);
    sim::Scene scene(kWidth, kHeight);
    ASSERT_TRUE(desktopScene(scene));
    for (uint8_t selector : {uint8_t{0}, uint8_t{4}, uint8_t{7}}) {
        Pair pair(88);
        sim::AstJpegEncoder encoder;
        const sim::AstJpegSettings settings{selector, 16, 0, 16, false};
        for (uint64_t tick = 0; tick < 3; ++tick) {
            scene.render(tick * 7);
            const sim::PictureView view{scene.pixels(), kWidth, kHeight, static_cast<size_t>(scene.stride())};
            const std::vector<uint8_t> payload = encoder.encodeChanges(view, settings);
            const std::string what = "selector " + std::to_string(selector) + " tick " + std::to_string(tick);
            ASSERT_NO_FATAL_FAILURE(pair.expectSame(payload, kWidth, kHeight, what));
            ASSERT_NO_FATAL_FAILURE(expectSameDamaged(pair, payload, kHeaderBytes88, rng, what));
        }
    }
}

}  // namespace
