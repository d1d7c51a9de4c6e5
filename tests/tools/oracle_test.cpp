// Our decoder against libjpeg-turbo on the same quantised coefficients: libjpeg compresses
// a picture with our quantisation tables and the standard Huffman tables, its coefficients
// are re-packed as an encoding-87 stream, and our decode must match libjpeg's own decode
// (fast integer IDCT, replicated chroma) converted through the same studio-range tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "ast2100_writer.h"
#include "decode_harness.h"
#include "jpeg_reference.h"
#include "picture.h"
#include "test_pictures.h"

namespace {

using sim::Sampling;

// The decoder's BT.601 conversion of one sample triple, as (blue, green, red).
std::array<int, 3> studioRgb(int y, int cb, int cr) {
    auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    int yt = (-1187776 + 76284 * y) >> 16;
    return {clamp(yt + ((-16875520 + 132096 * cb) >> 16)),
            clamp(yt + ((3309568 - 25600 * cb) >> 16) + ((6848512 - 53248 * cr) >> 16)),
            clamp(yt + ((-13369344 + 104704 * cr) >> 16))};
}

// The JPEG's coefficients as an encoding-87 frame, every block in order.
std::vector<uint8_t> repack(const jpeg_reference::Coefficients& coef, int width, int height, Sampling sampling, uint8_t luma,
                            uint8_t chroma, bool refresh) {
    sim::Ast2100Writer w;
    w.begin(width, height, sampling, luma, chroma);
    const auto& [y, cb, cr] = coef.components;
    sim::CoefBlock blocks[6];
    for (int row = 0; row < w.rows(); ++row) {
        for (int col = 0; col < w.columns(); ++col) {
            if (sampling == Sampling::Yuv420) {
                for (int q = 0; q < 4; ++q) blocks[q] = y.at(2 * col + q % 2, 2 * row + q / 2);
                blocks[4] = cb.at(col, row);
                blocks[5] = cr.at(col, row);
            } else {
                blocks[0] = y.at(col, row);
                blocks[1] = cb.at(col, row);
                blocks[2] = cr.at(col, row);
            }
            w.dct(col, row, blocks, refresh);
        }
    }
    return w.end();
}

struct OracleCase {
    const char* name;
    Sampling sampling;
    uint8_t luma;
    uint8_t chroma;
    bool refresh;  // blocks coded with the selector-0 tables whatever the header says
    int maxDiff;   // per channel
    double maxMean;
};

void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }

class OracleTest : public ::testing::TestWithParam<OracleCase> {};

TEST_P(OracleTest, DecodeMatchesLibjpeg) {
    const OracleCase& c = GetParam();
    sim::Picture picture;
    ASSERT_TRUE(testing_support::loadTestPicture("desktop_1024x768.png", picture));
    ASSERT_EQ(picture.width, 1024);
    const int w = picture.width, h = picture.height;
    bool yuv420 = c.sampling == Sampling::Yuv420;

    auto tables = c.refresh ? jpeg_reference::tablesFor(0, 0) : jpeg_reference::tablesFor(c.luma, c.chroma);
    std::vector<uint8_t> jpeg = jpeg_reference::compressXbgr(picture.pixels.data(), w, h, yuv420, tables);
    std::vector<uint8_t> reference = jpeg_reference::decodeYcc(jpeg);
    std::vector<uint8_t> payload =
        repack(jpeg_reference::readCoefficients(jpeg), w, h, c.sampling, c.luma, c.chroma, c.refresh);

    testing_support::DecodeHarness decoder;
    ASSERT_TRUE(decoder.decode(payload, w, h));  // the first frame: whole

    int maxDiff = 0;
    long sumDiff = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* ycc = &reference[(static_cast<size_t>(y) * w + x) * 3];
            std::array<int, 3> want = studioRgb(ycc[0], ycc[1], ycc[2]);
            const uint8_t* got = decoder.pixel(x, y);
            for (int k = 0; k < 3; ++k) {
                int d = std::abs(got[k + 1] - want[k]);
                maxDiff = std::max(maxDiff, d);
                sumDiff += d;
            }
        }
    }
    double mean = static_cast<double>(sumDiff) / (3.0 * w * h);
    EXPECT_LE(maxDiff, c.maxDiff) << "mean " << mean;
    EXPECT_LE(mean, c.maxMean);
}

// Both run the same transform with 8-bit constants, but libjpeg keeps two more fraction
// bits and rounds where ours truncates; the colour conversion amplifies that a little.
// With the steps of 1 and 2 of the finest selectors the coefficients are large and the
// missing fraction bits add up to tens of levels at hard edges. Measured: at most 7 per
// channel (mean 0.17) at selector 4, 36 (mean 0.76) at 11. A wrong table is off by 35 or
// more, two high-frequency positions swapped in the coefficient order by 70, a wrong
// quarter order of the macroblock by 255 (mean 14).
INSTANTIATE_TEST_SUITE_P(, OracleTest,
                         ::testing::Values(OracleCase{"yuv444", Sampling::Yuv444, 4, 4, false, 8, 0.3},
                                           OracleCase{"yuv420", Sampling::Yuv420, 4, 4, false, 8, 0.3},
                                           OracleCase{"yuv420_mixed", Sampling::Yuv420, 2, 7, false, 10, 0.3},
                                           OracleCase{"yuv444_refresh", Sampling::Yuv444, 7, 7, true, 8, 0.3},
                                           OracleCase{"yuv444_finest", Sampling::Yuv444, 11, 9, false, 48, 0.9}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
