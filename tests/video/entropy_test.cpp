// The bit reader and the block decoder against their plain forms: ReferenceBitReader, and a
// block decoder that looks up one code at a time and reads the magnitude bits after it.
// Both are driven over random streams of every short length, coded blocks, damaged blocks
// and prefixes that begin no code, and must agree at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ast_bit_writer.h"
#include "reference_bit_reader.h"
#include "video/ast_blocks.h"
#include "video/ast_tables.h"
#include "video/bit_reader.h"

using namespace remotevideo;
using testing_support::AstBitWriter;

namespace {

std::vector<uint8_t> randomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Random lengths, the short ones (no whole word, one word, a partial second word) each
// time, with bits that are all ones, all zeros or random.
std::vector<std::vector<uint8_t>> streams(std::mt19937& rng, int count) {
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < count; ++i) {
        const size_t length = i < 64 ? static_cast<size_t>(i % 8) : rng() % 300;
        std::vector<uint8_t> s = randomBytes(rng, length);
        if (i % 5 == 1) std::fill(s.begin(), s.end(), uint8_t{0xFF});
        if (i % 5 == 2) std::fill(s.begin(), s.end(), uint8_t{0});
        out.push_back(std::move(s));
    }
    return out;
}

TEST(EntropyTest, BitReaderFollowsTheReference) {
    std::mt19937 rng(32);
    for (const auto& s : streams(rng, 3000)) {
        BitReader fast;
        ReferenceBitReader reference;
        fast.start(s);
        reference.start(s);
        ASSERT_EQ(fast.lengthBits(), reference.lengthBits()) << s.size();
        const std::string what = "length " + std::to_string(s.size());
        // Well beyond the end: the words there read as zero in both.
        while (reference.position() < reference.lengthBits() + 200) {
            ASSERT_EQ(fast.position(), reference.position()) << what;
            ASSERT_EQ(fast.window(), reference.window()) << what << " at bit " << reference.position();
            const int n = 1 + static_cast<int>(rng() % 27);
            switch (rng() % 4) {
                case 0: ASSERT_EQ(fast.peek(n), reference.peek(n)) << what; break;
                case 1: ASSERT_EQ(fast.read(n), reference.read(n)) << what; break;
                default:
                    fast.consume(n);
                    reference.consume(n);
                    break;
            }
        }
        ASSERT_EQ(fast.lengthBits(), reference.lengthBits()) << what;
    }
}

// The block decoding as it was first written: one code look-up, then the magnitude bits.
template <BlockRules kRules>
bool referenceCoefficients(ReferenceBitReader& bits, const HuffmanDecoder& dc, const HuffmanDecoder& ac, int16_t& predictor,
                           int16_t* coef, bool& invalid) {
    constexpr bool k88 = kRules == BlockRules::kAstJpeg;
    int len = 0;
    int sym = 0;
    bool bad = false;
    uint32_t w = bits.window();
    dc.decode(w, len, sym, bad);
    invalid |= bad;
    if (!bad || !k88) {
        if (sym > 0) predictor = static_cast<int16_t>(predictor + extend((w << len) >> (32 - sym), sym));
        bits.consume(len + sym);
        coef[0] = predictor;
    }
    bool withAc = false;
    for (int k = 1; k < 64;) {
        w = bits.window();
        bad = false;
        ac.decode(w, len, sym, bad);
        invalid |= bad;
        if (bad && k88) {
            ++k;
            continue;
        }
        const int run = sym >> 4;
        const int size = sym & 15;
        bits.consume(len + size);
        if (size == 0) {
            if (run != 15) break;
            k += 16;
            continue;
        }
        k += run;
        if (!k88 || k < 64) {
            coef[ast::kZigzagToNatural[k]] = static_cast<int16_t>(extend((w << len) >> (32 - size), size));
            withAc = true;
        }
        ++k;
    }
    return withAc;
}

// Coded blocks with every category of DC, runs of zeros, values whose index passes 63 and
// blocks without an end, then damage: random bytes and runs of ones over them.
std::vector<uint8_t> codedBlocks(std::mt19937& rng) {
    AstBitWriter w;
    for (int b = 0; b < 12; ++b) {
        const int set = b % 6 < 4 ? 0 : 1;
        const int category = static_cast<int>(rng() % 12);
        const uint32_t low = category == 0 ? 0 : 1u << (category - 1);
        const int32_t dc = static_cast<int32_t>(category == 0 ? 0 : low + rng() % low);
        w.value(ast::dcHuffman(set), 0, rng() % 2 ? dc : -dc);
        int k = 1;
        while (k < 64 && rng() % 12 != 0) {
            const int run = static_cast<int>(rng() % 16);
            if (rng() % 8 == 0) {
                w.huffman(ast::acHuffman(set), 0xF0);
                k += 16;
                continue;
            }
            const int size = 1 + static_cast<int>(rng() % 10);
            const int32_t v = static_cast<int32_t>((1u << (size - 1)) + rng() % (1u << (size - 1)));
            w.value(ast::acHuffman(set), run, rng() % 2 ? v : -v);
            k += run + 1;
        }
        if (k < 64 || rng() % 2) w.huffman(ast::acHuffman(set), 0x00);
    }
    std::vector<uint8_t> s = w.bytes();
    if (s.empty()) return s;
    const int damage = static_cast<int>(rng() % 4);
    for (int i = 0; i < damage; ++i) {
        const size_t at = rng() % s.size();
        const size_t n = std::min(s.size() - at, size_t{1} + rng() % 4);
        const uint8_t fill = rng() % 2 ? uint8_t{0xFF} : static_cast<uint8_t>(rng());
        std::fill_n(s.begin() + static_cast<std::ptrdiff_t>(at), n, fill);
    }
    s.resize(s.size() - rng() % std::min<size_t>(s.size(), 7));  // a partial last word at times
    return s;
}

template <BlockRules kRules>
void expectSameBlocks(const std::vector<uint8_t>& s, const std::string& what) {
    const HuffmanDecoder dc[2] = {HuffmanDecoder(ast::dcHuffman(0)), HuffmanDecoder(ast::dcHuffman(1))};
    const HuffmanDecoder ac[2] = {HuffmanDecoder(ast::acHuffman(0)), HuffmanDecoder(ast::acHuffman(1))};
    BitReader fast;
    ReferenceBitReader reference;
    fast.start(s);
    reference.start(s);
    int16_t fastPredictor[3] = {}, referencePredictor[3] = {};
    bool fastInvalid = false, referenceInvalid = false;
    // Macroblocks of four Y blocks, Cb and Cr, until the stream is spent.
    for (int b = 0; b < 600 && reference.position() <= reference.lengthBits() + 64; ++b) {
        const int component = b % 6 < 4 ? 0 : b % 6 - 3;
        const int set = component == 0 ? 0 : 1;
        int16_t fastCoef[64] = {}, referenceCoef[64] = {};
        const uint64_t got =
            decodeCoefficients<kRules>(fast, dc[set], ac[set], fastPredictor[component], fastCoef, fastInvalid);
        const bool want = referenceCoefficients<kRules>(reference, dc[set], ac[set], referencePredictor[component],
                                                        referenceCoef, referenceInvalid);
        const std::string at = what + " block " + std::to_string(b);
        ASSERT_EQ(got != 0, want) << at;
        ASSERT_EQ(fastInvalid, referenceInvalid) << at;
        ASSERT_EQ(fastPredictor[component], referencePredictor[component]) << at;
        ASSERT_EQ(fast.position(), reference.position()) << at;
        ASSERT_EQ(fast.window(), reference.window()) << at;
        for (int i = 0; i < 64; ++i) ASSERT_EQ(fastCoef[i], referenceCoef[i]) << at << " position " << i;
        // The positions it tells are those of its nonzero AC values, no more and no fewer.
        for (int i = 1; i < 64; ++i) ASSERT_EQ((got >> i) & 1, uint64_t{fastCoef[i] != 0}) << at << " position " << i;
        ASSERT_EQ(got & 1, 0u) << at;
    }
}

TEST(EntropyTest, BlockDecodingFollowsTheReference) {
    std::mt19937 rng(2188);
    std::vector<std::vector<uint8_t>> inputs = streams(rng, 800);
    for (int i = 0; i < 1500; ++i) inputs.push_back(codedBlocks(rng));
    // Long codes and prefixes that begin no code: ones behind a few random bits.
    for (int i = 0; i < 200; ++i) {
        std::vector<uint8_t> s = randomBytes(rng, 64);
        for (size_t j = 0; j < s.size(); ++j)
            if (rng() % 3 != 0) s[j] = 0xFF;
        inputs.push_back(s);
    }
    int invalidSeen = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string what = "stream " + std::to_string(i) + " of " + std::to_string(inputs[i].size()) + " bytes";
        ASSERT_NO_FATAL_FAILURE(expectSameBlocks<BlockRules::kAst2100>(inputs[i], "87 " + what));
        ASSERT_NO_FATAL_FAILURE(expectSameBlocks<BlockRules::kAstJpeg>(inputs[i], "88 " + what));
        ReferenceBitReader r;
        r.start(inputs[i]);
        bool invalid = false;
        int16_t predictor = 0, coef[64] = {};
        referenceCoefficients<BlockRules::kAst2100>(r, HuffmanDecoder(ast::dcHuffman(0)), HuffmanDecoder(ast::acHuffman(0)),
                                                    predictor, coef, invalid);
        invalidSeen += invalid ? 1 : 0;
    }
    EXPECT_GT(invalidSeen, 100);  // the damaged paths are taken, not only the clean ones
}

// The quick test for a prefix that begins no code agrees with the search on every prefix
// of 16 bits, in each of the four tables.
TEST(EntropyTest, PrefixesThatBeginNoCodeAreThoseTheSearchFindsNone) {
    const HuffmanDecoder tables[] = {HuffmanDecoder(ast::dcHuffman(0)), HuffmanDecoder(ast::dcHuffman(1)),
                                     HuffmanDecoder(ast::acHuffman(0)), HuffmanDecoder(ast::acHuffman(1))};
    for (int t = 0; t < 4; ++t) {
        int none = 0;
        for (uint32_t prefix = 0; prefix < 65536; ++prefix) {
            const uint32_t window = prefix << 16 | 0xFFFF;
            int length = 0, symbol = 0;
            bool invalid = false;
            tables[t].decode(window, length, symbol, invalid);
            ASSERT_EQ(tables[t].beginsNoCode(window), invalid) << "table " << t << " prefix " << prefix;
            none += invalid ? 1 : 0;
        }
        EXPECT_GT(none, 0) << "table " << t;  // all ones begins none in each
    }
}

}  // namespace
