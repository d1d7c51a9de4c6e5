// Frames made to cost a decoder as much as one update can: each fills the video data
// buffer with what a hostile or broken controller may send (all ones, all zeros, invalid
// Huffman prefixes, the largest counts, codes that consume nothing or next to nothing,
// blocks with one AC coefficient each, geometry that the header inflates, blocks painted
// again and again at one place, a count that claims more than was sent). Each payload is
// then cut to what its decoding reads (a budget or a count ends most long before the
// buffer does), as an attacker would send it, and the summary sets each one's time per
// byte read against a dense valid frame's.
#include "worst_case.h"

#include <cstdint>
#include <functional>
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
        {"88/dc_only",
         remotevideo::encoding::kAstJpeg,
         w,
         h,
         [] { return repeatedBits(kHeader88, [](AstBitWriter& b) { macroblockEndOfBlock(b.put(1, 2)); }); },
         {}},
        {"88/dc_only_inflated",
         remotevideo::encoding::kAstJpeg,
         kInflated,
         kInflated,
         [] { return repeatedBits(kHeader88, [](AstBitWriter& b) { macroblockEndOfBlock(b.put(1, 2)); }); },
         {}},
        {"88/repaint_inflated",
         remotevideo::encoding::kAstJpeg,
         kInflated,
         kInflated,
         [] { return repeatedBits(kHeader88, [](AstBitWriter& b) { macroblockEndOfBlock(b.put(3, 2).put(0, 14)); }); },
         {}},
        {"88/ac",
         remotevideo::encoding::kAstJpeg,
         w,
         h,
         [] { return repeatedBits(kHeader88, [](AstBitWriter& b) { macroblockOneAc(b.put(1, 2)); }); },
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

void decodeWorst(benchmark::State& state, const Case& c) {
    std::vector<uint8_t> payload = c.payload();
    DecodeHarness decoder(c.encoding);
    const Frame prior = c.prior ? c.prior() : Frame{};
    // Only what the decoding reads counts: the rest of the payload is cut off.
    if (c.prior) decoder.decode(prior.payload, prior.width, prior.height);
    try {
        decoder.decode(payload, c.width, c.height);
    } catch (...) {
        return state.SkipWithError("decoder refused the frame");
    }
    payload.resize(static_cast<size_t>(decoder.decoder().bytesRead()));
    if (!c.prior) decoder.load(payload, c.width, c.height);
    for (auto _ : state) {
        if (c.prior) {
            state.PauseTiming();
            decoder.decode(prior.payload, prior.width, prior.height);
            decoder.load(payload, c.width, c.height);
            state.ResumeTiming();
        }
        try {
            decoder.decodeLoaded();
        } catch (...) {
            return state.SkipWithError("decoder refused the frame");
        }
    }
    state.counters["payload_bytes"] = static_cast<double>(payload.size());
}

}  // namespace

void registerAll(benchmark::internal::Benchmark* (*compared)(benchmark::internal::Benchmark*)) {
    static const std::vector<Case> all = cases();
    for (const Case& c : all) compared(benchmark::RegisterBenchmark(("worst/" + c.name).c_str(), decodeWorst, c));
}

}  // namespace worst_case
