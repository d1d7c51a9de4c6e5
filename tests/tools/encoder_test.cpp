// The simulator's encoding-87 encoder through our decoder: whole frames of realistic
// pictures, and frames of only the blocks that changed.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "ast2100_encoder.h"
#include "decode_harness.h"
#include "picture.h"
#include "test_pictures.h"

namespace sim {
// GoogleTest finds it next to the type: a sampling by its name, not as a byte.
void PrintTo(Sampling s, std::ostream* os) { *os << (s == Sampling::Yuv444 ? "yuv444" : "yuv420"); }
}  // namespace sim

namespace {

using sim::Picture;
using sim::Sampling;
using testing_support::DecodeHarness;

using testing_support::loadTestPicture;

struct Fidelity {
    double psnr;
    int maxError;
};

Fidelity compare(const Picture& want, const DecodeHarness& got) {
    double squares = 0;
    int maxError = 0;
    for (int y = 0; y < want.height; ++y) {
        for (int x = 0; x < want.width; ++x) {
            for (int k = 1; k < 4; ++k) {
                int d = got.pixel(x, y)[k] - want.at(x, y)[k];
                squares += d * d;
                maxError = std::max(maxError, std::abs(d));
            }
        }
    }
    double mse = squares / (3.0 * want.width * want.height);
    return {mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse), maxError};
}

// The largest error over the 8x8 blocks of at most four colours, which the encoder paints
// from the colour cache: only the rounding of each colour to Y, Cb and Cr separates them
// from the source. -1 when the picture has no such block.
int fewColourError(const Picture& want, const DecodeHarness& got) {
    int worst = -1;
    for (int by = 0; by + 8 <= want.height; by += 8) {
        for (int bx = 0; bx + 8 <= want.width; bx += 8) {
            std::set<uint32_t> colours;
            for (int y = by; y < by + 8; ++y)
                for (int x = bx; x < bx + 8; ++x) {
                    const uint8_t* p = want.at(x, y);
                    colours.insert(uint32_t{p[1]} | uint32_t{p[2]} << 8 | uint32_t{p[3]} << 16);
                }
            if (colours.size() > 4) continue;
            for (int y = by; y < by + 8; ++y)
                for (int x = bx; x < bx + 8; ++x)
                    for (int k = 1; k < 4; ++k) worst = std::max(worst, std::abs(got.pixel(x, y)[k] - want.at(x, y)[k]));
        }
    }
    return worst;
}

bool sameDecode(const DecodeHarness& a, const DecodeHarness& b, int width, int height) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 1; k < 4; ++k)
                if (a.pixel(x, y)[k] != b.pixel(x, y)[k]) return false;
    return true;
}

// Sends the picture whole, as the first frame of a session: nothing is left for a second.
void sendWhole(sim::Ast2100Encoder& encoder, DecodeHarness& decoder, const Picture& p,
               const sim::EncoderSettings& settings) {
    ASSERT_TRUE(decoder.decode(encoder.encodeFrame(p.view(), settings), p.width, p.height));
    ASSERT_TRUE(decoder.decode(encoder.encodeChanges(p.view(), settings), p.width, p.height));
    ASSERT_EQ(encoder.blocksWritten(), 0);
}

struct RoundTripCase {
    const char* name;
    const char* file;
    int width;  // cropped from the top left
    int height;
    Sampling sampling;
    uint8_t luma;
    bool vq;
    double minPsnr;
    int maxError;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, DecodesCloseToTheSource) {
    const RoundTripCase& c = GetParam();
    Picture full;
    ASSERT_TRUE(loadTestPicture(c.file, full));
    Picture p = sim::crop(full, 0, 0, c.width, c.height);
    sim::EncoderSettings settings{c.sampling, c.luma, c.luma, c.vq};
    sim::Ast2100Encoder encoder;
    DecodeHarness decoder;
    sendWhole(encoder, decoder, p, settings);
    Fidelity f = compare(p, decoder);
    EXPECT_GE(f.psnr, c.minPsnr);
    EXPECT_LE(f.maxError, c.maxError);
    if (c.vq && c.sampling == Sampling::Yuv444) {
        int few = fewColourError(p, decoder);
        EXPECT_GE(few, 0);
        EXPECT_LE(few, 2);
    }
}

// Measured: 32.7 dB at selector 4 (the worst pixels sit on text edges), 39.9 dB at 7 with
// DCT blocks only, 30.4 dB at 4:2:0, within one level on the firmware screen, whose blocks
// are nearly all painted from the colour cache, and 47-49 dB on the tiny corners.
INSTANTIATE_TEST_SUITE_P(
    , RoundTripTest,
    ::testing::Values(
        RoundTripCase{"desktop444", "desktop_1024x768.png", 1024, 768, Sampling::Yuv444, 4, true, 31, 160},
        RoundTripCase{"desktop444_dct_only", "desktop_1024x768.png", 1024, 768, Sampling::Yuv444, 7, false, 38, 80},
        RoundTripCase{"desktop420", "desktop_1024x768.png", 1024, 768, Sampling::Yuv420, 4, false, 29, 160},
        // Sizes off the block grid: the padding repeats the last row and column.
        RoundTripCase{"desktop444_padded", "desktop_1024x768.png", 1000, 750, Sampling::Yuv444, 4, true, 31, 160},
        RoundTripCase{"desktop420_padded", "desktop_1024x768.png", 1010, 762, Sampling::Yuv420, 4, false, 29, 160},
        RoundTripCase{"bios444", "bios_1024x768.png", 1024, 768, Sampling::Yuv444, 4, true, 50, 2},
        // Smaller than one block: all of it is padding but one corner.
        RoundTripCase{"tiny444", "desktop_1024x768.png", 5, 3, Sampling::Yuv444, 7, false, 40, 8},
        RoundTripCase{"tiny420", "desktop_1024x768.png", 13, 7, Sampling::Yuv420, 7, false, 40, 8}),
    [](const auto& p) { return std::string(p.param.name); });

// Paints a w x h rectangle of one colour (blue, green, red).
void fill(Picture& p, int x0, int y0, int w, int h, uint8_t b, uint8_t g, uint8_t r) {
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            uint8_t* px = p.at(x, y);
            px[1] = b;
            px[2] = g;
            px[3] = r;
        }
    }
}

class ChangesTest : public ::testing::TestWithParam<Sampling> {};

TEST_P(ChangesTest, SendsOnlyChangedBlocks) {
    const Sampling sampling = GetParam();
    const int bs = sim::blockSize(sampling);
    const sim::EncoderSettings settings{sampling, 4, 4, true};
    // Off the block grid in both directions, so the last column and row are partial.
    Picture source;
    ASSERT_TRUE(loadTestPicture("desktop_1024x768.png", source));
    Picture before = sim::crop(source, 0, 0, 1000, 750);

    Picture after = before;
    fill(after, 100, 100, 30, 20, 10, 200, 30);  // spans several blocks
    fill(after, 995, 745, 5, 5, 255, 255, 255);  // the partial corner block
    after.at(517, 333)[2] ^= 1;                  // one level of one pixel
    after.at(40, 600)[0] ^= 0xFF;                // byte 0 is not part of the picture

    std::set<std::pair<int, int>> changed;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x)
            for (int k = 1; k < 4; ++k)
                if (before.at(x, y)[k] != after.at(x, y)[k]) changed.insert({x / bs, y / bs});

    sim::Ast2100Encoder encoder;
    DecodeHarness decoder;
    ASSERT_TRUE(decoder.decode(encoder.encodeFrame(before.view(), settings), before.width, before.height));
    // The first frame holds every block: 125 x 94 at 4:4:4, more than the 4096 of the
    // budget's floor.
    EXPECT_EQ(encoder.blocksWritten(), ((1000 + bs - 1) / bs) * ((750 + bs - 1) / bs));
    ASSERT_TRUE(decoder.decode(encoder.encodeChanges(before.view(), settings), before.width, before.height));
    ASSERT_TRUE(decoder.decode(encoder.encodeChanges(before.view(), settings), before.width, before.height));
    EXPECT_EQ(decoder.updates().count, 0);

    ASSERT_TRUE(decoder.decode(encoder.encodeChanges(after.view(), settings), after.width, after.height));
    std::set<std::pair<int, int>> listed;
    for (int i = 0; i < decoder.updates().count; ++i) {
        const remotevideo::UpdateRect& r = decoder.updates().rects[i];
        EXPECT_EQ(r.w, bs);
        listed.insert({r.x, r.y});
    }
    EXPECT_EQ(listed, changed);
    EXPECT_EQ(decoder.updates().count, static_cast<int>(changed.size()));

    // Blocks decode the same whichever frame carries them, so the result is exactly a
    // whole-frame encoding of the new picture.
    sim::Ast2100Encoder wholeEncoder;
    DecodeHarness whole;
    sendWhole(wholeEncoder, whole, after, settings);
    EXPECT_TRUE(sameDecode(decoder, whole, after.width, after.height));
}

INSTANTIATE_TEST_SUITE_P(, ChangesTest, ::testing::Values(Sampling::Yuv444, Sampling::Yuv420),
                         [](const auto& p) { return ::testing::PrintToString(p.param); });

}  // namespace
