/*
 * Drives the decoder of encoding 89 from payloads built byte by byte or by the simulator's
 * encoder, and checks the pixels, the update list and how far the writes reach. The fixture owns
 * the payload buffer and a frame buffer prefilled with a marker value: make() sizes the frame
 * buffer and builds the decoder on both, and run() then loads one payload and decodes it, so
 * make() has to come first. Runs after one make() draw over each other's output, which the
 * change-list test relies on. The random test at the end leaves the fixture aside and gives each
 * trial buffers of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hermon_encoder.h"
#include "base/errmsg.h"
#include "picture.h"
#include "video/hermon.h"

using namespace remotevideo;

namespace {

// Channels come out as multiples of 0x40 or of 8 and byte 0 as 0, while 0xAA is a multiple of
// neither. Because of that, written() can count touched bytes by value alone.
constexpr uint8_t kUnwritten = 0xAA;  // no output byte of either depth has this value
constexpr size_t kGuard = 4096;
// run() copies a payload in without checking its size, so the longest one has to fit. An 8-bit
// block takes 262 bytes, which leaves room for 36019 of them behind the 10-byte header.
constexpr size_t kVideoBytes = 9 << 20;

// The header takes 10 bytes: the kind (1 for a full frame, 0 for a block list), a depth flag, then
// two 32-bit numbers. `rest` is appended without correcting `dataBytes`, so a test can announce
// more or less than it sends.
std::vector<uint8_t> payload(uint8_t kind, bool eightBit, uint32_t count, uint32_t dataBytes,
                             std::vector<uint8_t> rest = {}) {
    std::vector<uint8_t> p = {kind, static_cast<uint8_t>(eightBit ? 1 : 0)};
    // Most significant byte first: 614400 is 0x00096000 and goes out as 0, 9, 0x60, 0.
    for (uint32_t v : {count, dataBytes})
        for (int s = 24; s >= 0; s -= 8) p.push_back(static_cast<uint8_t>(v >> s));
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
}

// A block of a block list: 4 unread bytes, row, column, then 256 pixels of one value.
void addBlock(std::vector<uint8_t>& p, uint8_t row, uint8_t column, uint8_t pixel, bool eightBit = true) {
    // The row goes before the column here, while an UpdateRect has the column first: row 2, column
    // 3 comes back as {3, 2, 16, 16}.
    p.insert(p.end(), {0, 0, 0, 0, row, column});
    p.insert(p.end(), eightBit ? 256 : 512, pixel);
}

// A `count` of 0 stands for the number of blocks given; another value lets the list announce
// blocks it does not hold. The byte count can be known only once the blocks are in, so it is
// patched into bytes 6 to 9 afterwards, header included: one block gives 10 + 262 = 272, stored as
// 0, 0, 1, 0x10.
std::vector<uint8_t> blockList(std::initializer_list<std::pair<uint8_t, uint8_t>> rowColumn, uint32_t count = 0) {
    std::vector<uint8_t> p = payload(0, true, count ? count : static_cast<uint32_t>(rowColumn.size()), 0);
    for (auto [r, c] : rowColumn) addBlock(p, r, c, 0x3F);
    const auto total = static_cast<uint32_t>(p.size());
    for (int i = 0; i < 4; ++i) p[6 + i] = static_cast<uint8_t>(total >> (24 - 8 * i));
    return p;
}

// The decoder works on `video` and `frame` in place, so payloads loaded after its construction are
// seen by it. Both are declared ahead of it and thus outlive it.
class Hermon : public ::testing::Test {
protected:
    // The frame buffer holds `capacity` bytes and a guard after them that nothing may touch.
    void make(size_t capacity) {
        // Only the first `capacity` bytes go into the span. The guard lies in the same allocation,
        // so a short overrun changes marker bytes that guardIntact() can find.
        capacity_ = capacity;
        frame.assign(capacity + kGuard, kUnwritten);
        VideoHeader header{};
        header.encoding = 89;
        decoder = std::make_unique<HermonVideoDecoder>(header, video, std::span<uint8_t>(frame.data(), capacity));
    }
    // Bytes past the payload are 0xFF: a pixel read from them would not come out black.
    bool run(uint16_t width, uint16_t height, const std::vector<uint8_t>& p) {
        // The fill covers the whole buffer, which also wipes what a longer payload of an earlier
        // run left behind. The frame buffer is not reset here; only make() does that.
        std::fill(video.begin(), video.end(), 0xFF);
        std::copy(p.begin(), p.end(), video.begin());
        // Size and length are set on the decoder's own header, since the one given at construction
        // carried nothing but the encoding.
        VideoHeader& h = decoder->videoHeader();
        h.width = width;
        h.height = height;
        h.dataLength = static_cast<uint32_t>(p.size());
        updates->count = 0;
        return decoder->decode(*updates);
    }
    std::vector<UpdateRect> rects() const { return {updates->rects, updates->rects + updates->count}; }
    // Counts over the guard as well, so a stray write there also upsets an expected total.
    size_t written() const { return frame.size() - std::count(frame.begin(), frame.end(), kUnwritten); }
    bool guardIntact() const {
        return std::all_of(frame.begin() + static_cast<ptrdiff_t>(capacity_), frame.end(),
                           [](uint8_t b) { return b == kUnwritten; });
    }
    // `width` is the frame's width in pixels, with rows stored top down and no padding: (48, 32)
    // in a frame 64 wide starts at byte (32 * 64 + 48) * 4 = 8384.
    const uint8_t* pixel(int x, int y, int width) const { return frame.data() + (size_t(y) * width + x) * 4; }

    std::vector<uint8_t> video = std::vector<uint8_t>(kVideoBytes);
    std::vector<uint8_t> frame;
    size_t capacity_ = 0;
    std::unique_ptr<HermonVideoDecoder> decoder;
    std::unique_ptr<UpdateList> updates = std::make_unique<UpdateList>();
};

// Column and row -1 name the whole frame instead of a block. The tests expect it for a full frame
// drawn completely and for a block list with more entries than the update list holds.
constexpr UpdateRect kWholeFrame{-1, -1, 16, 16};

}  // namespace

struct PixelCase {
    bool eightBit;
    std::vector<uint8_t> in;
    std::array<uint8_t, 4> out;  // byte 0, blue, green, red
};

// At 8 bits each channel has two bits, blue lowest, and comes out times 0x40: 0x30 is red 3,
// giving 0xC0. At 16 bits the two bytes are low byte first with five bits a channel, times 8:
// 0x00, 0x7C is 0x7C00, red 31, giving 0xF8.
TEST_F(Hermon, PixelFormats) {
    const PixelCase cases[] = {
        {true, {0x3F}, {0, 0xC0, 0xC0, 0xC0}},  {true, {0x30}, {0, 0, 0, 0xC0}},
        {true, {0xC1}, {0, 0x40, 0, 0}},  // bits 6 and 7 play no part
        {false, {0x1F, 0x00}, {0, 0xF8, 0, 0}}, {false, {0x00, 0x7C}, {0, 0, 0, 0xF8}},
        {false, {0xE0, 0x03}, {0, 0, 0xF8, 0}}, {false, {0xFF, 0xFF}, {0, 0xF8, 0xF8, 0xF8}},  // bit 15 plays no part
    };
    for (const PixelCase& c : cases) {
        // A new buffer for each case, or written() would add up the earlier ones. The frame is two
        // pixels wide because a 1 x 1 frame throws; the second pixel is not sent and has to stay
        // unwritten.
        make(64);
        // One input pixel makes 4 output bytes at either depth.
        ASSERT_TRUE(run(2, 1, payload(1, c.eightBit, 1, static_cast<uint32_t>(c.in.size()), c.in)));
        EXPECT_EQ((std::array<uint8_t, 4>{frame[0], frame[1], frame[2], frame[3]}), c.out) << int(c.in[0]);
        EXPECT_EQ(written(), 4u);
    }
}

TEST_F(Hermon, FullFrame640x480At16Bits) {
    sim::Picture picture(640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            uint8_t* p = picture.at(x, y);
            // The cast wraps every 32 pixels, so x = 33 gives 264 - 256 = 8 and the values stay
            // multiples of 8.
            p[1] = static_cast<uint8_t>(x * 8);  // five significant bits a channel: exact
            p[2] = static_cast<uint8_t>(y * 8);
            p[3] = static_cast<uint8_t>((x + y) * 8);
        }
    sim::HermonEncoder encoder;
    const std::vector<uint8_t> p = encoder.encodeFrame(picture.view(), sim::HermonDepth::Bits16);
    ASSERT_EQ(p.size(), 10u + 614400u);
    EXPECT_EQ((std::vector<uint8_t>(p.begin() + 6, p.begin() + 10)), (std::vector<uint8_t>{0, 9, 0x60, 0}));

    // Larger than the 640 * 480 * 4 = 1228800 bytes the picture needs, so the count below also
    // shows that nothing past the picture is written.
    make(2 << 20);
    ASSERT_TRUE(run(640, 480, p));
    EXPECT_EQ(rects(), std::vector<UpdateRect>{kWholeFrame});
    EXPECT_EQ(written(), 1228800u);
    EXPECT_EQ(decoder->rowStride(), 2560);
    EXPECT_TRUE(std::equal(picture.pixels.begin(), picture.pixels.end(), frame.begin()));
    EXPECT_EQ(decoder->videoHeader().level, 0u);
    EXPECT_EQ(decoder->videoHeader().mode, 0u);
}

TEST_F(Hermon, BlockListDrawsAtBlockPositions) {
    make(64 * 48 * 4);
    // The byte count stays 0 and both blocks are still expected: the list is bounded by its block
    // count and the payload's real length.
    std::vector<uint8_t> p = payload(0, true, 2, 0);
    addBlock(p, 2, 3, 0x3F);  // white-ish, at row 2, column 3
    addBlock(p, 0, 0, 0x30);  // red
    ASSERT_TRUE(run(64, 48, p));
    // Rectangles come in the order of the payload, not by position. The first block covers x 48 to
    // 63 and y 32 to 47, so the pixel at (47, 32) just left of it must keep the marker.
    EXPECT_EQ(rects(), (std::vector<UpdateRect>{{3, 2, 16, 16}, {0, 0, 16, 16}}));
    EXPECT_EQ(written(), 2u * 256 * 4);
    EXPECT_EQ(pixel(48, 32, 64)[1], 0xC0);
    EXPECT_EQ(pixel(63, 47, 64)[3], 0xC0);
    EXPECT_EQ(pixel(47, 32, 64)[1], kUnwritten);
    EXPECT_EQ(pixel(15, 15, 64)[3], 0xC0);
    EXPECT_EQ(pixel(15, 15, 64)[1], 0);
}

TEST_F(Hermon, EncoderRoundTripSendsOnlyChangedBlocks) {
    sim::Picture picture(100, 40);
    // The mask leaves the top two bits, all that 8-bit pixels carry, and byte 0 is cleared because
    // the decoder writes 0 there. Without both steps the exact comparisons below would fail.
    for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<uint8_t>((i * 37) & 0xC0);
    for (size_t i = 0; i < picture.pixels.size(); i += 4) picture.pixels[i] = 0;
    sim::HermonEncoder encoder;
    make(100 * 40 * 4);
    ASSERT_TRUE(run(100, 40, encoder.encodeFrame(picture.view(), sim::HermonDepth::Bits8)));

    // A change across four blocks at the picture's right edge (columns 5 and 6, rows 0 and 1).
    for (int y = 10; y < 20; ++y)
        for (int x = 90; x < 100; ++x) picture.at(x, y)[2] = 0x40;
    // Encoder and frame buffer both still hold the full frame sent before. The unchanged blocks
    // are not resent, so the comparison of the whole picture passes only if the decoder left them
    // alone.
    ASSERT_TRUE(run(100, 40, encoder.encodeChanges(picture.view(), sim::HermonDepth::Bits8)));
    EXPECT_EQ(rects(), (std::vector<UpdateRect>{{5, 0, 16, 16}, {6, 0, 16, 16}, {5, 1, 16, 16}, {6, 1, 16, 16}}));
    EXPECT_TRUE(std::equal(picture.pixels.begin(), picture.pixels.end(), frame.begin()));

    // Nothing changed: a list that draws nothing, and still a complete frame.
    const std::vector<uint8_t> same = encoder.encodeChanges(picture.view(), sim::HermonDepth::Bits8);
    EXPECT_EQ(same.size(), 10u);
    EXPECT_TRUE(run(100, 40, same));
    EXPECT_TRUE(rects().empty());
}

TEST_F(Hermon, EncoderSendsAPictureTooLargeForAFullFrameAsBlocks) {
    // 1600 x 1000 pixels do not fit the 5 MiB work buffer as a full frame.
    sim::Picture picture(1600, 1000);
    // Multiples of 8 survive the 16-bit format exactly, and every fourth byte is the 0 that the
    // decoder writes.
    for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = i % 4 ? static_cast<uint8_t>(i * 8) : 0;
    sim::HermonEncoder encoder;
    const std::vector<uint8_t>& p = encoder.encodeFrame(picture.view(), sim::HermonDepth::Bits16);
    EXPECT_EQ(p[0], 0);  // a block list
    // 1600 / 16 is 100 columns; 1000 / 16 is 62.5, so a 63rd row of blocks is cut to 8 pixel rows.
    EXPECT_EQ(encoder.blocksWritten(), 100 * 63);
    make(1600 * 1000 * 4);
    ASSERT_TRUE(run(1600, 1000, p));
    EXPECT_EQ(updates->count, 100 * 63);
    EXPECT_TRUE(std::equal(picture.pixels.begin(), picture.pixels.end(), frame.begin()));
}

TEST_F(Hermon, OneByOneRectangleThrowsBeforeThePayloadIsRead) {
    make(64);
    // A full frame with a block count of 0, a well-formed list and an empty payload all have to
    // end in the same exception, which shows that the size is judged first.
    for (const std::vector<uint8_t>& p : {payload(1, true, 0, 1, {0x3F}), blockList({{0, 0}}), std::vector<uint8_t>{}}) {
        try {
            run(1, 1, p);
            ADD_FAILURE() << "no throw";
        } catch (const ErrMsg& e) {
            EXPECT_EQ(e.code, -3);
            EXPECT_STREQ(e.reason, "Not Support Multi-Session!\n");
        }
        EXPECT_EQ(written(), 0u);
    }
}

struct BoundsCase {
    const char* name;
    uint16_t width;
    uint16_t height;
    size_t capacity;
    std::vector<uint8_t> payload;
    bool result;
    std::vector<UpdateRect> rects;
    size_t written;  // bytes of the frame buffer written
};
// GoogleTest finds this overload through the type's namespace and prints the case name; otherwise
// it would dump the raw bytes of the struct.
void PrintTo(const BoundsCase& c, std::ostream* os) { *os << c.name; }

// Hermon is already a test class, so the parameter comes in through the interface alone;
// TestWithParam would bring in a second test base.
class HermonBounds : public Hermon, public ::testing::WithParamInterface<BoundsCase> {};

TEST_P(HermonBounds, StaysInsideItsBuffers) {
    const BoundsCase& c = GetParam();
    make(c.capacity);
    EXPECT_EQ(run(c.width, c.height, c.payload), c.result);
    EXPECT_EQ(rects(), c.rects);
    EXPECT_EQ(written(), c.written);
    EXPECT_TRUE(guardIntact());
}

// Announced and present pixel counts are separate so that they can disagree. The block count is 1
// because a full frame with 0 is refused.
std::vector<uint8_t> fullFrame8(uint32_t dataBytes, size_t present) {
    return payload(1, true, 1, dataBytes, std::vector<uint8_t>(present, 0x3F));
}

// Every block of the first rows block rows of a frame columns blocks wide.
std::vector<UpdateRect> blockRows(int16_t columns, int16_t rows) {
    // Row by row, columns innermost: the order in which a partly drawn full frame lists its
    // blocks.
    std::vector<UpdateRect> out;
    for (int16_t r = 0; r < rows; ++r)
        for (int16_t c = 0; c < columns; ++c) out.push_back({c, r, 16, 16});
    return out;
}

// All blocks land on the same spot, so however many there are, only 256 * 4 = 1024 bytes of the
// frame change.
std::vector<uint8_t> manyBlocks(uint32_t n) {
    std::vector<uint8_t> p = payload(0, true, n, 0);
    for (uint32_t i = 0; i < n; ++i) addBlock(p, 0, 0, 0x01);
    return p;
}

// The expected values follow from whichever limit is met first. 4096 bytes hold 1024 pixels, 16
// rows of a frame 64 wide, hence one row of four blocks. The 5 MiB work buffer holds 1310720
// output pixels, 640 rows of 2048, hence 40 block rows. 657 pixels at width 40 are 16 rows and 17
// pixels more, which reach two blocks of the second block row. Block (1, 1) in a 24 x 20 frame
// keeps 8 x 4 pixels, 128 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, HermonBounds,
    ::testing::Values(
        BoundsCase{"BlockCountZeroFails", 16, 16, 1024, payload(1, true, 0, 4, {1, 2, 3, 4}), false, {}, 0},
        BoundsCase{"HeaderCutShortFails", 16, 16, 1024, {1, 1, 0, 0, 0, 1, 0, 0, 0}, false, {}, 0},
        BoundsCase{"EmptyBlockListDrawsNothing", 16, 16, 1024, payload(0, true, 3, 10), true, {}, 0},
        // A full frame drawn in part lists the blocks its pixels reached.
        BoundsCase{"FullFrameClippedToTheFrameBuffer", 64, 64, 4096, fullFrame8(2000, 2000), true, blockRows(4, 1), 4096},
        BoundsCase{"FullFrameClippedToTheWorkBuffer", 2048, 1024, 6 << 20, fullFrame8(1310720 + 100, 1310720 + 100), true,
                   blockRows(128, 40), 5 << 20},
        // Pixels the payload does not hold are not drawn, nor is anything past this frame.
        BoundsCase{"FullFrameShorterThanItsCount", 8, 1, 64, fullFrame8(8, 3), true, {{0, 0, 16, 16}}, 12},
        BoundsCase{"FullFrameClaimingTheWholeWorkBufferSendsOnePixel",
                   1280,
                   1024,
                   5 << 20,
                   fullFrame8(1310720, 1),
                   true,
                   {{0, 0, 16, 16}},
                   4},
        BoundsCase{"FullFrameShortInItsSecondBlockRow",
                   40,
                   20,
                   40 * 20 * 4,
                   fullFrame8(800, 40 * 16 + 17),
                   true,
                   {{0, 0, 16, 16}, {1, 0, 16, 16}, {2, 0, 16, 16}, {0, 1, 16, 16}, {1, 1, 16, 16}},
                   (40 * 16 + 17) * 4},
        BoundsCase{"FullFrameDrawsNothingPastItsFrame", 16, 16, 4096, fullFrame8(4000, 4000), true, {kWholeFrame}, 1024},
        BoundsCase{"BlockOutsideTheFrameIsSkipped",
                   32,
                   32,
                   4096,
                   blockList({{0, 2}, {2, 0}, {1, 1}}),
                   true,
                   {{1, 1, 16, 16}},
                   1024},
        BoundsCase{"BlockClippedToTheFrame", 24, 20, 24 * 20 * 4, blockList({{1, 1}}), true, {{1, 1, 16, 16}}, 8 * 4 * 4},
        BoundsCase{
            "BlockClippedToTheFrameBuffer", 16, 64, 16 * 20 * 4, blockList({{1, 0}}), true, {{0, 1, 16, 16}}, 16 * 4 * 4},
        // Found by the stream fuzzer: a block wholly past the frame buffer was still listed.
        BoundsCase{"BlockPastTheFrameBufferIsNotListed",
                   16,
                   64,
                   16 * 20 * 4,
                   blockList({{2, 0}, {1, 0}}),
                   true,
                   {{0, 1, 16, 16}},
                   16 * 4 * 4},
        BoundsCase{"BlocksPastThePayloadAreNotRead",
                   64,
                   64,
                   64 * 64 * 4,
                   blockList({{0, 0}, {0, 1}}, 5),
                   true,
                   {{0, 0, 16, 16}, {1, 0, 16, 16}},
                   2 * 1024},
        BoundsCase{"ListBeyondItsCapacityNamesTheWholeFrame",
                   16,
                   16,
                   1024,
                   manyBlocks(kUpdateListCapacity + 1),
                   true,
                   {kWholeFrame},
                   1024}));

TEST(HermonRandom, PayloadsStayInBounds) {
    // Exactly sized payloads and frame buffers (checked by the sanitizers) with random
    // headers: counts and data byte counts beyond the payload, blocks off the frame.
    std::mt19937 rng(23);
    auto list = std::make_unique<UpdateList>();
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<uint8_t> payload(rng() % 5000);
        for (auto& b : payload) b = static_cast<uint8_t>(rng());
        if (payload.size() >= 10 && rng() % 2) payload[0] = 1;  // full frames as often as lists
        std::vector<uint8_t> frame(rng() % 40000);
        VideoHeader header{};
        header.encoding = 89;
        HermonVideoDecoder decoder(header, payload, frame);
        VideoHeader& h = decoder.videoHeader();
        // The width starts at 2 to keep clear of the 1 x 1 exception, while the height may be 0.
        // The payload and the frame buffer can be empty too.
        h.width = static_cast<uint16_t>(rng() % 300 + 2);
        h.height = static_cast<uint16_t>(rng() % 300);
        h.dataLength = static_cast<uint32_t>(payload.size());
        list->count = 0;
        // The result is ignored, since random payloads may rightly be refused; what counts is that
        // the list length stays within its array.
        decoder.decode(*list);
        ASSERT_GE(list->count, 0);
        ASSERT_LE(list->count, kUpdateListCapacity);
    }
}
