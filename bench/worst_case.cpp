// Frames made to cost a decoder as much as one update can: each fills the video data
// buffer with what a hostile or broken controller may send (all ones, all zeros, invalid
// Huffman prefixes, the largest counts, codes that consume nothing or next to nothing,
// blocks with one AC coefficient each, geometry that the header inflates, blocks painted
// again and again at one place, a count that claims more than was sent). Each payload is
// then cut to what its decoding reads (a budget or a count ends most long before the
// buffer does), as an attacker would send it, and the summary sets each one's time per
// byte read against a dense valid frame's.
#include "worst_case.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ast_bit_writer.h"
#include "decode_harness.h"
#include "video/encodings.h"

namespace worst_case {
namespace {

using testing_support::AstBitWriter;
using testing_support::DecodeHarness;

constexpr size_t kPayload = DecodeHarness::kVideoBuffer;
// The largest rectangle a header can give (the screen takes the absolute value).
constexpr int kInflated = 32767;

struct Frame {
    int width;
    int height;
    std::vector<uint8_t> payload;
};

struct Case {
    std::string name;
    uint32_t encoding;
    int width;
    int height;
    std::function<std::vector<uint8_t>()> payload;
    // A frame decoded before each timed one, for what the codec keeps between frames.
    std::function<Frame()> prior;
};

// header, then unit over and over up to the buffer's size.
std::vector<uint8_t> repeated(std::vector<uint8_t> header, const std::vector<uint8_t>& unit) {
    std::vector<uint8_t> out = std::move(header);
    out.reserve(kPayload);
    for (size_t i = 0; out.size() < kPayload; i = (i + 1) % unit.size()) out.push_back(unit[i]);
    return out;
}

// header, then the bits that unit writes over and over.
std::vector<uint8_t> repeatedBits(std::vector<uint8_t> header, const std::function<void(AstBitWriter&)>& unit) {
    AstBitWriter w;
    for (int i = 0; i < 32; ++i) unit(w);  // a whole number of words
    return repeated(std::move(header), w.bytes());
}

std::vector<uint8_t> filled(uint8_t byte) { return std::vector<uint8_t>(kPayload, byte); }

// Encoding 87: selectors 4 and a mode.
std::vector<uint8_t> header87(uint16_t mode) { return {4, 4, static_cast<uint8_t>(mode >> 8), static_cast<uint8_t>(mode)}; }

// A VQ block of one colour from cache slot 1, without a position: 7 bits.
void oneColour(AstBitWriter& w) { w.put(5, 4).put(0b001, 3); }
// The same at block (0, 0): 23 bits.
void oneColourAtOrigin(AstBitWriter& w) { w.put(13, 4).put(0, 16).put(0b001, 3); }
// A DCT block or macroblock whose blocks end right after a DC difference of 0.
void dctEndOfBlock(AstBitWriter& w, bool subsampled) {
    w.put(0, 4);
    for (int b = 0; b < (subsampled ? 4 : 1); ++b) w.block(0, 0);
    w.block(1, 0).block(1, 0);
}
// The same with one AC coefficient in each block: every block goes through the transform.
void dctOneAc(AstBitWriter& w, bool subsampled) {
    w.put(0, 4);
    for (int b = 0; b < (subsampled ? 4 : 1); ++b) w.block(0, 0, {{0, 1}});
    w.block(1, 0, {{0, 1}}).block(1, 0, {{0, 1}});
}
// The same with a value in row 0 and one in column 0 of each block (zig-zag 1 and 2), which
// no one-line shortcut takes: every block goes through both passes.
void dctTwoAc(AstBitWriter& w, bool subsampled) {
    w.put(0, 4);
    for (int b = 0; b < (subsampled ? 4 : 1); ++b) w.block(0, 0, {{0, 1}, {0, 1}});
    w.block(1, 0, {{0, 1}, {0, 1}}).block(1, 0, {{0, 1}, {0, 1}});
}
// VQ blocks of four colours from the cache, two index bits a pixel.
void fourColours(AstBitWriter& w) {
    w.put(7, 4);
    for (uint32_t slot = 0; slot < 4; ++slot) w.put(slot, 3);
    for (uint32_t i = 0; i < 64; ++i) w.put(i & 3, 2);
}
// VQ blocks of two colours from the cache, one index bit a pixel.
void twoColours(AstBitWriter& w) {
    w.put(6, 4).put(0, 3).put(1, 3);
    for (uint32_t i = 0; i < 64; ++i) w.put(i & 1, 1);
}

// Encoding 88: the largest macroblock count, selector 4 at scale 16 for both pairs.
const std::vector<uint8_t> kHeader88 = {0x00, 0xFF, 0xFF, 0xFF, 0x10, 0x90, 0x04, 0x00};
void macroblockEndOfBlock(AstBitWriter& w) {
    for (int b = 0; b < 4; ++b) w.block(0, 0);
    w.block(1, 0).block(1, 0);
}
void macroblockOneAc(AstBitWriter& w) {
    for (int b = 0; b < 4; ++b) w.block(0, 0, {{0, 1}});
    w.block(1, 0, {{0, 1}}).block(1, 0, {{0, 1}});
}
void macroblockTwoAc(AstBitWriter& w) {
    for (int b = 0; b < 4; ++b) w.block(0, 0, {{0, 1}, {0, 1}});
    w.block(1, 0, {{0, 1}, {0, 1}}).block(1, 0, {{0, 1}, {0, 1}});
}
// A flat macroblock at the current position, and the same at macroblock (0, 0).
void dcOnly88(AstBitWriter& w) { macroblockEndOfBlock(w.put(1, 2)); }
void repaint88(AstBitWriter& w) { macroblockEndOfBlock(w.put(3, 2).put(0, 14)); }

// Encoding 89: kind, depth (nonzero: 8 bits), block count, data byte count.
std::vector<uint8_t> header89(uint8_t kind, bool eightBit, uint32_t count) {
    return {kind,
            static_cast<uint8_t>(eightBit ? 1 : 0),
            static_cast<uint8_t>(count >> 24),
            static_cast<uint8_t>(count >> 16),
            static_cast<uint8_t>(count >> 8),
            static_cast<uint8_t>(count),
            0xFF,
            0xFF,
            0xFF,
            0xFF};
}
std::vector<uint8_t> hermonBlock(uint8_t row, uint8_t column, bool eightBit) {
    std::vector<uint8_t> b = {0, 0, 0, 0, row, column};
    b.resize(6 + (eightBit ? 256 : 512), 0x2A);
    return b;
}

std::vector<Case> cases() {
    const int w = 1920, h = 1200;
    auto bits87 = [](uint16_t mode, std::function<void(AstBitWriter&)> unit) {
        return [=] { return repeatedBits(header87(mode), unit); };
    };
    auto dct = [](bool subsampled) { return [=](AstBitWriter& b) { dctEndOfBlock(b, subsampled); }; };
    auto dctAc = [](bool subsampled) { return [=](AstBitWriter& b) { dctOneAc(b, subsampled); }; };
    auto dctTwo = [](bool subsampled) { return [=](AstBitWriter& b) { dctTwoAc(b, subsampled); }; };
    auto repaintDctAc = [](AstBitWriter& b) {
        b.put(8, 4).put(0, 16);
        for (int i = 0; i < 4; ++i) b.block(0, 0, {{0, 1}});
        b.block(1, 0, {{0, 1}}).block(1, 0, {{0, 1}});
    };
    auto repaintDct = [](AstBitWriter& b) {
        b.put(8, 4).put(0, 16);
        for (int i = 0; i < 4; ++i) b.block(0, 0);
        b.block(1, 0).block(1, 0);
    };
    const uint32_t kAll = 0xFFFFFFFF;
    return {
        {"87/ones", remotevideo::encoding::kAst2100, w, h, [] { return filled(0xFF); }, {}},
        {"87/zeros", remotevideo::encoding::kAst2100, w, h, [] { return filled(0x00); }, {}},
        {"87/codes_consuming_nothing",
         remotevideo::encoding::kAst2100,
         w,
         h,
         [] { return repeated(header87(444), {0x11}); },
         {}},
        {"87/one_colour_444", remotevideo::encoding::kAst2100, w, h, bits87(444, oneColour), {}},
        {"87/one_colour_420", remotevideo::encoding::kAst2100, w, h, bits87(422, oneColour), {}},
        // The budget a tiny frame of an inflated size leaves to the next.
        {"87/one_colour_after_inflated", remotevideo::encoding::kAst2100, w, h, bits87(444, oneColour),
         [] {
             return Frame{kInflated, kInflated, {4, 4, 0x01, 0xBC, 0, 0, 0, 0x90}};
         }},
        {"87/one_colour_444_inflated", remotevideo::encoding::kAst2100, kInflated, kInflated, bits87(444, oneColour), {}},
        {"87/one_colour_420_inflated", remotevideo::encoding::kAst2100, kInflated, kInflated, bits87(422, oneColour), {}},
        {"87/repaint_444_inflated",
         remotevideo::encoding::kAst2100,
         kInflated,
         kInflated,
         bits87(444, oneColourAtOrigin),
         {}},
        {"87/repaint_420_inflated",
         remotevideo::encoding::kAst2100,
         kInflated,
         kInflated,
         bits87(422, oneColourAtOrigin),
         {}},
        {"87/dct_end_444", remotevideo::encoding::kAst2100, w, h, bits87(444, dct(false)), {}},
        {"87/dct_end_420", remotevideo::encoding::kAst2100, w, h, bits87(422, dct(true)), {}},
        {"87/dct_end_444_inflated", remotevideo::encoding::kAst2100, kInflated, kInflated, bits87(444, dct(false)), {}},
        {"87/dct_end_420_inflated", remotevideo::encoding::kAst2100, kInflated, kInflated, bits87(422, dct(true)), {}},
        {"87/repaint_dct_420_inflated", remotevideo::encoding::kAst2100, kInflated, kInflated, bits87(422, repaintDct), {}},
        {"87/dct_ac_444", remotevideo::encoding::kAst2100, w, h, bits87(444, dctAc(false)), {}},
        {"87/dct_ac_420", remotevideo::encoding::kAst2100, w, h, bits87(422, dctAc(true)), {}},
        {"87/dct_two_ac_444", remotevideo::encoding::kAst2100, w, h, bits87(444, dctTwo(false)), {}},
        {"87/dct_two_ac_420", remotevideo::encoding::kAst2100, w, h, bits87(422, dctTwo(true)), {}},
        {"87/dct_ac_444_inflated", remotevideo::encoding::kAst2100, kInflated, kInflated, bits87(444, dctAc(false)), {}},
        {"87/dct_ac_420_inflated", remotevideo::encoding::kAst2100, kInflated, kInflated, bits87(422, dctAc(true)), {}},
        {"87/repaint_dct_ac_420_inflated",
         remotevideo::encoding::kAst2100,
         kInflated,
         kInflated,
         bits87(422, repaintDctAc),
         {}},
        {"87/four_colours_444", remotevideo::encoding::kAst2100, w, h, bits87(444, fourColours), {}},
        {"87/four_colours_420", remotevideo::encoding::kAst2100, w, h, bits87(422, fourColours), {}},
        {"87/two_colours_444", remotevideo::encoding::kAst2100, w, h, bits87(444, twoColours), {}},
        {"87/two_colours_420_inflated", remotevideo::encoding::kAst2100, kInflated, kInflated, bits87(422, twoColours), {}},

        {"88/ones", remotevideo::encoding::kAstJpeg, w, h, [] { return filled(0xFF); }, {}},
        {"88/ones_2048x2048", remotevideo::encoding::kAstJpeg, 2048, 2048, [] { return filled(0xFF); }, {}},
        {"88/ones_inflated", remotevideo::encoding::kAstJpeg, kInflated, kInflated, [] { return filled(0xFF); }, {}},
        {"88/zeros", remotevideo::encoding::kAstJpeg, w, h, [] { return repeated(kHeader88, {0}); }, {}},
        {"88/dc_only", remotevideo::encoding::kAstJpeg, w, h, [] { return repeatedBits(kHeader88, dcOnly88); }, {}},
        {"88/dc_only_inflated",
         remotevideo::encoding::kAstJpeg,
         kInflated,
         kInflated,
         [] { return repeatedBits(kHeader88, dcOnly88); },
         {}},
        {"88/repaint_inflated",
         remotevideo::encoding::kAstJpeg,
         kInflated,
         kInflated,
         [] { return repeatedBits(kHeader88, repaint88); },
         {}},
        {"88/ac",
         remotevideo::encoding::kAstJpeg,
         w,
         h,
         [] { return repeatedBits(kHeader88, [](AstBitWriter& b) { macroblockOneAc(b.put(1, 2)); }); },
         {}},
        {"88/two_ac",
         remotevideo::encoding::kAstJpeg,
         w,
         h,
         [] { return repeatedBits(kHeader88, [](AstBitWriter& b) { macroblockTwoAc(b.put(1, 2)); }); },
         {}},
        {"88/ac_inflated",
         remotevideo::encoding::kAstJpeg,
         kInflated,
         kInflated,
         [] { return repeatedBits(kHeader88, [](AstBitWriter& b) { macroblockOneAc(b.put(1, 2)); }); },
         {}},
        {"88/repaint_ac_inflated",
         remotevideo::encoding::kAstJpeg,
         kInflated,
         kInflated,
         [] { return repeatedBits(kHeader88, [](AstBitWriter& b) { macroblockOneAc(b.put(3, 2).put(0, 14)); }); },
         {}},
        // A valid DC, then a prefix that begins no code.
        {"88/invalid_ac",
         remotevideo::encoding::kAstJpeg,
         w,
         h,
         [] { return repeatedBits(kHeader88, [](AstBitWriter& b) { b.put(1, 2).put(0, 2).put(0xFFFF, 16); }); },
         {}},

        {"89/ones", remotevideo::encoding::kHermon, w, h, [] { return filled(0xFF); }, {}},
        {"89/ones_inflated", remotevideo::encoding::kHermon, kInflated, kInflated, [] { return filled(0xFF); }, {}},
        {"89/zeros", remotevideo::encoding::kHermon, w, h, [] { return filled(0x00); }, {}},
        {"89/blocks8_at_origin",
         remotevideo::encoding::kHermon,
         w,
         h,
         [=] { return repeated(header89(0, true, kAll), hermonBlock(0, 0, true)); },
         {}},
        {"89/blocks16_at_origin",
         remotevideo::encoding::kHermon,
         w,
         h,
         [=] { return repeated(header89(0, false, kAll), hermonBlock(0, 0, false)); },
         {}},
        {"89/blocks8_outside",
         remotevideo::encoding::kHermon,
         w,
         h,
         [=] { return repeated(header89(0, true, kAll), hermonBlock(200, 200, true)); },
         {}},
        {"89/full8", remotevideo::encoding::kHermon, w, h, [] { return repeated(header89(1, true, 1), {0x2A}); }, {}},
        {"89/full16", remotevideo::encoding::kHermon, w, h, [] { return repeated(header89(1, false, 1), {0x2A}); }, {}},
        {"89/full8_inflated",
         remotevideo::encoding::kHermon,
         kInflated,
         kInflated,
         [] { return repeated(header89(1, true, 1), {0x2A}); },
         {}},
        // A whole frame's count, one pixel sent.
        {"89/full16_claims_all_sends_one",
         remotevideo::encoding::kHermon,
         1280,
         1024,
         [] {
             std::vector<uint8_t> p = header89(1, false, 1);
             for (int i = 0; i < 4; ++i) p[6 + i] = static_cast<uint8_t>(2621440u >> (24 - 8 * i));
             p.insert(p.end(), {0x2A, 0x2A});
             return p;
         },
         {}},
    };
}

// The payload cut to what its decoding reads, as an attacker would send it, in a harness
// that has decoded it once (after the prior frame, where the case has one).
struct Loaded {
    std::vector<uint8_t> payload;
    Frame prior;
};
Loaded load(const Case& c, DecodeHarness& decoder) {
    Loaded l{c.payload(), c.prior ? c.prior() : Frame{}};
    if (c.prior) decoder.decode(l.prior.payload, l.prior.width, l.prior.height);
    decoder.decode(l.payload, c.width, c.height);
    l.payload.resize(static_cast<size_t>(decoder.decoder().bytesRead()));
    return l;
}

// What a case of flat blocks paints (the cases whose cost is mostly the painting): after headerBytes of payload, units of
// unitBits, each a size x size square of one colour; each at block (x, y) when repeat is set, otherwise at the positions of
// the grid one after another from (0, 0), as the codecs advance.
struct Paint {
    size_t headerBytes;
    size_t unitBits;
    uint32_t size;
    bool repeat;
    uint32_t x;
    uint32_t y;
};

size_t bitsOf(void (*unit)(AstBitWriter&)) {
    AstBitWriter w;
    unit(w);
    return w.bitCount();
}

std::map<std::string, Paint> paints() {
    const size_t vq = bitsOf(oneColour);
    const size_t vqAt = bitsOf(oneColourAtOrigin);
    const size_t mb = bitsOf(dcOnly88);
    const size_t mbAt = bitsOf(repaint88);
    return {
        {"87/one_colour_444", {4, vq, 8, false, 0, 0}},
        {"87/one_colour_420", {4, vq, 16, false, 0, 0}},
        {"87/one_colour_after_inflated", {4, vq, 8, false, 0, 0}},
        {"87/repaint_444_inflated", {4, vqAt, 8, true, 0, 0}},
        {"87/repaint_420_inflated", {4, vqAt, 16, true, 0, 0}},
        {"88/dc_only", {8, mb, 16, false, 0, 0}},
        {"88/dc_only_inflated", {8, mb, 16, false, 0, 0}},
        {"88/repaint_inflated", {8, mbAt, 16, true, 0, 0}},
        // All ones: a position code of column 127 and row 127, then damaged blocks that
        // consume nothing, so one flat macroblock there, 16 bits each.
        {"88/ones_2048x2048", {8, 16, 16, true, 127, 127}},
    };
}

// The byte offsets in the frame buffer of the squares that a case paints: those that lie
// wholly in the frame and the buffer.
std::vector<size_t> paintedSquares(const Case& c, const Paint& p, size_t consumed, size_t stride) {
    const uint32_t columns = (static_cast<uint32_t>(c.width) + p.size - 1) / p.size;
    const uint32_t rows = (static_cast<uint32_t>(c.height) + p.size - 1) / p.size;
    const size_t units = consumed > p.headerBytes ? (consumed - p.headerBytes) * 8 / p.unitBits : 0;
    std::vector<size_t> out;
    uint32_t column = p.x, row = p.y;
    for (size_t i = 0; i < units; ++i) {
        if (p.repeat) column = p.x, row = p.y;
        const size_t offset = size_t{row} * p.size * stride + size_t{column} * p.size * 4;
        if (column < columns && row < rows && offset + (p.size - 1) * stride + p.size * 4 <= DecodeHarness::kFrameBuffer)
            out.push_back(offset);
        if (++column >= columns) {
            column = 0;
            if (++row >= rows) row = 0;
        }
    }
    return out;
}

template <uint32_t kSize>
void fillSquares(uint8_t* frame, const std::vector<size_t>& squares, size_t stride) {
    static const std::array<uint8_t, kSize* 4> kRow = [] {
        std::array<uint8_t, kSize * 4> r{};
        r.fill(0x80);
        return r;
    }();
    for (const size_t at : squares)
        for (uint32_t r = 0; r < kSize; ++r) std::memcpy(frame + at + r * stride, kRow.data(), kRow.size());
}

// Times the floor of a flat case: the same squares of the frame buffer written with plain
// stores, as fast as they can be written at all, as often as the frame was decoded. In the
// decoder's own buffer, after its frames: where the squares fall in the caches depends on
// the memory under them, not only on their addresses.
double floorSeconds(DecodeHarness& decoder, const Case& c, const Paint& p, size_t consumed, int64_t iterations) {
    uint8_t* const frame = decoder.decoder().frameBuffer();
    const auto stride = static_cast<size_t>(decoder.decoder().rowStride());
    const std::vector<size_t> squares = paintedSquares(c, p, consumed, stride);
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int64_t i = 0; i < iterations; ++i) {
            (p.size == 8 ? fillSquares<8> : fillSquares<16>)(frame, squares, stride);
            benchmark::DoNotOptimize(frame);
            benchmark::ClobberMemory();
        }
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        best = std::min(best, spent.count() / static_cast<double>(iterations));
    }
    return best;
}

void decodeWorst(benchmark::State& state, const Case& c, const Paint* paint) {
    DecodeHarness decoder(c.encoding);
    Loaded l;
    try {
        l = load(c, decoder);
    } catch (...) {
        return state.SkipWithError("decoder refused the frame");
    }
    if (!c.prior) decoder.load(l.payload, c.width, c.height);
    for (auto _ : state) {
        if (c.prior) {
            state.PauseTiming();
            decoder.decode(l.prior.payload, l.prior.width, l.prior.height);
            decoder.load(l.payload, c.width, c.height);
            state.ResumeTiming();
        }
        try {
            decoder.decodeLoaded();
        } catch (...) {
            return state.SkipWithError("decoder refused the frame");
        }
    }
    state.counters["payload_bytes"] = static_cast<double>(l.payload.size());
    if (paint != nullptr)
        state.counters["floor_seconds"] = floorSeconds(decoder, c, *paint, l.payload.size(), state.iterations());
}

// The smallest valid frame of each encoding that draws something, for frames of a few bytes.
std::vector<Case> smallFrames() {
    return {
        {"87",
         remotevideo::encoding::kAst2100,
         1920,
         1200,
         [] {
             // One flat block from the colour cache, then the end of the frame: 8 bytes.
             AstBitWriter b;
             oneColour(b);
             b.put(9, 4);
             return testing_support::astPayload(4, 4, 444, b);
         },
         {}},
        {"88",
         remotevideo::encoding::kAstJpeg,
         1920,
         1200,
         [] {
             // One flat macroblock: 16 bytes.
             std::vector<uint8_t> p = kHeader88;
             p[1] = p[2] = 0;
             p[3] = 1;
             AstBitWriter b;
             dcOnly88(b);
             const std::vector<uint8_t> body = b.bytes();
             p.insert(p.end(), body.begin(), body.end());
             return p;
         },
         {}},
        {"89",
         remotevideo::encoding::kHermon,
         2,
         1,
         [] {
             // A whole frame of a 2x1 screen at 8 bits a pixel: 12 bytes.
             std::vector<uint8_t> p = header89(1, true, 1);
             for (int i = 0; i < 4; ++i) p[6 + i] = static_cast<uint8_t>(2u >> (24 - 8 * i));
             p.insert(p.end(), {0x2A, 0x15});
             return p;
         },
         {}},
    };
}

}  // namespace

void registerAll(benchmark::internal::Benchmark* (*compared)(benchmark::internal::Benchmark*)) {
    static const std::vector<Case> all = cases();
    static const std::map<std::string, Paint> painted = paints();
    for (const Case& c : all) {
        auto p = painted.find(c.name);
        compared(benchmark::RegisterBenchmark(("worst/" + c.name).c_str(), decodeWorst, c,
                                              p != painted.end() ? &p->second : nullptr));
    }
    static const std::vector<Case> small = smallFrames();
    for (const Case& c : small) compared(benchmark::RegisterBenchmark(("small/" + c.name).c_str(), decodeWorst, c, nullptr));
}

}  // namespace worst_case
