/*
 * Checks the stages that turn a bit stream into pixels, first singly and then joined. The bit
 * reader, code decoder, inverse transform and colour tables are compared with slow or written-out
 * references, or with worked values. The last two tests run AstBlockDecoder on streams from
 * AstBitWriter, so bits pass through codes, coefficients and transform to samples. Those streams
 * end in 32 filler bits, which are subtracted wherever a bit count is compared. AstBlockDecoder
 * keeps its DC predictors from call to call, so the order of decodes matters there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "ast_bit_writer.h"
#include "video/ast_blocks.h"
#include "video/bit_reader.h"
#include "video/colour_tables.h"

using namespace remotevideo;
using testing_support::AstBitWriter;

namespace {

// Little-endian words read bit by bit, the plain way; a partial last word reads as zero.
uint32_t naiveWindow(const std::vector<uint8_t>& bytes, uint64_t pos) {
    uint32_t w = 0;
    for (int i = 0; i < 32; ++i) {
        const uint64_t bit = pos + i;
        const uint64_t word = bit / 32;
        // The stream starts at the top bit of each word, which lies in the word's last byte: bit 0
        // is bit 7 of byte 3, bit 8 is bit 7 of byte 2, and bit 32 is bit 7 of byte 7.
        const int inWord = 31 - static_cast<int>(bit % 32);
        const uint64_t byte = word * 4 + inWord / 8;
        // A word counts only if its four bytes are present. With 67 bytes, word 16 would need 68,
        // so bytes 64 to 66 read as zero, and the test also keeps the index inside the vector.
        const uint32_t b = (word + 1) * 4 <= bytes.size() ? (bytes[byte] >> (inWord % 8)) & 1 : 0;
        w = w << 1 | b;
    }
    return w;
}

}  // namespace

TEST(BitReader, FollowsTheWordsAcrossEveryBoundary) {
    // The fixed seed gives the same bytes and steps on each run, so a failing position can be
    // reproduced.
    std::mt19937 rng(7);
    // Lengths that end in a whole word, in a partial word, and one shorter than two words.
    for (size_t length : {size_t{64}, size_t{67}, size_t{5}}) {
        std::vector<uint8_t> bytes(length);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        BitReader reader;
        reader.start(bytes);
        uint64_t pos = 0;
        // Going 64 bits past the end covers windows that straddle the end of the data and windows
        // wholly beyond it, where the position must still count on.
        while (pos < length * 8 + 64) {
            ASSERT_EQ(reader.position(), pos);
            ASSERT_EQ(reader.window(), naiveWindow(bytes, pos)) << "length " << length << " at bit " << pos;
            // Steps of 1 to 27 bits are shorter than a word, so each word is entered, at changing
            // offsets.
            const int n = 1 + static_cast<int>(rng() % 27);
            reader.consume(n);
            pos += static_cast<uint64_t>(n);
        }
    }
}

TEST(HuffmanDecoder, DecodesEverySymbolOfTheStandardTables) {
    for (int set = 0; set < 2; ++set) {
        for (bool ac : {false, true}) {
            const ast::HuffmanTable table = ac ? ast::acHuffman(set) : ast::dcHuffman(set);
            const HuffmanDecoder decoder(table);
            for (int i = 0; i < table.valueCount; ++i) {
                AstBitWriter w;
                // The filler puts nonzero bits right behind the code, so a decoder that takes too
                // many or too few bits shows up. A 4-bit code makes bitCount() 36, and the length
                // must come out as 4.
                w.huffman(table, table.values[i]).put(0x5A5A5A5A, 32);
                const auto bytes = w.bytes();
                BitReader reader;
                reader.start(bytes);
                int length = 0, symbol = -1;
                bool invalid = false;
                decoder.decode(reader.window(), length, symbol, invalid);
                EXPECT_FALSE(invalid);
                EXPECT_EQ(symbol, table.values[i]) << "set " << set << " ac " << ac;
                EXPECT_EQ(static_cast<size_t>(length), w.bitCount() - 32);
            }
        }
    }
}

namespace {

// The fast look-up of a coefficient at the top of window, repacked as value << 16 |
// run << 9 | size << 5 | length (length counting code and magnitude bits), 0 when the
// look-up does not hold it.
int32_t fastCoefficient(const HuffmanDecoder& decoder, uint32_t window) {
    const int32_t e = decoder.entry(window >> (32 - HuffmanDecoder::kFastBits));
    if (e == 0) return 0;
    const int32_t step = (e >> 8) & 63;
    // The end-of-block entry holds a marker where others hold the run. Its symbol is 0x00, so the
    // marker becomes run 0 to compare equal with symbol >> 4.
    const int32_t run = step == HuffmanDecoder::kEndOfBlock ? 0 : step;
    const int32_t value = e >> 16;
    // The entry holds no size, so it is recovered from the magnitude: -3 and 3 both give 2, and 0
    // gives 0. A value of -3 after a run of 2 is thus packed as 2 << 9 | 2 << 5 plus the length,
    // under the value.
    const int32_t size = std::bit_width(static_cast<uint32_t>(value < 0 ? -value : value));
    return (e & ~0xFFFF) | run << 9 | size << 5 | (e & 63);
}

}  // namespace

TEST(HuffmanDecoder, CoefficientLookupAgreesWithTheCodeLookup) {
    for (int set = 0; set < 2; ++set) {
        const HuffmanDecoder decoder(ast::acHuffman(set));
        int hits = 0;
        for (uint32_t prefix = 0; prefix < 0x10000; ++prefix) {
            const uint32_t window = prefix << 16 | 0x5A5A;
            const int32_t fast = fastCoefficient(decoder, window);
            // A zero entry means the fast table does not hold this prefix, so there is nothing to
            // compare.
            if (fast == 0) continue;
            ++hits;
            int length = 0, symbol = 0;
            bool invalid = false;
            decoder.decode(window, length, symbol, invalid);
            const int size = symbol & 15;
            ASSERT_EQ(fast & 31, length + size) << std::hex << prefix;
            ASSERT_EQ((fast >> 5) & 15, size) << std::hex << prefix;
            ASSERT_EQ((fast >> 9) & 15, symbol >> 4) << std::hex << prefix;
            // Codes without magnitude bits stop here; with size 0 the shift below would be by 32,
            // which is undefined for a 32-bit value.
            if (size > 0) {
                const uint32_t bits = (window << length) >> (32 - size);
                // JPEG magnitude bits with a leading 0 stand for negative values. For size 2, the
                // bits 00, 01, 10 and 11 give -3, -2, 2 and 3.
                const int32_t value = bits < (1u << (size - 1)) ? int32_t(bits) - (1 << size) + 1 : int32_t(bits);
                ASSERT_EQ(fast >> 16, value) << std::hex << prefix;
            }
        }
        EXPECT_GT(hits, 0x8000);  // short codes cover most prefixes: the comparison is not vacuous
    }
}

TEST(HuffmanDecoder, PrefixOfNoCodeAdvancesAndIsFlagged) {
    for (int set = 0; set < 2; ++set) {
        for (const auto& table : {ast::dcHuffman(set), ast::acHuffman(set)}) {
            // The starting values differ from the three expected results, so decode must write
            // each of them.
            int length = 0, symbol = -1;
            bool invalid = false;
            HuffmanDecoder(table).decode(0xFFFFFFFF, length, symbol, invalid);
            EXPECT_TRUE(invalid);
            EXPECT_EQ(length, 16);
            EXPECT_EQ(symbol, 0);
        }
    }
}

TEST(InverseTransform, DcBlocksAndTheWrappedClamp) {
    struct Case {
        int16_t dc;
        int32_t mult;
        uint8_t sample;
    };
    // A multiplier of 65536 is 1.0, and a lone DC adds an eighth of its dequantised value to 128.
    // That eighth wraps to ten bits, -512 to 511, before the clamp: 8272 / 8 = 1034 becomes 10,
    // which gives 138.
    const Case cases[] = {
        {40, 2 * 65536, 138},                                          // 80 everywhere: 128 + 10
        {0, 65536, 128},         {-8, 65536, 127}, {-1024, 65536, 0},  // -128 + 128
        {-1032, 65536, 0},                                             // clamped below
        {4088, 65536, 255},                                            // 511: clamped above
        {4096, 65536, 0},                                              // 512 wraps to -512, then clamps to 0
        {8192 + 80, 65536, 138},
    };
    for (const Case& c : cases) {
        int16_t coef[64] = {};
        coef[0] = c.dc;
        int32_t mult[64];
        for (auto& m : mult) m = c.mult;
        uint8_t out[64];
        inverseTransform(coef, mult, out);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], c.sample) << "dc " << c.dc << " at " << i;
    }
}

TEST(InverseTransform, ApproximatesTheExactTransform) {
    std::array<uint16_t, 64> ones{};
    ones.fill(1);
    // With quantisers of 1 the multipliers hold only the transform's own scale factors, so the
    // reference below can use the coefficients as they are.
    const auto mult = ast::dequantMultipliers(ones);
    std::mt19937 rng(3);
    // The transform keeps no extra fraction bits and truncates, so single samples stray by
    // a few levels; a wrong constant or butterfly term strays by far more.
    double sumErr = 0;
    constexpr int kTrials = 500;
    for (int trial = 0; trial < kTrials; ++trial) {
        int16_t coef[64] = {};
        // Positions may repeat, a later draw replacing an earlier one, so a block has at most 12
        // nonzero coefficients, each from -80 to 80.
        for (int n = 0; n < 12; ++n) coef[rng() % 64] = static_cast<int16_t>(static_cast<int>(rng() % 161) - 80);
        if (trial % 4 == 0) coef[8 * (rng() % 8)] = 0;  // keep some columns on the zero path
        uint8_t out[64];
        inverseTransform(coef, mult.data(), out);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                double f = 0;
                for (int v = 0; v < 8; ++v) {
                    for (int u = 0; u < 8; ++u) {
                        // The reference is the textbook double sum, with v the vertical and u the
                        // horizontal frequency. For a DC of 80 it gives 80 x 0.5 / 4 = 10, the
                        // same eighth as in the DC test.
                        const double cu = u == 0 ? std::sqrt(0.5) : 1.0;
                        const double cv = v == 0 ? std::sqrt(0.5) : 1.0;
                        f += cu * cv * coef[8 * v + u] * std::cos((2 * x + 1) * u * std::numbers::pi / 16) *
                             std::cos((2 * y + 1) * v * std::numbers::pi / 16);
                    }
                }
                const double want = std::clamp(128.0 + f / 4, 0.0, 255.0);
                const double err = std::abs(out[8 * y + x] - want);
                ASSERT_LT(err, 8.0) << "trial " << trial << " at " << y << "," << x;
                sumErr += err;
            }
        }
    }
    // The mean over 32000 samples catches a small steady bias that the single limit lets through:
    // an error of 2 on each sample would pass above and fail here.
    EXPECT_LT(sumErr / (kTrials * 64), 1.0);
}

// The tables derived from the fixed-point coefficients, against their affine forms written out.
TEST(ColourConversion, TablesMatchTheirFormulas) {
    const colour::Tables& t = colour::kTables;
    struct Case {
        const char* name;
        const std::array<int32_t, 256>& table;
        int32_t base, step;
        bool shifted;
    };
    // Each shifted base is the negated zero point times the step, plus 32768 for rounding: yT has
    // -16 x 76284 + 32768 = -1187776. The two unshifted tables keep their 16 fraction bits, and
    // only cbGw includes the 32768, so a sum of the two holds it once.
    const Case cases[] = {
        {"yT", t.yT, -1187776, 76284, true},      {"crR", t.crR, -13369344, 104704, true},
        {"cbB", t.cbB, -16875520, 132096, true},  {"crG", t.crG, 6848512, -53248, true},
        {"cbG", t.cbG, 3309568, -25600, true},    {"crGw", t.crGw, 6815744, -53248, false},
        {"cbGw", t.cbGw, 3309568, -25600, false},
    };
    for (const Case& c : cases) {
        for (int32_t i = 0; i < 256; ++i) {
            const int32_t v = c.base + c.step * i;
            // The shift rounds down for negative values too: yT[0] is -18.1 before it and -19
            // after.
            ASSERT_EQ(c.table[static_cast<size_t>(i)], c.shifted ? v >> 16 : v) << c.name << "[" << i << "]";
        }
    }
    // The range leaves room for sums of table entries. The widest, for blue, run from -19 - 258 =
    // -277 to 278 + 256 = 534.
    for (int32_t v = -512; v < 1024; ++v) ASSERT_EQ(colour::kRangeLimit(v), std::clamp(v, 0, 255)) << v;
}

TEST(ColourConversion, Bt601StudioRange) {
    const colour::Tables& t = colour::kTables;
    // Luma 16 is black and 235 is white, so entries above 235 exceed 255 and rely on the clamp
    // after the chroma term is added.
    EXPECT_EQ(t.yT[16], 0);
    EXPECT_EQ(t.yT[255], 278);
    EXPECT_EQ(t.cbB[0], -258);
    EXPECT_EQ(t.crR[255], 203);

    struct Case {
        uint8_t y, cb, cr;
        uint8_t blue, green, red;
    };
    // In the red case, luma 81 gives 76 and Cr 240 gives 179, which add up to exactly 255; Cb 90
    // gives -77, so blue is -1 and clamps to 0.
    const Case cases[] = {
        {235, 128, 128, 255, 255, 255}, {16, 128, 128, 0, 0, 0}, {81, 90, 240, 0, 0, 255},
        {128, 128, 128, 130, 130, 130}, {0, 0, 128, 0, 31, 0},  // blue sum -277 clamps to 0
        {255, 255, 255, 255, 125, 255},
    };
    const AstBlockDecoder blocks;
    for (const Case& c : cases) {
        // Byte 0 is preset to show that convert leaves it alone; blue, green and red go to bytes 1
        // to 3.
        uint8_t px[4] = {0x77, 0, 0, 0};
        blocks.convert(c.y, c.cb, c.cr, px);
        EXPECT_EQ(px[0], 0x77);
        EXPECT_EQ(px[1], c.blue) << int{c.y} << "," << int{c.cb} << "," << int{c.cr};
        EXPECT_EQ(px[2], c.green) << int{c.y} << "," << int{c.cb} << "," << int{c.cr};
        EXPECT_EQ(px[3], c.red) << int{c.y} << "," << int{c.cb} << "," << int{c.cr};
    }
}

// The decoded samples of a block equal the transform of the coefficients it carries.
TEST(AstBlockDecoder, CoefficientsLandInZigzagOrder) {
    int32_t mult[64];
    for (auto& m : mult) m = 65536;

    struct Case {
        const char* name;
        std::initializer_list<std::pair<int, int32_t>> ac;
        std::vector<std::pair<int, int16_t>> expected;  // natural position, value
    };
    // A run counts the zeros skipped in zig-zag order: after indices 1 and 2, a run of 2 leads to
    // index 5, natural position 2. The overshooting value is kept at 63 here, whereas the ast_jpeg
    // tests expect it to be dropped.
    const Case cases[] = {
        {"end of block after DC", {}, {{0, 24}}},
        {"first AC values", {{0, 40}, {0, -3}, {2, 17}}, {{0, 24}, {1, 40}, {8, -3}, {2, 17}}},
        // Three 16-zero runs reach k = 49, a run of 10 stores at 59, then a run of 15 from 60
        // overshoots the block and stores at 63.
        {"overshooting run",
         {{15, 0}, {15, 0}, {15, 0}, {10, 5}, {15, -9}},
         {{0, 24}, {ast::kZigzagToNatural[59], 5}, {63, -9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AstBitWriter w;
        // A zero value with run 15 is the 16-zero code (0xF0).
        w.value(ast::dcHuffman(0), 0, 24);
        for (const auto& [run, v] : c.ac) {
            if (v == 0)
                w.huffman(ast::acHuffman(0), 0xF0);
            else
                w.value(ast::acHuffman(0), run, v);
        }
        // A value at position 63 completes the block. An end code after it would be read as the
        // start of the Cb block and throw the position check off.
        if (c.ac.size() == 0 || c.expected.back().first != 63) w.huffman(ast::acHuffman(0), 0x00);
        w.block(1, 0).block(1, 0).put(0, 32);
        const auto bytes = w.bytes();

        BitReader reader;
        reader.start(bytes);
        AstBlockDecoder blocks;
        ASSERT_TRUE(blocks.decodeDct(reader, false, mult, mult));
        // The match must be exact, since the next decode continues from wherever this one stops.
        EXPECT_EQ(reader.position(), w.bitCount() - 32);

        int16_t coef[64] = {};
        for (const auto& [pos, v] : c.expected) coef[pos] = v;
        uint8_t want[64];
        // The expected samples come from the same transform, so this test checks only where
        // coefficients land and what they are worth, not the transform's accuracy.
        inverseTransform(coef, mult, want);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(blocks.sample(0, i), want[i]) << i;
    }
}

TEST(AstBlockDecoder, DcPredictionAcrossBlocksAndComponents) {
    int32_t mult[64];
    for (auto& m : mult) m = 65536;
    // Y: +80, then category 0 repeats it; Cb -80; Cr 0. Second block: Y +80 again, Cb category 0.
    AstBitWriter w;
    // The writer takes DC differences, and each component has its own predictor. Y goes from 80 to
    // 160, Cb stays at -80, and Cr goes from 0 to 16, which gives 128 + 2 = 130.
    w.block(0, 80).block(1, -80).block(1, 0);
    w.block(0, 80).block(1, 0).block(1, 16).put(0, 32);
    const auto bytes = w.bytes();
    BitReader reader;
    reader.start(bytes);
    AstBlockDecoder blocks;
    ASSERT_TRUE(blocks.decodeDct(reader, false, mult, mult));
    EXPECT_EQ(blocks.sample(0, 0), 138);
    EXPECT_EQ(blocks.sample(4, 0), 118);
    EXPECT_EQ(blocks.sample(5, 0), 128);
    ASSERT_TRUE(blocks.decodeDct(reader, false, mult, mult));
    EXPECT_EQ(blocks.sample(0, 0), 148);  // 160 / 8
    EXPECT_EQ(blocks.sample(4, 0), 118);
    EXPECT_EQ(blocks.sample(5, 0), 130);
    // Restarting the reader does not by itself clear the predictors. If they were kept, the zero
    // difference that follows would repeat the DC of 160 and give 148 instead of 128.
    blocks.resetPredictors();
    AstBitWriter first;
    first.block(0, 0).block(1, 0).block(1, 0).put(0, 32);
    const auto again = first.bytes();
    reader.start(again);
    ASSERT_TRUE(blocks.decodeDct(reader, false, mult, mult));
    EXPECT_EQ(blocks.sample(0, 0), 128);
}
