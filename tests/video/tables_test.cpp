/*
 * Checks the AST tables against two independent sources: the tables libjpeg installs by default,
 * and numbers that are listed by hand or worked out from formulas. Reference keeps a libjpeg
 * compressor alive while a test reads its tables, and expectSameTable compares one Huffman table
 * with its counterpart there. The other tests follow the data onwards, from quantiser steps to
 * fixed-point multipliers to the four tables of a QuantSet, so a failure in an early stage can
 * also show up in later ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include <jpeglib.h>

#include "video/ast_blocks.h"
#include "video/ast_tables.h"
#include "video/idct.h"

// Exported by libjpeg, declared only in its private header.
extern "C" const int jpeg_natural_order[];

using namespace remotevideo;

namespace {

// libjpeg with its defaults: the standard Huffman tables and the Annex K base tables.
struct Reference {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // The order matters: jpeg_create_compress reports errors through cinfo.err, and
    // jpeg_set_defaults reads the colour space, then installs the Huffman and quantiser tables.
    Reference() {
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_compress(&cinfo);
        cinfo.in_color_space = JCS_YCbCr;
        cinfo.input_components = 3;
        jpeg_set_defaults(&cinfo);
        // Scale 100 keeps the base tables as they are.
        jpeg_set_linear_quality(&cinfo, 100, TRUE);
    }
    ~Reference() { jpeg_destroy_compress(&cinfo); }
};

// libjpeg's bits array is indexed by code length, with entry 0 unused, while ours starts at length
// 1, hence l - 1. A failed ASSERT leaves only this helper, so the calling test goes on.
void expectSameTable(const ast::HuffmanTable& ours, const JHUFF_TBL* theirs) {
    ASSERT_NE(theirs, nullptr);
    int total = 0;
    for (int l = 1; l <= 16; ++l) {
        EXPECT_EQ(ours.bits[l - 1], theirs->bits[l]) << "length " << l;
        total += theirs->bits[l];
    }
    // Must hold before the memcmp, which reads total bytes from both value lists.
    ASSERT_EQ(ours.valueCount, total);
    EXPECT_EQ(std::memcmp(ours.values, theirs->huffval, static_cast<size_t>(total)), 0);
}

}  // namespace

TEST(AstTables, StandardConstantsMatchLibjpeg) {
    Reference ref;
    for (int set = 0; set < 2; ++set) {
        SCOPED_TRACE(set);
        expectSameTable(ast::dcHuffman(set), ref.cinfo.dc_huff_tbl_ptrs[set]);
        expectSameTable(ast::acHuffman(set), ref.cinfo.ac_huff_tbl_ptrs[set]);
    }
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(ast::kZigzagToNatural[i], jpeg_natural_order[i]) << i;
        // libjpeg keeps quantisers in natural order too.
        EXPECT_EQ(ast::kLumaBaseTable[i], ref.cinfo.quant_tbl_ptrs[0]->quantval[i]) << i;
        EXPECT_EQ(ast::kChromaBaseTable[i], ref.cinfo.quant_tbl_ptrs[1]->quantval[i]) << i;
    }
    // Overshooting indices land on the last position; the final entry is never reached.
    for (int i = 64; i < 79; ++i) EXPECT_EQ(ast::kZigzagToNatural[i], 63) << i;
    EXPECT_EQ(ast::kZigzagToNatural[79], 0);
}

TEST(AstTables, QualityTables) {
    struct Row {
        uint32_t selector;
        bool chroma;
        int row;
        uint16_t values[8];
    };
    // Expected steps are the base step times the selector's factor, with the fraction dropped:
    // luma selector 0 turns 16 into 20 and 11 into 13 (13.75).
    const Row rows[] = {
        {0, false, 0, {20, 13, 12, 20, 30, 50, 63, 76}},
        {7, false, 0, {2, 1, 1, 2, 3, 5, 6, 7}},
        {0, true, 0, {31, 33, 45, 88, 185, 185, 185, 185}},  // 15/8
        {11, false, 0, {1, 1, 1, 1, 1, 1, 1, 1}},            // 1/32, floored to 0, raised to 1
        {11, false, 7, {2, 2, 2, 3, 3, 3, 3, 3}},
        {2, true, 7, {133, 133, 133, 133, 133, 133, 133, 133}},  // 99 x 43/32
        {12, false, 0, {20, 13, 12, 20, 30, 50, 63, 76}},        // above 11: selector 0
        {255, true, 0, {31, 33, 45, 88, 185, 185, 185, 185}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "selector " << r.selector << (r.chroma ? " chroma" : " luma"));
        const auto table = ast::quantTable(r.selector, r.chroma);
        for (int c = 0; c < 8; ++c) EXPECT_EQ(table[8 * r.row + c], r.values[c]) << "column " << c;
    }
    for (bool chroma : {false, true}) EXPECT_EQ(ast::quantTable(12, chroma), ast::quantTable(0, chroma));
}

TEST(AstTables, DequantisationMultipliers) {
    // Index 8 * row + column picks the scale factors: entry 1 is 13 x A[0] x A[1] x 65536 =
    // 1181713.56, cut to 1181713, and entry 9 uses A[1] twice.
    std::array<uint16_t, 64> q{};
    q.fill(1);
    q[0] = 16;
    q[1] = 13;
    q[9] = 2;
    const auto m = ast::dequantMultipliers(q);
    EXPECT_EQ(m[0], 1048576);
    EXPECT_EQ(m[1], 1181713);
    EXPECT_EQ(m[4 * 8 + 4], 65536);  // A[4] is exactly 1
    // Single precision in the stated order: (2 x A1) x A1 x 65536, truncated.
    const float a1 = ast::kAanScale[1];
    EXPECT_EQ(m[9], static_cast<int32_t>(2.0f * a1 * a1 * 65536.0f));
}

// The literal factors and the transform's multipliers are the values their formulas give.
TEST(AstTables, TransformConstantsFromTheirFormulas) {
    const double pi = std::numbers::pi;
    EXPECT_EQ(ast::kAanScale[0], 1.0f);
    for (int k = 1; k < 8; ++k) EXPECT_NEAR(ast::kAanScale[k], std::sqrt(2.0) * std::cos(k * pi / 16), 1e-7) << k;
    struct Case {
        int32_t constant;
        double value;
    };
    // Each constant has 8 fraction bits and is rounded, not truncated: 2.61313 x 256 = 668.96
    // gives 669.
    const Case cases[] = {
        {kFix1_414213562, 2 * std::cos(pi / 4)},
        {kFix1_847759065, 2 * std::cos(pi / 8)},
        {kFix1_082392200, 2 * (std::cos(pi / 8) - std::cos(3 * pi / 8))},
        {kFix2_613125930, 2 * (std::cos(pi / 8) + std::cos(3 * pi / 8))},
    };
    for (const Case& c : cases) EXPECT_EQ(c.constant, std::lround(c.value * 256)) << c.value;
}

TEST(AstTables, QuantSetTakesRefreshTablesFromSelectorZero) {
    QuantSet set{};
    // Two different selectors, so that swapping luma and chroma would show.
    buildQuantSet(set, 7, 9);
    EXPECT_EQ(set.table[0], ast::dequantMultipliers(ast::quantTable(7, false)));
    EXPECT_EQ(set.table[1], ast::dequantMultipliers(ast::quantTable(9, true)));
    EXPECT_EQ(set.table[2], ast::dequantMultipliers(ast::quantTable(0, false)));
    EXPECT_EQ(set.table[3], ast::dequantMultipliers(ast::quantTable(0, true)));
}
