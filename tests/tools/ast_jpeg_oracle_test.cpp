// Our encoding-88 decoder against libjpeg-turbo on the same quantised coefficients, as for
// encoding 87: libjpeg compresses a picture at 4:2:0 with this format's tables, its
// coefficients are re-packed as an encoding-88 stream, and our decode must match libjpeg's
// decode converted through this format's colour terms. Also the simulator's encoder
// through our decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "ast_jpeg_encoder.h"
#include "decode_harness.h"
#include "jpeg_reference.h"
#include "picture.h"
#include "test_pictures.h"
#include "video/ast_tables.h"

namespace {

// The colour terms of encoding 88: the luma sample as it is, studio-range chroma.
std::array<int, 3> jpegRgb(int y, int cb, int cr) {
    auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    return {clamp(y + ((-16875520 + 132096 * cb) >> 16)),
            clamp(y + (((6815744 - 53248 * cr) + (3309568 - 25600 * cb)) >> 16)),
            clamp(y + ((-13369344 + 104704 * cr) >> 16))};
}

jpeg_reference::Tables tablesFor(const sim::AstJpegSettings& s) {
    jpeg_reference::Tables t{};
    const auto luma = remotevideo::ast::quantTable(s.selector, false);
    const auto chroma = remotevideo::ast::quantTable(s.selector, !s.chromaUsesLuma);
    for (int i = 0; i < 64; ++i) {
        t.luma[i] = std::clamp<unsigned>(luma[i] * 16u / s.scale, 1, 255);
        t.chroma[i] = std::clamp<unsigned>(chroma[i] * 16u / s.scale, 1, 255);
    }
    return t;
}

// Per-channel differences between a decoded frame and wanted pixels (blue, green, red).
struct Difference {
    int max = 0;
    double mean = 0;
};
template <typename Want>
Difference compare(const testing_support::DecodeHarness& d, int w, int h, Want want) {
    Difference diff;
    long sum = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::array<int, 3> expected = want(x, y);
            const uint8_t* got = d.pixel(x, y);
            for (int k = 0; k < 3; ++k) {
                const int e = std::abs(got[k + 1] - expected[k]);
                diff.max = std::max(diff.max, e);
                sum += e;
            }
        }
    }
    diff.mean = static_cast<double>(sum) / (3.0 * w * h);
    return diff;
}

struct JpegOracleCase {
    const char* name;
    sim::AstJpegSettings settings;
    int maxDiff;
    double maxMean;
};

void PrintTo(const JpegOracleCase& c, std::ostream* os) { *os << c.name; }

class AstJpegOracle : public ::testing::TestWithParam<JpegOracleCase> {};

TEST_P(AstJpegOracle, DecodeMatchesLibjpeg) {
    const JpegOracleCase& c = GetParam();
    sim::Picture picture;
    ASSERT_TRUE(testing_support::loadTestPicture("desktop_1024x768.png", picture));
    ASSERT_EQ(picture.width, 1024);
    const int w = picture.width, h = picture.height;

    const std::vector<uint8_t> jpeg = jpeg_reference::compressXbgr(picture.pixels.data(), w, h, true, tablesFor(c.settings));
    const std::vector<uint8_t> reference = jpeg_reference::decodeYcc(jpeg);
    const jpeg_reference::Coefficients coef = jpeg_reference::readCoefficients(jpeg);
    const auto& [y, cb, cr] = coef.components;
    sim::AstJpegWriter writer;
    writer.begin(w, h, c.settings);
    sim::CoefBlock blocks[6];
    for (int row = 0; row < writer.rows(); ++row) {
        for (int col = 0; col < writer.columns(); ++col) {
            for (int q = 0; q < 4; ++q) blocks[q] = y.at(2 * col + q % 2, 2 * row + q / 2);
            blocks[4] = cb.at(col, row);
            blocks[5] = cr.at(col, row);
            writer.macroblock(col, row, blocks);
        }
    }

    testing_support::DecodeHarness decoder(88);
    ASSERT_TRUE(decoder.decode(writer.end(), w, h));
    const Difference d = compare(decoder, w, h, [&](int x, int yy) {
        const uint8_t* ycc = &reference[(static_cast<size_t>(yy) * w + x) * 3];
        return jpegRgb(ycc[0], ycc[1], ycc[2]);
    });
    EXPECT_LE(d.max, c.maxDiff) << "mean " << d.mean;
    EXPECT_LE(d.mean, c.maxMean);
}

// As for encoding 87, libjpeg keeps two more fraction bits of the dequantised values.
// Measured on this picture: at most 6 per channel (mean 0.23) at selector 4 and with
// chroma from the luma table, 10 (mean 0.49) at selector 7 with scale 8. Ignoring the
// chroma-uses-luma flag is off by 239 (mean 13).
INSTANTIATE_TEST_SUITE_P(, AstJpegOracle,
                         ::testing::Values(JpegOracleCase{"selector4", {4, 16, 0, 16, false}, 8, 0.3},
                                           JpegOracleCase{"chromaUsesLuma", {2, 16, 0, 16, true}, 8, 0.3},
                                           JpegOracleCase{"selector7scale8", {7, 8, 0, 16, false}, 20, 0.5}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(AstJpegEncoder, ChangedMacroblocksOnlyAndCloseToThePicture) {
    sim::Picture whole;
    ASSERT_TRUE(testing_support::loadTestPicture("desktop_1024x768.png", whole));
    sim::Picture picture = sim::crop(whole, 100, 100, 300, 200);  // not a multiple of 16
    const sim::AstJpegSettings settings{7, 16, 0, 16, false};
    sim::AstJpegEncoder encoder;
    testing_support::DecodeHarness decoder(88);
    ASSERT_TRUE(decoder.decode(encoder.encodeFrame(picture.view(), settings), 300, 200));
    EXPECT_EQ(encoder.macroblocksWritten(), 19 * 13);
    // Measured: mean 1.2 per channel at selector 7.
    auto source = [&](int x, int y) {
        const uint8_t* p = picture.at(x, y);
        return std::array<int, 3>{p[1], p[2], p[3]};
    };
    Difference d = compare(decoder, 300, 200, source);
    EXPECT_LE(d.mean, 2.0) << d.max;

    // A change within two macroblocks that do not follow each other: each carries its position.
    for (int yy = 40; yy < 50; ++yy) picture.at(20, yy)[3] = 255;
    for (int yy = 150; yy < 160; ++yy) picture.at(290, yy)[1] = 0;
    ASSERT_TRUE(decoder.decode(encoder.encodeChanges(picture.view(), settings), 300, 200));
    EXPECT_EQ(encoder.macroblocksWritten(), 2);
    d = compare(decoder, 300, 200, source);
    EXPECT_LE(d.mean, 2.0) << d.max;

    const std::vector<uint8_t> same = encoder.encodeChanges(picture.view(), settings);
    EXPECT_EQ(encoder.macroblocksWritten(), 0);
    EXPECT_EQ(same.size(), 8u);
}

}  // namespace
