// The vector kernels of encoding 89 against the scalar reference: each kernel on random
// pixels of every length up to 70 at every alignment and on every pixel value, and whole
// payloads decoded through decoders built on each set of kernels.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hermon_encoder.h"
#include "picture.h"
#include "video/cpu_features.h"
#include "video/hermon.h"
#include "video/hermon_convert.h"
#include "video/kernels.h"
#include "video/encodings.h"

using namespace remotevideo;

namespace {

struct KernelSet {
    std::string name;
    HermonKernels kernels;
};

// The vector kernels this build and processor run, beside the reference.
std::vector<KernelSet> vectorKernels() {
    std::vector<KernelSet> sets;
    if (hermon::kConvert8Sse2 != nullptr && hermon::kConvert16Sse2 != nullptr)
        sets.push_back({"sse2", {hermon::kConvert8Sse2, hermon::kConvert16Sse2}});
    if (cpu::hasAvx2() && hermon::kConvert8Avx2 != nullptr && hermon::kConvert16Avx2 != nullptr)
        sets.push_back({"avx2", {hermon::kConvert8Avx2, hermon::kConvert16Avx2}});
    if (hermon::kConvert8Neon != nullptr && hermon::kConvert16Neon != nullptr)
        sets.push_back({"neon", {hermon::kConvert8Neon, hermon::kConvert16Neon}});
    return sets;
}

std::vector<uint8_t> randomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Both kernels over the same input into copies of the same random bytes: everything,
// including what lies around the output, must come out equal.
void expectSameBytes(HermonConvert kernel, HermonConvert reference, const uint8_t* in, size_t pixels,
                     const std::vector<uint8_t>& background, size_t outOffset) {
    std::vector<uint8_t> want = background, got = background;
    reference(in, pixels, want.data() + outOffset);
    kernel(in, pixels, got.data() + outOffset);
    ASSERT_EQ(got, want);
}

TEST(HermonKernels, EveryLengthAndAlignmentGivesTheReferenceBytes) {
    const std::vector<KernelSet> sets = vectorKernels();
    if (sets.empty()) GTEST_SKIP() << "processor feature missing: SSE2 or NEON, which the vector kernels need";
    std::mt19937 rng(89);
    for (const KernelSet& set : sets) {
        for (bool eightBit : {true, false}) {
            const HermonConvert kernel = eightBit ? set.kernels.convert8 : set.kernels.convert16;
            const HermonConvert reference = eightBit ? hermon::convert8Scalar : hermon::convert16Scalar;
            const size_t inputSize = eightBit ? 1 : 2;
            for (size_t pixels = 0; pixels <= 70; ++pixels) {
                for (size_t inOffset = 0; inOffset < 4; ++inOffset) {
                    for (size_t outOffset = 0; outOffset < 4; ++outOffset) {
                        SCOPED_TRACE(set.name + (eightBit ? " 8-bit" : " 16-bit") + ", " + std::to_string(pixels) +
                                     " pixels, offsets " + std::to_string(inOffset) + "/" + std::to_string(outOffset));
                        const std::vector<uint8_t> in = randomBytes(rng, pixels * inputSize + inOffset);
                        const std::vector<uint8_t> background = randomBytes(rng, 4 * pixels + outOffset + 64);
                        expectSameBytes(kernel, reference, in.data() + inOffset, pixels, background, outOffset);
                    }
                }
            }
        }
    }
}

TEST(HermonKernels, EveryPixelValueGivesTheReferenceBytes) {
    const std::vector<KernelSet> sets = vectorKernels();
    if (sets.empty()) GTEST_SKIP() << "processor feature missing: SSE2 or NEON, which the vector kernels need";
    std::vector<uint8_t> bytes(256), words(2 * 65536);
    for (size_t v = 0; v < 256; ++v) bytes[v] = static_cast<uint8_t>(v);
    for (size_t v = 0; v < 65536; ++v) {
        words[2 * v] = static_cast<uint8_t>(v);
        words[2 * v + 1] = static_cast<uint8_t>(v >> 8);
    }
    for (const KernelSet& set : sets) {
        SCOPED_TRACE(set.name);
        expectSameBytes(set.kernels.convert8, hermon::convert8Scalar, bytes.data(), 256, std::vector<uint8_t>(1024), 0);
        expectSameBytes(set.kernels.convert16, hermon::convert16Scalar, words.data(), 65536, std::vector<uint8_t>(4 * 65536),
                        0);
    }
}

struct Frame {
    std::string name;
    uint16_t width;
    uint16_t height;
    std::vector<uint8_t> payload;
};

std::vector<uint8_t> header(uint8_t kind, bool eightBit, uint32_t count, uint32_t dataBytes) {
    std::vector<uint8_t> p = {kind, static_cast<uint8_t>(eightBit ? 1 : 0)};
    for (uint32_t v : {count, dataBytes})
        for (int s = 24; s >= 0; s -= 8) p.push_back(static_cast<uint8_t>(v >> s));
    return p;
}

// A full frame of `present` random bytes that announces `dataBytes`.
std::vector<uint8_t> fullFrame(std::mt19937& rng, bool eightBit, uint32_t dataBytes, size_t present) {
    std::vector<uint8_t> p = header(1, eightBit, 1, dataBytes);
    const std::vector<uint8_t> data = randomBytes(rng, present);
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// The simulator's full frames and block lists of a noise picture whose width and height
// are no multiple of 16, each also cut short at an odd length, and full frames made by
// hand: odd data byte counts, more announced than sent, more than the work buffer takes.
std::vector<Frame> frames() {
    std::mt19937 rng(1989);
    std::vector<Frame> out;
    sim::Picture picture(200, 120);
    for (auto& b : picture.pixels) b = static_cast<uint8_t>(rng());
    for (bool eightBit : {true, false}) {
        const std::string depth = eightBit ? "8" : "16";
        const auto d = eightBit ? sim::HermonDepth::Bits8 : sim::HermonDepth::Bits16;
        sim::HermonEncoder encoder;
        std::vector<Frame> encoded;
        encoded.push_back({"full" + depth, 200, 120, encoder.encodeFrame(picture.view(), d)});
        sim::Picture next = picture;
        for (int i = 0; i < 12; ++i) next.at((i * 37) % 200, (i * 53) % 120)[1 + i % 3] ^= 0x80;
        encoded.push_back({"blocks" + depth, 200, 120, encoder.encodeChanges(next.view(), d)});
        for (const Frame& f : encoded) {
            out.push_back(f);
            for (size_t cut : {f.payload.size() / 2 + 1, f.payload.size() - 1, size_t{10 + 6 + 255}}) {
                Frame shorter = f;
                shorter.name += "_cut" + std::to_string(cut);
                shorter.payload.resize(cut);
                out.push_back(shorter);
            }
        }
        out.push_back({"odd_count" + depth, 33, 7, fullFrame(rng, eightBit, 33 * 7 * 2 - 1, 33 * 7 * 2 - 1)});
        out.push_back({"more_announced" + depth, 33, 7, fullFrame(rng, eightBit, 33 * 7 * 2, 101)});
        out.push_back(
            {"above_work_buffer" + depth, 1920, 1200,
             fullFrame(rng, eightBit, 1920 * 1200 * (eightBit ? 1 : 2) + 1, 1920 * 1200 * (eightBit ? 1 : 2) + 1)});
    }
    return out;
}

struct Decoded {
    bool result = false;
    std::vector<UpdateRect> rects;
    std::vector<uint8_t> frame;
};

// One decode of the payload, on a decoder built with the given kernels, into a frame
// buffer of `capacity` bytes (null when 0) within random bytes of its own.
Decoded decodeWith(const HermonKernels& kernels, const Frame& f, size_t capacity, const std::vector<uint8_t>& background) {
    Decoded d;
    d.frame = background;
    std::vector<uint8_t> video = f.payload;  // exactly the payload: the sanitizers see a read past it
    VideoHeader h{};
    h.encoding = encoding::kHermon;
    HermonVideoDecoder decoder(h, video, std::span<uint8_t>(capacity > 0 ? d.frame.data() : nullptr, capacity), kernels);
    VideoHeader& vh = decoder.videoHeader();
    vh.width = f.width;
    vh.height = f.height;
    vh.dataLength = static_cast<uint32_t>(video.size());
    auto list = std::make_unique<UpdateList>();
    list->count = 0;
    d.result = decoder.decode(*list);
    d.rects.assign(list->rects, list->rects + list->count);
    return d;
}

TEST(HermonKernels, WholeFramesDecodeAsThroughTheReference) {
    const std::vector<KernelSet> sets = vectorKernels();
    if (sets.empty()) GTEST_SKIP() << "processor feature missing: SSE2 or NEON, which the vector kernels need";
    std::mt19937 rng(7);
    for (const Frame& f : frames()) {
        const size_t full = static_cast<size_t>(f.width) * f.height * 4;
        // The whole frame, one that ends inside a pixel and in the middle of a row, and none.
        for (size_t capacity : {full, full - 3, full / 3 + 1, size_t{0}}) {
            SCOPED_TRACE(f.name + ", capacity " + std::to_string(capacity));
            const std::vector<uint8_t> background = randomBytes(rng, capacity + 64);
            const Decoded want = decodeWith(kernels::available().front().hermon, f, capacity, background);
            for (const KernelSet& set : sets) {
                SCOPED_TRACE(set.name);
                const Decoded got = decodeWith(set.kernels, f, capacity, background);
                EXPECT_EQ(got.result, want.result);
                EXPECT_EQ(got.rects, want.rects);
                EXPECT_TRUE(got.frame == want.frame);
            }
        }
    }
}

}  // namespace
