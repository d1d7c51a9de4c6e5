#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ast_bit_writer.h"
#include "video/ast2100.h"

using namespace remotevideo;
using testing_support::AstBitWriter;
using testing_support::astPayload;

namespace remotevideo {
void PrintTo(const UpdateRect& r, std::ostream* os) { *os << "(" << r.x << "," << r.y << "," << r.w << "," << r.h << ")"; }
}  // namespace remotevideo

namespace {

constexpr uint8_t kUntouched = 0xEE;
// Filler after the payload: a reader that strays past the end meets frame-end codes.
constexpr uint8_t kBeyondPayload = 0x99;

struct Colour {
    uint8_t blue, green, red;
    bool operator==(const Colour&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Colour& c) {
    return os << "(" << int{c.blue} << "," << int{c.green} << "," << int{c.red} << ")";
}

// A codec over a frame buffer of exactly the given size (so the sanitizer sees any stray
// write) and a video data buffer that holds one payload at a time.
struct Harness {
    std::vector<uint8_t> video = std::vector<uint8_t>(1 << 20, kBeyondPayload);
    std::vector<uint8_t> frame;
    std::unique_ptr<UpdateList> list = std::make_unique<UpdateList>();
    ast2100 codec;
    CodecHeader header{};
    AstBlockDecoder colours;

    explicit Harness(size_t frameBytes) : frame(frameBytes, kUntouched), codec(frame, video) {}

    int run(uint16_t width, uint16_t height, const std::vector<uint8_t>& payload, size_t length = SIZE_MAX) {
        std::fill(video.begin(), video.end(), kBeyondPayload);
        std::memcpy(video.data(), payload.data(), payload.size());
        header.width = width;
        header.height = height;
        header.dataLength = static_cast<uint32_t>(length == SIZE_MAX ? payload.size() : length);
        list->count = 0;
        return codec.decode(header, *list);
    }

    Colour pixel(int x, int y) const {
        const uint8_t* p = frame.data() + (size_t(y) * codec.rowStride() + size_t(x) * 4);
        return {p[1], p[2], p[3]};
    }

    Colour ycbcr(uint8_t y, uint8_t cb, uint8_t cr) const {
        uint8_t px[4] = {};
        colours.convert(y, cb, cr, px);
        return {px[1], px[2], px[3]};
    }

    std::vector<UpdateRect> rects() const { return {list->rects, list->rects + list->count}; }
};

// Block codes as the stream carries them.
AstBitWriter& at(AstBitWriter& w, uint32_t code, uint32_t column, uint32_t row) {
    return w.put(code, 4).put(column, 8).put(row, 8);
}
AstBitWriter& vqSlot(AstBitWriter& w, uint32_t slot) { return w.put(0, 1).put(slot, 2); }
AstBitWriter& vqColour(AstBitWriter& w, uint32_t slot, uint32_t ycbcr) { return w.put(1, 1).put(slot, 2).put(ycbcr, 24); }
// One-colour VQ block from slot 0 (black): the cheapest block there is.
AstBitWriter& plainBlock(AstBitWriter& w) { return vqSlot(w.put(5, 4), 0); }
AstBitWriter& frameEnd(AstBitWriter& w) { return w.put(9, 4); }
// A DCT block whose Y, Cb and Cr carry only the given DC differences.
AstBitWriter& dctBlock(AstBitWriter& w, uint32_t code, int32_t y, int32_t cb = 0, int32_t cr = 0) {
    return w.put(code, 4).block(0, y).block(1, cb).block(1, cr);
}

std::vector<uint8_t> endOnly(uint16_t mode = 444) {
    AstBitWriter w;
    return astPayload(3, 4, mode, frameEnd(w));
}

}  // namespace

TEST(Ast2100, FrameEndFirstDrawsNothingButReportsTheHeader) {
    Harness h(64 * 64 * 4);
    EXPECT_EQ(h.run(64, 64, endOnly(422)), 1);
    EXPECT_EQ(h.list->count, 0);
    EXPECT_EQ(h.header.encoding, 87u);
    EXPECT_EQ(h.header.mode, 422u);
    EXPECT_EQ(h.header.lumaLevel, 3u);
    EXPECT_EQ(h.header.chromaLevel, 4u);
    EXPECT_EQ(h.codec.rowStride(), 256);
    EXPECT_EQ(h.frame, std::vector<uint8_t>(64 * 64 * 4, kUntouched));
}

TEST(Ast2100, GeometryAndPositionAdvance) {
    struct Case {
        uint16_t mode, width, height;
        int32_t stride;
        uint32_t lastColumn, lastRow;
        int16_t size;
    };
    const Case cases[] = {
        {444, 1000, 750, 4000, 124, 93, 8},  // padded 1000 x 752: 125 x 94 blocks
        {422, 1366, 768, 5504, 85, 47, 16},  // padded 1376: 86 macroblock columns
        {444, 7, 1, 32, 0, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.width << "x" << c.height);
        Harness h(size_t(c.stride) * (c.lastRow + 1) * c.size);
        AstBitWriter w;
        at(w, 13, c.lastColumn, 0);
        vqSlot(w, 1);
        plainBlock(w);  // wraps to the next row
        at(w, 13, c.lastColumn, c.lastRow);
        vqSlot(w, 1);
        plainBlock(w);  // wraps to the first block
        frameEnd(w);
        ASSERT_EQ(h.run(c.width, c.height, astPayload(0, 0, c.mode, w)), 1);
        EXPECT_EQ(h.codec.rowStride(), c.stride);
        const auto last = static_cast<int16_t>(c.lastColumn);
        const auto bottom = static_cast<int16_t>(c.lastRow);
        const int16_t next = c.lastRow > 0 ? 1 : 0;
        const std::vector<UpdateRect> want = {
            {last, 0, c.size, c.size}, {0, next, c.size, c.size}, {last, bottom, c.size, c.size}, {0, 0, c.size, c.size}};
        EXPECT_EQ(h.rects(), want);
    }
}

TEST(Ast2100, PositionedDctBlockThenPlainOne) {
    Harness h(64 * 64 * 4);
    AstBitWriter w;
    at(w, 8, 3, 5).block(0, 0).block(1, 0).block(1, 0);
    dctBlock(w, 0, 0);
    frameEnd(w);
    ASSERT_EQ(h.run(64, 64, astPayload(0, 0, 444, w)), 1);
    const std::vector<UpdateRect> want = {{3, 5, 8, 8}, {4, 5, 8, 8}};
    EXPECT_EQ(h.rects(), want);
    EXPECT_EQ(h.pixel(3 * 8, 5 * 8), h.ycbcr(128, 128, 128));
    EXPECT_EQ(h.pixel(4 * 8 + 7, 5 * 8 + 7), h.ycbcr(128, 128, 128));
    EXPECT_EQ(h.pixel(3 * 8 - 1, 5 * 8), (Colour{kUntouched, kUntouched, kUntouched}));
    EXPECT_EQ(h.frame[(5 * 8 * 64 + 3 * 8) * 4], kUntouched);  // byte 0 is never written
}

TEST(Ast2100, OrdinaryAndRefreshTables) {
    // Luma selector 11 has a DC quantiser of 1, the refresh tables (selector 0) one of 20.
    Harness h(16 * 8 * 4);
    AstBitWriter w;
    dctBlock(w, 0, 8);
    dctBlock(w, 4, 0);
    frameEnd(w);
    ASSERT_EQ(h.run(16, 8, astPayload(11, 11, 444, w)), 1);
    EXPECT_EQ(h.pixel(0, 0), h.ycbcr(129, 128, 128));  // 8 x 1 / 8
    EXPECT_EQ(h.pixel(8, 0), h.ycbcr(148, 128, 128));  // predictor 8 x 20 / 8
}

TEST(Ast2100, Macroblock420Quarters) {
    // Selector 11: DC quantisers of 1, so a DC of d gives the sample 128 + d / 8.
    Harness h(16 * 16 * 4);
    AstBitWriter w;
    w.put(0, 4).block(0, -896).block(0, 1752).block(0, -1752).block(0, 1752).block(1, 0).block(1, 0);
    frameEnd(w);
    ASSERT_EQ(h.run(16, 16, astPayload(11, 11, 422, w)), 1);
    const std::vector<UpdateRect> want = {{0, 0, 16, 16}};
    EXPECT_EQ(h.rects(), want);
    const Colour black{0, 0, 0}, white{255, 255, 255};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(h.pixel(x, y), x < 8 ? black : white) << x << "," << y;
}

TEST(Ast2100, VqColourCacheWithinAndAcrossFrames) {
    Harness h(32 * 8 * 4);
    AstBitWriter w;
    plainBlock(w);                         // (0,0) slot 0: black
    vqSlot(w.put(5, 4), 1);                // (1,0) slot 1: white
    vqColour(w.put(5, 4), 2, 0x51'5A'F0);  // (2,0) red, now in slot 2
    vqSlot(w.put(5, 4), 2);                // (3,0) slot 2 again: red
    frameEnd(w);
    ASSERT_EQ(h.run(32, 8, astPayload(0, 0, 444, w)), 1);
    EXPECT_EQ(h.pixel(0, 0), h.ycbcr(0, 128, 128));
    EXPECT_EQ(h.pixel(15, 7), h.ycbcr(255, 128, 128));
    EXPECT_EQ(h.pixel(15, 7), (Colour{255, 255, 255}));
    EXPECT_EQ(h.pixel(16, 0), (Colour{0, 0, 255}));
    EXPECT_EQ(h.pixel(31, 7), (Colour{0, 0, 255}));

    // The next frame starts from the default colours: slot 2 is mid grey again.
    AstBitWriter next;
    at(next, 13, 3, 0);
    vqSlot(next, 2);
    frameEnd(next);
    ASSERT_EQ(h.run(32, 8, astPayload(0, 0, 444, next)), 1);
    EXPECT_EQ(h.pixel(24, 0), h.ycbcr(0x80, 0x80, 0x80));
    EXPECT_EQ(h.pixel(0, 0), h.ycbcr(0, 128, 128));  // not sent: kept
    EXPECT_EQ(h.pixel(16, 0), (Colour{0, 0, 255}));
}

TEST(Ast2100, VqIndexedPixels) {
    for (int colours : {2, 4}) {
        SCOPED_TRACE(colours);
        Harness h(8 * 8 * 4);
        AstBitWriter w;
        w.put(colours == 2 ? 6 : 7, 4);
        // Slots 3, 0, 1, 2 through the index map.
        const uint32_t slots[4] = {3, 0, 1, 2};
        for (int i = 0; i < colours; ++i) vqSlot(w, slots[i]);
        for (int i = 0; i < 64; ++i) w.put(static_cast<uint32_t>(i % colours), colours == 2 ? 1 : 2);
        frameEnd(w);
        ASSERT_EQ(h.run(8, 8, astPayload(0, 0, 444, w)), 1);
        const uint32_t defaults[4] = {0x008080, 0xFF8080, 0x808080, 0xC08080};
        for (int i = 0; i < 64; ++i) {
            const uint32_t c = defaults[slots[i % colours]];
            ASSERT_EQ(h.pixel(i % 8, i / 8), h.ycbcr(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c))) << i;
        }
    }
}

TEST(Ast2100, VqBlockIn420FrameCoversTheMacroblock) {
    Harness h(32 * 16 * 4);
    AstBitWriter w;
    at(w, 15, 1, 0);
    // Four new colours that differ in Y, Cb and Cr alike.
    const uint32_t colours[4] = {0x10'80'80, 0xEB'40'C0, 0x51'5A'F0, 0xA0'F0'20};
    for (uint32_t s = 0; s < 4; ++s) vqColour(w, s, colours[s]);
    // Index from the parity of the sample's row and column.
    for (int i = 0; i < 64; ++i) w.put(static_cast<uint32_t>((i / 8) % 2 * 2 + (i % 8) % 2), 2);
    frameEnd(w);
    ASSERT_EQ(h.run(32, 16, astPayload(0, 0, 422, w)), 1);
    const std::vector<UpdateRect> want = {{1, 0, 16, 16}};
    EXPECT_EQ(h.rects(), want);
    // Each sample covers 2 x 2 pixels of the macroblock.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const uint32_t c = colours[(y / 2) % 2 * 2 + (x / 2) % 2];
            ASSERT_EQ(h.pixel(16 + x, y), h.ycbcr(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c))) << x << "," << y;
            ASSERT_EQ(h.pixel(x, y), (Colour{kUntouched, kUntouched, kUntouched}));
        }
    }
}

TEST(Ast2100, BlockBudgetAndOverlongUpdateList) {
    Harness h(1920 * 1200 * 4);
    auto blocks = [](int n, bool end) {
        AstBitWriter w;
        for (int i = 0; i < n; ++i) plainBlock(w);
        if (end) frameEnd(w);
        return astPayload(0, 0, 444, w);
    };
    // The budget is the frame's own count of 8x8 blocks, 36000 at 1920 x 1200, from the
    // first frame on: more blocks than the list holds.
    EXPECT_EQ(h.run(1920, 1200, blocks(36000, true)), 1);
    const std::vector<UpdateRect> whole = {{-1, -1, 8, 8}};
    EXPECT_EQ(h.rects(), whole);
    // A block past the budget ends the frame unpainted, so the frame end after 36001 blocks
    // is not read.
    EXPECT_EQ(h.run(1920, 1200, blocks(36001, true)), 0);
    EXPECT_EQ(h.rects(), whole);
    EXPECT_EQ(h.run(1920, 1200, blocks(32768, true)), 1);
    EXPECT_EQ(h.list->count, 32768);

    // A frame smaller than 512 x 512 has 4096, whatever came before it.
    EXPECT_EQ(h.run(16, 16, blocks(4096, true)), 1);
    EXPECT_EQ(h.list->count, 4096);
    EXPECT_EQ(h.run(16, 16, blocks(4097, true)), 0);
    EXPECT_EQ(h.list->count, 4096);

    // A frame that claims a huge size lends the next frame nothing.
    EXPECT_EQ(h.run(32767, 32767, endOnly()), 1);
    EXPECT_EQ(h.run(1920, 1200, blocks(36001, true)), 0);
    EXPECT_EQ(h.run(1920, 1200, blocks(36000, true)), 1);

    // Nor does it get more than its frame buffer holds: 16384 blocks in 1024 x 1024 pixels
    // (the first 32 rows of a frame 32768 pixels wide). Blocks that land outside the buffer
    // cost only their bits, so the frame goes on to its end code; painting a held block
    // again spends the budget.
    Harness small(1024 * 1024 * 4);
    EXPECT_EQ(small.run(32767, 32767, blocks(16384 + 4096 * 8, true)), 1);
    EXPECT_EQ(small.list->count, 16384);
    AstBitWriter again;
    for (int i = 0; i < 16384; ++i) plainBlock(again);
    vqSlot(at(again, 13, 0, 0), 0);
    EXPECT_EQ(small.run(32767, 32767, astPayload(0, 0, 444, frameEnd(again))), 0);
    EXPECT_EQ(small.list->count, 16384);
}

TEST(Ast2100, TheBudgetCountsAMacroblockAsItsFourBlocks) {
    // 9000 macroblocks at 1920 x 1200 in 4:2:0: the frame's 36000 8x8 blocks.
    Harness h(1920 * 1200 * 4);
    for (int n : {9000, 9001}) {
        AstBitWriter w;
        for (int i = 0; i < n; ++i) plainBlock(w);
        EXPECT_EQ(h.run(1920, 1200, astPayload(0, 0, 422, frameEnd(w))), n == 9000 ? 1 : 0) << n;
        EXPECT_EQ(h.list->count, 9000) << n;
    }
}

TEST(Ast2100, AFrameLargerThanTheBufferIsWholeAsFarAsItFits) {
    // A 3840 x 2160 screen in a buffer of its first 400 rows: the frame reaches its end code
    // and lists the 50 block rows it drew, each of its 480 blocks.
    Harness h(3840 * 4 * 400);
    AstBitWriter w;
    for (int i = 0; i < 480 * 270; ++i) plainBlock(w);
    EXPECT_EQ(h.run(3840, 2160, astPayload(0, 0, 444, frameEnd(w))), 1);
    ASSERT_EQ(h.list->count, 480 * 50);
    EXPECT_EQ(h.list->rects[h.list->count - 1], (UpdateRect{479, 49, 8, 8}));
    EXPECT_EQ(h.pixel(3839, 399), h.ycbcr(0, 128, 128));
}

TEST(Ast2100, CodesThatConsumeNothingEndTheFrame) {
    for (uint32_t code : {1u, 2u, 3u, 10u, 11u}) {
        Harness h(16 * 16 * 4);
        AstBitWriter w;
        plainBlock(w);
        for (int i = 0; i < 8; ++i) w.put(code, 4);
        EXPECT_EQ(h.run(16, 16, astPayload(0, 0, 444, w)), 0) << code;
        EXPECT_EQ(h.list->count, 1) << code;
    }
}

TEST(Ast2100, PayloadEnds) {
    // Four 7-bit blocks and the frame end fill exactly one word.
    AstBitWriter one;
    for (int i = 0; i < 4; ++i) plainBlock(one);
    frameEnd(one);
    ASSERT_EQ(one.bitCount(), 32u);
    const auto oneWord = astPayload(0, 0, 444, one);

    // Two words: an 18-bit DCT block and two plain blocks fill the first, four more blocks
    // and the frame end the second.
    AstBitWriter two;
    dctBlock(two, 0, 0);
    for (int i = 0; i < 6; ++i) plainBlock(two);
    frameEnd(two);
    ASSERT_EQ(two.bitCount(), 64u);
    const auto twoWords = astPayload(0, 0, 444, two);

    struct Case {
        const char* name;
        const std::vector<uint8_t>* payload;
        size_t length;
        int result;
        int blocks;
    };
    const Case cases[] = {
        {"last code ends the only word", &oneWord, 8, 1, 4},
        {"last code ends the last word", &twoWords, 12, 1, 7},
        {"one word missing", &twoWords, 8, 0, 3},
        // The first bits of a word are in its last byte: a partial word was not sent.
        {"last word partial", &twoWords, 11, 0, 3},
        {"only word partial", &oneWord, 7, 0, 0},
        {"no bitstream", &oneWord, 4, 0, 0},
        {"header cut", &oneWord, 3, 0, 0},
        {"nothing", &oneWord, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(64 * 8 * 4);
        EXPECT_EQ(h.run(64, 8, *c.payload, c.length), c.result);
        EXPECT_EQ(h.list->count, c.blocks);
        for (int b = c.blocks; b < 8; ++b)
            EXPECT_EQ(h.pixel(8 * b, 0), (Colour{kUntouched, kUntouched, kUntouched})) << "block " << b;
    }
}

TEST(Ast2100, CutDctBlockIsNotPainted) {
    AstBitWriter w;
    dctBlock(w, 0, 80, 8, 8);  // 40 bits
    frameEnd(w);
    const auto payload = astPayload(11, 11, 444, w);  // DC quantisers of 1
    Harness h(8 * 8 * 4);
    EXPECT_EQ(h.run(8, 8, payload, payload.size() - 4), 0);
    EXPECT_EQ(h.list->count, 0);
    EXPECT_EQ(h.frame, std::vector<uint8_t>(8 * 8 * 4, kUntouched));
    EXPECT_EQ(h.run(8, 8, payload), 1);
    EXPECT_EQ(h.pixel(7, 7), h.ycbcr(138, 129, 129));
}

TEST(Ast2100, HostilePositionsAndSizes) {
    // A positioned block, then a plain one at the position that follows. A 16 x 16 frame
    // has 2 x 2 blocks.
    constexpr size_t kFull = 16 * 16 * 4;
    struct Case {
        const char* name;
        uint16_t width, height;
        size_t capacity;
        uint32_t column, row;
        std::vector<UpdateRect> drawn;
    };
    const Case cases[] = {
        {"beyond both", 16, 16, kFull, 255, 255, {{0, 0, 8, 8}}},  // the advance wraps
        {"row beyond", 16, 16, kFull, 0, 9, {}},                   // next is (1, 9): beyond too
        {"column beyond", 16, 16, kFull, 7, 1, {{0, 0, 8, 8}}},
        // A block is drawn and listed as far as its rows lie whole in the buffer.
        {"last block of a short buffer", 16, 16, kFull - 1, 1, 1, {{1, 1, 8, 8}, {0, 0, 8, 8}}},
        {"inside a short buffer", 16, 16, kFull - 1, 0, 1, {{0, 1, 8, 8}, {1, 1, 8, 8}}},
        {"below a short buffer", 16, 16, kFull / 2, 0, 1, {}},
        {"huge frame, small buffer", 65535, 65535, kFull, 0, 0, {{0, 0, 8, 8}, {1, 0, 8, 8}}},
        {"empty frame", 0, 0, kFull, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.capacity);
        AstBitWriter w;
        at(w, 13, c.column, c.row);
        vqSlot(w, 1);
        plainBlock(w);
        frameEnd(w);
        ASSERT_EQ(h.run(c.width, c.height, astPayload(0, 0, 444, w)), 1);
        EXPECT_EQ(h.rects(), c.drawn);
    }
}

TEST(Ast2100, DamagedHuffmanCodeEndsTheFrame) {
    Harness h(16 * 8 * 4);
    AstBitWriter w;
    plainBlock(w);
    w.put(0, 4);
    for (int i = 0; i < 40; ++i) w.put(0xFFFFFFFF, 32);
    EXPECT_EQ(h.run(16, 8, astPayload(0, 0, 444, w)), 0);
    EXPECT_EQ(h.list->count, 1);
    EXPECT_EQ(h.pixel(8, 0), (Colour{kUntouched, kUntouched, kUntouched}));
}

TEST(Ast2100, SubsamplingAndTablesKeptUnderOtherModes) {
    Harness h(32 * 32 * 4);
    ASSERT_EQ(h.run(32, 32, endOnly(422)), 1);
    // Mode 0 keeps 4:2:0: a plain block is a 16 x 16 macroblock.
    AstBitWriter w;
    plainBlock(w);
    frameEnd(w);
    ASSERT_EQ(h.run(32, 32, astPayload(0, 0, 0, w)), 1);
    EXPECT_EQ(h.header.mode, 0u);
    const std::vector<UpdateRect> want = {{0, 0, 16, 16}};
    EXPECT_EQ(h.rects(), want);
    EXPECT_EQ(h.pixel(15, 15), h.ycbcr(0, 128, 128));
    EXPECT_EQ(h.pixel(16, 0), (Colour{kUntouched, kUntouched, kUntouched}));
    EXPECT_EQ(h.pixel(0, 16), (Colour{kUntouched, kUntouched, kUntouched}));

    // Tables built for chroma selector 11 (DC quantiser 1) stay when only the chroma
    // selector changes under a mode that names no sub-sampling; mode 444 rebuilds them.
    auto cbBlock = [](uint8_t chroma, uint16_t mode) {
        AstBitWriter b;
        dctBlock(b, 0, 0, 64, 0);
        frameEnd(b);
        return astPayload(11, chroma, mode, b);
    };
    const uint8_t cbAtOne = 128 + 64 / 8;
    const uint8_t cbAtSeventeen = 255;  // 64 x 31 / 8 clamps
    ASSERT_EQ(h.run(8, 8, cbBlock(11, 444)), 1);
    EXPECT_EQ(h.pixel(0, 0), h.ycbcr(128, cbAtOne, 128));
    ASSERT_EQ(h.run(8, 8, cbBlock(0, 7)), 1);
    EXPECT_EQ(h.pixel(0, 0), h.ycbcr(128, cbAtOne, 128));
    ASSERT_EQ(h.run(8, 8, cbBlock(0, 444)), 1);
    EXPECT_EQ(h.pixel(0, 0), h.ycbcr(128, cbAtSeventeen, 128));
}

TEST(Ast2100, RandomPayloadsStayInBounds) {
    // Exactly sized frame buffers (checked by the sanitizers) for frames whose size and
    // content are random; many name blocks outside the frame or cut their codes short.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 300; ++trial) {
        const auto width = static_cast<uint16_t>(rng() % 3 == 0 ? rng() : rng() % 90);
        const auto height = static_cast<uint16_t>(rng() % 3 == 0 ? rng() : rng() % 90);
        Harness h(size_t(rng() % 40000));
        for (int frame = 0; frame < 3; ++frame) {
            std::vector<uint8_t> payload(rng() % 3000);
            for (auto& b : payload) b = static_cast<uint8_t>(rng());
            if (payload.size() >= 4) {
                const uint16_t modes[3] = {422, 444, static_cast<uint16_t>(rng())};
                const uint16_t mode = modes[rng() % 3];
                payload[2] = static_cast<uint8_t>(mode >> 8);
                payload[3] = static_cast<uint8_t>(mode);
            }
            const int result = h.run(width, height, payload);
            ASSERT_TRUE(result == 0 || result == 1);
            ASSERT_GE(h.list->count, 0);
            ASSERT_LE(h.list->count, kUpdateListCapacity);
        }
    }
}
