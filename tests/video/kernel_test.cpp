// Each vector kernel that the build and the processor run against its scalar reference:
// the same bytes for every sample value and every coefficient block, wrapping included,
// and nothing written outside the output.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "random_bytes.h"
#include "video/ast_tables.h"
#include "video/cpu_features.h"
#include "video/idct.h"
#include "video/kernels.h"
#include "video/ycc_store.h"

using namespace remotevideo;
using testing_support::randomBytes;

namespace {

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

// The vector kernel sets this build and processor run, each next to the reference.
struct KernelSet {
    const char* name;
    Store444 store444;
    Store420 store420;
    Store420Full store420Full;
    InverseTransform transform;
    InverseTransformFloat transformFloat;
    StoreVq storeVq;
};

std::vector<KernelSet> vectorKernels() {
    std::vector<KernelSet> sets;
    if (ycc::kStore444Sse2 != nullptr)
        sets.push_back({"sse2", ycc::kStore444Sse2, ycc::kStore420Sse2, ycc::kStore420FullSse2, idct::kSse2,
                        idct::kFloatSse2, ycc::kStoreVqSse2});
    if (cpu::hasAvx2() && ycc::kStore444Avx2 != nullptr)
        sets.push_back({"avx2", ycc::kStore444Avx2, ycc::kStore420Avx2, ycc::kStore420FullAvx2, idct::kAvx2,
                        idct::kFloatAvx2, ycc::kStoreVqAvx2});
    if (ycc::kStore444Neon != nullptr)
        sets.push_back({"neon", ycc::kStore444Neon, ycc::kStore420Neon, ycc::kStore420FullNeon, idct::kNeon,
                        idct::kFloatNeon, ycc::kStoreVqNeon});
    return sets;
}

TEST(VectorKernels, ColourStoresMatchTheReference) {
    const std::vector<KernelSet> kernels = vectorKernels();
    if (kernels.empty()) GTEST_SKIP() << "processor feature missing: SSE2 or NEON, which the vector kernels need";
    std::mt19937 rng(87);
    constexpr size_t kStride = 16 * 4 + 12;  // wider than a macroblock: stray writes show
    for (const auto& s : samplePlanes(rng)) {
        // Planes: four luma quarters, Cb, Cr. Byte 0 of every pixel must survive.
        const uint8_t* luma[4] = {s.data(), s.data() + 64, s.data() + 128, s.data() + 192};
        const uint8_t* cb = s.data() + 256;
        const uint8_t* cr = s.data() + 320;
        const std::vector<uint8_t> before = randomBytes(rng, 16 * kStride);

        for (const KernelSet& fast : kernels) {
            SCOPED_TRACE(fast.name);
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
}

TEST(VectorKernels, ColourCacheBlocksMatchTheReference) {
    const std::vector<KernelSet> kernels = vectorKernels();
    if (kernels.empty()) GTEST_SKIP() << "processor feature missing: SSE2 or NEON, which the vector kernels need";
    std::mt19937 rng(5);
    const auto word = [&] { return uint64_t{rng()} << 32 | uint64_t{rng()}; };
    constexpr size_t kStride = 16 * 4 + 12;  // wider than a macroblock: stray writes show
    for (int trial = 0; trial < 400; ++trial) {
        // Every index bit alone, then random ones; palettes with byte 0 set, which no
        // kernel may store.
        const uint64_t bits[2] = {trial < 64 ? uint64_t{1} << trial : word(), trial < 64 ? ~(uint64_t{1} << trial) : word()};
        uint32_t palette[4];
        for (auto& p : palette) p = static_cast<uint32_t>(rng());
        const std::vector<uint8_t> before = randomBytes(rng, 16 * kStride + 4);
        for (const KernelSet& fast : kernels) {
            SCOPED_TRACE(fast.name);
            for (int indexBits : {1, 2}) {
                for (int scale : {1, 2}) {
                    std::vector<uint8_t> want = before, got = before;
                    ycc::storeVqScalar(palette, bits, indexBits, scale, want.data() + 4, kStride);
                    fast.storeVq(palette, bits, indexBits, scale, got.data() + 4, kStride);
                    ASSERT_EQ(want, got) << "trial " << trial << ", " << indexBits << " bits, scale " << scale;
                }
            }
        }
    }
}

// Coefficient blocks: the full 16-bit range (the 32-bit sums wrap), the extremes, and
// sparse blocks of the small values real streams carry, some with whole columns zero.
std::vector<std::array<int16_t, 64>> coefficientBlocks(std::mt19937& rng) {
    std::vector<std::array<int16_t, 64>> blocks;
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::uniform_int_distribution<int> small(-300, 300);
    for (int i = 0; i < 300; ++i) {
        std::array<int16_t, 64> b{};
        for (auto& c : b) c = static_cast<int16_t>(any(rng));
        blocks.push_back(b);
    }
    for (int16_t v : {int16_t{-32768}, int16_t{32767}}) {
        std::array<int16_t, 64> b{};
        b.fill(v);
        blocks.push_back(b);
        for (int i = 0; i < 64; i += 2) b[i] = static_cast<int16_t>(-1 - v);
        blocks.push_back(b);
    }
    for (int i = 0; i < 600; ++i) {
        std::array<int16_t, 64> b{};
        b[0] = static_cast<int16_t>(small(rng) * 8);
        const int n = static_cast<int>(rng() % 16);
        for (int k = 0; k < n; ++k) b[rng() % 64] = static_cast<int16_t>(small(rng) / (1 + static_cast<int>(rng() % 8)));
        if (i % 3 == 0)
            for (int r = 1; r < 8; ++r) b[8 * r + static_cast<int>(rng() % 8)] = 0;
        blocks.push_back(b);
    }
    return blocks;
}

// Each transform against the reference on every block under several multiplier tables;
// nothing is written outside the 64 samples.
template <typename Mult, typename Kernel>
void expectSameTransform(const std::vector<std::array<int16_t, 64>>& blocks, const std::vector<std::array<Mult, 64>>& tables,
                         Kernel fast, void (*reference)(const int16_t*, const Mult*, uint8_t*)) {
    for (size_t t = 0; t < tables.size(); ++t) {
        for (size_t b = 0; b < blocks.size(); ++b) {
            std::array<uint8_t, 64 + 32> want{}, got{};
            want.fill(0xA5);
            got.fill(0xA5);
            reference(blocks[b].data(), tables[t].data(), want.data() + 16);
            fast(blocks[b].data(), tables[t].data(), got.data() + 16);
            ASSERT_EQ(want, got) << "table " << t << " block " << b;
        }
    }
}

TEST(VectorKernels, TransformsMatchTheReference) {
    const std::vector<KernelSet> kernels = vectorKernels();
    if (kernels.empty()) GTEST_SKIP() << "processor feature missing: SSE2 or NEON, which the vector kernels need";
    std::mt19937 rng(2100);
    const auto blocks = coefficientBlocks(rng);

    // 87: every selector's tables, random multipliers of all 32 bits, and the extremes.
    std::vector<std::array<int32_t, 64>> tables;
    for (uint32_t selector = 0; selector < 12; ++selector)
        for (bool chroma : {false, true}) tables.push_back(ast::dequantMultipliers(ast::quantTable(selector, chroma)));
    for (int i = 0; i < 4; ++i) {
        std::array<int32_t, 64> m{};
        for (auto& v : m) v = static_cast<int32_t>(rng());
        tables.push_back(m);
    }
    for (int32_t v : {INT32_MIN, INT32_MAX, -65536, 65535}) {
        std::array<int32_t, 64> m{};
        m.fill(v);
        tables.push_back(m);
    }

    // 88: real tables (factors times a quantiser of 1 to 255) and random ones up to the
    // largest real multiplier, both signs.
    std::vector<std::array<float, 64>> floatTables;
    std::uniform_real_distribution<float> anyMult(-512.0f, 512.0f);
    for (int i = 0; i < 8; ++i) {
        std::array<float, 64> m{};
        for (int k = 0; k < 64; ++k) {
            const auto q = static_cast<uint32_t>(i == 0 ? 1 : (i == 1 ? 255 : 1 + rng() % 255));
            m[k] = i < 5 ? (ast::kAanScale[k / 8] * ast::kAanScale[k % 8]) * static_cast<float>(q) : anyMult(rng);
        }
        floatTables.push_back(m);
    }

    for (const KernelSet& fast : kernels) {
        SCOPED_TRACE(fast.name);
        ASSERT_NO_FATAL_FAILURE(expectSameTransform(blocks, tables, fast.transform, inverseTransform));
        ASSERT_NO_FATAL_FAILURE(expectSameTransform(blocks, floatTables, fast.transformFloat, inverseTransform));
    }

    // The one-line transform of blocks whose values lie in row 0 or column 0 alone (the same
    // blocks cut to that line) gives the samples of both passes, and declines every other.
    std::vector<std::array<int16_t, 64>> lines;
    for (const auto& b : blocks) {
        std::array<int16_t, 64> row{}, column{};
        for (int k = 0; k < 8; ++k) {
            row[k] = b[k];
            column[8 * k] = b[8 * k];
        }
        lines.push_back(row);
        lines.push_back(column);
    }
    // The block decoder tells the positions of its nonzero AC values, as here.
    const auto acPositions = [](const int16_t* coef) {
        uint64_t positions = 0;
        for (int i = 1; i < 64; ++i) positions |= uint64_t{coef[i] != 0} << i;
        return positions;
    };
    const auto lineOrNothing = [&](const int16_t* coef, const auto* m, uint8_t* out) {
        if (!inverseTransformLine(coef, m, out, acPositions(coef))) std::fill(out, out + 64, uint8_t{0xA5});
    };
    ASSERT_NO_FATAL_FAILURE(expectSameTransform(lines, tables, lineOrNothing, inverseTransform));
    ASSERT_NO_FATAL_FAILURE(expectSameTransform(lines, floatTables, lineOrNothing, inverseTransform));
    std::array<int16_t, 64> both{};
    both[1] = both[8] = 1;
    uint8_t out[64];
    EXPECT_FALSE(inverseTransformLine(both.data(), tables[0].data(), out, acPositions(both.data())));
    // A position told that holds a zero after all only makes it decline.
    both[8] = 0;
    EXPECT_FALSE(inverseTransformLine(both.data(), tables[0].data(), out, 1u << 1 | 1u << 8));
}

// The registry: the reference first, each set whole and found by its name, the active one
// among them (the fastest unless REMOTEVIDEO_KERNELS names another).
TEST(KernelRegistry, SetsAreWholeAndNamed) {
    const auto sets = kernels::available();
    ASSERT_FALSE(sets.empty());
    EXPECT_STREQ(sets.front().name, "scalar");
    EXPECT_EQ(sets.front().block.store444, &ycc::store444Scalar);
    std::set<std::string> names;
    for (const VideoKernels& k : sets) {
        SCOPED_TRACE(k.name);
        EXPECT_TRUE(names.insert(k.name).second);
        EXPECT_EQ(kernels::find(k.name), &k);
        const YccStore& b = k.block;
        EXPECT_TRUE(b.store444 && b.store420 && b.store420Full && b.transform && b.transformFloat && b.storeVq);
        EXPECT_TRUE(k.hermon.convert8 && k.hermon.convert16);
    }
    EXPECT_EQ(kernels::find("none"), nullptr);
    EXPECT_NE(kernels::find(kernels::active().name), nullptr);
    if (cpu::hasAvx2()) {
        EXPECT_NE(kernels::find("avx2"), nullptr);
    }
}

}  // namespace
