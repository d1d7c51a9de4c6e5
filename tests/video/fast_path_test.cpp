// The vector kernels against the scalar reference: the same bytes for every sample value,
// and the same frames, update lists and results for whole streams, damaged ones included.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ast2100_encoder.h"
#include "ast_jpeg_encoder.h"
#include "decode_harness.h"
#include "picture.h"
#include "scene.h"
#include "video/ycc_store.h"

using namespace remotevideo;

namespace {

std::vector<uint8_t> randomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Samples: random, then every value in each plane against fixed extremes in the others.
std::vector<std::vector<uint8_t>> samplePlanes(std::mt19937& rng) {
    std::vector<std::vector<uint8_t>> sets;
    for (int i = 0; i < 200; ++i) sets.push_back(randomBytes(rng, 6 * 64));
    for (int plane = 0; plane < 6; ++plane) {
        for (uint8_t other : {uint8_t{0}, uint8_t{255}}) {
            for (int start = 0; start < 256; start += 64) {
                std::vector<uint8_t> s(6 * 64, other);
                for (int i = 0; i < 64; ++i) s[64 * plane + i] = static_cast<uint8_t>(start + i);
                sets.push_back(s);
            }
        }
    }
    return sets;
}

TEST(FastPathTest, ColourKernelsMatchTheReference) {
    const YccStore fast = ycc::fastest();
    if (fast.store444 == ycc::store444Scalar)
        GTEST_SKIP() << "no vector kernels in this build";
    std::mt19937 rng(87);
    constexpr size_t kStride = 16 * 4 + 12;  // wider than a macroblock: stray writes show
    for (const auto& s : samplePlanes(rng)) {
        // Planes: four luma quarters, Cb, Cr. Byte 0 of every pixel must survive.
        const uint8_t* luma[4] = {s.data(), s.data() + 64, s.data() + 128, s.data() + 192};
        const uint8_t* cb = s.data() + 256;
        const uint8_t* cr = s.data() + 320;
        const std::vector<uint8_t> before = randomBytes(rng, 16 * kStride);

        std::vector<uint8_t> want = before, got = before;
        ycc::store444Scalar(luma[0], cb, cr, want.data(), kStride);
        fast.store444(luma[0], cb, cr, got.data(), kStride);
        ASSERT_EQ(want, got) << "4:4:4";

        want = got = before;
        ycc::store420Scalar(luma, cb, cr, want.data(), kStride);
        fast.store420(luma, cb, cr, got.data(), kStride);
        ASSERT_EQ(want, got) << "4:2:0";

        for (int rows : {16, 15, 1, 0}) {
            want = got = before;
            ycc::store420FullScalar(luma, cb, cr, want.data(), kStride, rows);
            fast.store420Full(luma, cb, cr, got.data(), kStride, rows);
            ASSERT_EQ(want, got) << "4:2:0 full range, rows " << rows;
        }
    }
}

// Two decoders of one encoding, one on the reference kernels. The codec behind a decoder
// is built at its first frame, so the choice is made around every decode.
struct Pair {
    std::unique_ptr<testing_support::DecodeHarness> reference, fast;

    explicit Pair(uint32_t encoding)
        : reference(std::make_unique<testing_support::DecodeHarness>(encoding)),
          fast(std::make_unique<testing_support::DecodeHarness>(encoding)) {}

    void expectSame(const std::vector<uint8_t>& payload, int width, int height, const std::string& what) {
        ycc::useReference(true);
        const bool want = reference->decode(payload, width, height);
        ycc::useReference(false);
        const bool got = fast->decode(payload, width, height);
        ASSERT_EQ(want, got) << what;
        const UpdateList& a = reference->updates();
        const UpdateList& b = fast->updates();
        ASSERT_EQ(a.count, b.count) << what;
        for (int i = 0; i < a.count && i < kUpdateListCapacity; ++i) {
            ASSERT_EQ(a.rects[i].x, b.rects[i].x) << what;
            ASSERT_EQ(a.rects[i].y, b.rects[i].y) << what;
            ASSERT_EQ(a.rects[i].w, b.rects[i].w) << what;
            ASSERT_EQ(a.rects[i].h, b.rects[i].h) << what;
        }
        ASSERT_EQ(reference->decoder().rowStride(), fast->decoder().rowStride());
        const size_t rowBytes = static_cast<size_t>(reference->decoder().rowStride());
        // The padded height: the last macroblock row is written too.
        for (int y = 0; y < (height + 15) / 16 * 16; ++y)
            ASSERT_EQ(0, std::memcmp(reference->pixel(0, y), fast->pixel(0, y), rowBytes)) << what << " row " << y;
    }
};

constexpr int kWidth = 800, kHeight = 600;
constexpr size_t kHeaderBytes88 = 8;  // selectors and scales before the codes

// The simulator's scene over the desktop picture (noise where the picture is missing).
sim::Scene scene(std::mt19937& rng) {
    sim::Scene s(kWidth, kHeight);
    const sim::Picture desktop = sim::loadPng(std::string(RV_PICTURES_DIR) + "/desktop_1024x768.png");
    if (desktop.width > 0)
        s.setBackground(desktop.pixels, desktop.width, desktop.height);
    else
        s.setBackground(randomBytes(rng, size_t{kWidth} * kHeight * 4), kWidth, kHeight);
    return s;
}

// Random bytes over the codes after the header, then a payload of noise behind the same header.
void expectSameDamaged(Pair& pair, std::vector<uint8_t> payload, size_t header, std::mt19937& rng,
                       const std::string& what) {
    for (int i = 0; i < 40; ++i) payload[header + rng() % (payload.size() - header)] = static_cast<uint8_t>(rng());
    ASSERT_NO_FATAL_FAILURE(pair.expectSame(payload, kWidth, kHeight, what + " damaged"));
    std::vector<uint8_t> noise = randomBytes(rng, header + rng() % 20000);
    std::copy(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(header), noise.begin());
    ASSERT_NO_FATAL_FAILURE(pair.expectSame(noise, kWidth, kHeight, what + " noise"));
}

// A few frames of changes at both samplings and three quality levels, then damaged.
TEST(FastPathTest, Encoding87StreamsDecodeTheSame) {
    std::mt19937 rng(2100);
    sim::Scene scene = ::scene(rng);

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
    sim::Scene scene = ::scene(rng);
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
