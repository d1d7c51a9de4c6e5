#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "ast_bit_writer.h"
#include "video/ast_jpeg.h"
#include "video/ast_tables.h"

using namespace remotevideo;
using testing_support::AstBitWriter;

namespace {

constexpr uint8_t kUntouched = 0x5A;
constexpr size_t kGuard = 4096;

// Header bytes 4 to 6 of a frame: with these every table has a first entry of 8, so a
// DC-only block of DC value d gives the sample 128 + d.
struct Quality {
    uint8_t flagsAndRefreshScale = 0x80 | 6;  // chroma uses luma
    uint8_t refreshSelectorAndNormalScale = 6 << 5 | 6;
    uint8_t normalSelector = 6;
};

// Builds a payload of flat macroblocks: each names its Y, Cb and Cr samples.
class Frame {
public:
    explicit Frame(Quality q = {}) : q_(q) {}

    // code 1 normal, 0 refresh; with a position, 3 and 2. A nonzero `ac` adds a first AC
    // coefficient to the top-left Y block, which is then not flat.
    Frame& flat(uint32_t code, int y, int cb, int cr, int column = -1, int row = -1, int ac = 0) {
        bits.put(code, 2);
        if (code & 2) bits.put(static_cast<uint32_t>(column), 7).put(static_cast<uint32_t>(row), 7);
        const int dc[3] = {y - 128, cb - 128, cr - 128};
        if (ac != 0)
            bits.block(0, dc[0] - pred_[0], {{0, ac}});
        else
            bits.block(0, dc[0] - pred_[0]);
        for (int i = 0; i < 3; ++i) bits.block(0, 0);
        bits.block(1, dc[1] - pred_[1]);
        bits.block(1, dc[2] - pred_[2]);
        for (int i = 0; i < 3; ++i) pred_[i] = dc[i];
        ++count_;
        return *this;
    }

    std::vector<uint8_t> payload(int64_t count = -1) const {
        const auto n = static_cast<uint32_t>(count >= 0 ? count : count_);
        std::vector<uint8_t> out = {static_cast<uint8_t>(n >> 24),
                                    static_cast<uint8_t>(n >> 16),
                                    static_cast<uint8_t>(n >> 8),
                                    static_cast<uint8_t>(n),
                                    q_.flagsAndRefreshScale,
                                    q_.refreshSelectorAndNormalScale,
                                    q_.normalSelector,
                                    0};
        const auto body = bits.bytes();
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

    AstBitWriter bits;

private:
    Quality q_;
    int pred_[3] = {0, 0, 0};
    int count_ = 0;
};

class AstJpeg : public ::testing::Test {
protected:
    void make(uint16_t width, uint16_t height, size_t capacity = 0) {
        width_ = width;
        capacity_ = capacity ? capacity : size_t((width + 15) / 16 * 16) * ((height + 15) / 16 * 16) * 4;
        frame.assign(capacity_ + kGuard, kUntouched);
        codec = std::make_unique<ast_jpeg>(std::span<uint8_t>(frame.data(), capacity_), video);
        header = CodecHeader{};
        header.width = width;
        header.height = height;
    }
    int run(const std::vector<uint8_t>& p) {
        std::copy(p.begin(), p.end(), video.begin());
        header.dataLength = static_cast<uint32_t>(p.size());
        header.mode = 111;
        header.lumaLevel = 222;
        header.chromaLevel = 333;
        list->count = 0;
        const int result = codec->decode(header, *list);
        // No header result and no update entry, ever.
        EXPECT_EQ(header.mode, 111u);
        EXPECT_EQ(header.lumaLevel, 222u);
        EXPECT_EQ(header.chromaLevel, 333u);
        EXPECT_EQ(list->count, 0);
        return result;
    }
    // Blue, green and red of the pixel at (x, y); rows at the padded width.
    std::array<uint8_t, 3> bgr(int x, int y) const {
        const uint8_t* p = frame.data() + (size_t(y) * ((width_ + 15) / 16 * 16) + x) * 4;
        return {p[1], p[2], p[3]};
    }
    bool untouched(int x, int y) const { return bgr(x, y) == std::array<uint8_t, 3>{kUntouched, kUntouched, kUntouched}; }
    size_t pixelsWritten() const {
        size_t n = 0;
        for (size_t i = 0; i < capacity_; i += 4) n += frame[i + 1] != kUntouched || frame[i + 2] != kUntouched;
        return n;
    }
    bool guardIntact() const {
        return std::all_of(frame.begin() + static_cast<ptrdiff_t>(capacity_), frame.end(),
                           [](uint8_t b) { return b == kUntouched; });
    }

    std::vector<uint8_t> video = std::vector<uint8_t>(1 << 20);
    std::vector<uint8_t> frame;
    size_t capacity_ = 0;
    int width_ = 0;
    CodecHeader header;
    std::unique_ptr<ast_jpeg> codec;
    std::unique_ptr<UpdateList> list = std::make_unique<UpdateList>();
};

using Grey = std::array<uint8_t, 3>;
Grey grey(uint8_t v) { return {v, v, v}; }

}  // namespace

struct TableCase {
    const char* name;
    Quality quality;
    int table;     // 0 normal luma, 1 normal chroma, 2 refresh luma, 3 refresh chroma
    int position;  // natural order
    uint32_t q;    // the quantiser before the transform's factors
};

TEST_F(AstJpeg, DequantisationTablesFollowSelectorAndScale) {
    const TableCase cases[] = {
        // Scale 0 stands for 16: the base table itself (luma selector 0: 16 x 5/4, 99 x 5/4).
        {"scale0", {0x00, 0x00, 0}, 0, 0, 20},
        {"scale0Last", {0x00, 0x00, 0}, 0, 63, 123},
        // Scale 8 doubles, up to 255 (121 x 5/4 = 151 becomes 255, not 302).
        {"scale8", {0x00, 0x08, 0}, 0, 0, 40},
        {"scale8Cap", {0x00, 0x08, 0}, 0, 53, 255},
        // Scale 31: base x 16 / 31, at least 1 (selector 7: 2 and 1).
        {"scale31", {0x00, 0x1F, 7}, 0, 0, 1},
        {"scale31Floor", {0x00, 0x1F, 7}, 0, 1, 1},
        // Chroma from the chroma base table (selector 0: 17 x 15/8), or with the flag from luma.
        {"chroma", {0x00, 0x00, 0}, 1, 0, 31},
        {"chromaUsesLuma", {0x80, 0x00, 0}, 1, 0, 20},
        // The refresh pair from its own selector (bits 7-5) and scale (bits 4-0 of byte 4).
        {"refresh", {0x08, 7 << 5, 0}, 2, 0, 4},
        {"refreshChroma", {0x00, 7 << 5, 0}, 3, 0, 3},
        {"refreshChromaUsesLuma", {0x80, 7 << 5, 0}, 3, 0, 2},
    };
    for (const TableCase& c : cases) {
        make(16, 16);
        const std::vector<uint8_t> payload = Frame(c.quality).payload();
        ASSERT_EQ(run(payload), 1) << c.name;
        const int r = c.position / 8, col = c.position % 8;
        const float want = (ast::kAanScale[r] * ast::kAanScale[col]) * static_cast<float>(c.q);
        EXPECT_EQ(ast_jpeg::tablesOf(payload.data())[c.table][c.position], want) << c.name;
        EXPECT_TRUE(untouched(0, 0)) << c.name;  // a count of 0 draws nothing
    }
}

TEST_F(AstJpeg, ColourConversionTakesLumaUnscaled) {
    struct Case {
        int y, cb, cr;
        Grey out;  // blue, green, red
    };
    const Case cases[] = {
        {128, 128, 128, grey(128)}, {16, 128, 128, grey(16)},   {0, 128, 128, grey(0)},
        {255, 128, 128, grey(255)}, {76, 85, 255, {0, 0, 255}},
    };
    for (const Case& c : cases) {
        make(16, 16);
        ASSERT_EQ(run(Frame().flat(1, c.y, c.cb, c.cr).payload()), 1);
        EXPECT_EQ(bgr(0, 0), c.out) << c.y << "," << c.cb << "," << c.cr;
        EXPECT_EQ(bgr(15, 15), c.out);
        EXPECT_EQ(frame[0], kUntouched);  // byte 0 is not written
    }
}

TEST_F(AstJpeg, PositionedThenUnpositionedMacroblocks) {
    make(128, 64);
    ASSERT_EQ(run(Frame().flat(3, 200, 128, 128, 5, 2).flat(1, 60, 128, 128).payload()), 1);
    EXPECT_EQ(bgr(80, 32), grey(200));
    EXPECT_EQ(bgr(95, 47), grey(200));
    EXPECT_EQ(bgr(96, 32), grey(60));
    EXPECT_EQ(bgr(111, 47), grey(60));
    EXPECT_EQ(pixelsWritten(), 2u * 256);
    EXPECT_EQ(codec->rowStride(), 128 * 4);
}

TEST_F(AstJpeg, AdvanceWrapsColumnsAndRows) {
    // Wp = 1024: after column 63 comes column 0 of the next row, and after the last row the first.
    make(1024, 32);
    ASSERT_EQ(run(Frame()
                      .flat(3, 200, 128, 128, 63, 0)
                      .flat(1, 60, 128, 128)
                      .flat(3, 100, 128, 128, 63, 1)
                      .flat(1, 30, 128, 128)
                      .payload()),
              1);
    EXPECT_EQ(bgr(1008, 0), grey(200));
    EXPECT_EQ(bgr(0, 16), grey(60));
    EXPECT_EQ(bgr(1023, 31), grey(100));
    EXPECT_EQ(bgr(0, 0), grey(30));
    EXPECT_EQ(pixelsWritten(), 4u * 256);
}

TEST_F(AstJpeg, RefreshCodesUseTheRefreshTables) {
    // Normal tables of first entry 16 (sample 128 + 2d), refresh tables of 8 (128 + d).
    Quality q;
    q.refreshSelectorAndNormalScale = 6 << 5 | 3;
    make(32, 16);
    ASSERT_EQ(run(Frame(q).flat(0, 150, 128, 128).payload()), 1);
    EXPECT_EQ(bgr(0, 0), grey(150));
    make(32, 16);
    ASSERT_EQ(run(Frame(q).flat(1, 150, 128, 128).payload()), 1);
    EXPECT_EQ(bgr(0, 0), grey(172));
}

TEST_F(AstJpeg, EachFrameTakesTheTablesOfItsQuality) {
    // Frames of one codec whose quality changes, and back: each paints as a new codec would.
    Quality coarse;
    coarse.refreshSelectorAndNormalScale = 6 << 5 | 3;
    Quality ownChroma;
    ownChroma.flagsAndRefreshScale = 6;  // chroma from the chroma table
    const Quality qualities[] = {Quality{}, coarse, ownChroma, Quality{}, coarse};
    std::vector<std::array<uint8_t, 3>> alone;
    for (const Quality& q : qualities) {
        make(16, 16);
        ASSERT_EQ(run(Frame(q).flat(1, 150, 100, 180).payload()), 1);
        alone.push_back(bgr(0, 0));
    }
    EXPECT_NE(alone[0], alone[1]);
    EXPECT_NE(alone[0], alone[2]);
    make(16, 16);
    for (size_t i = 0; i < std::size(qualities); ++i) {
        ASSERT_EQ(run(Frame(qualities[i]).flat(1, 150, 100, 180).payload()), 1);
        EXPECT_EQ(bgr(0, 0), alone[i]) << "frame " << i;
    }
}

TEST_F(AstJpeg, ValuesPastTheLastPositionAreDropped) {
    // Y0 has a value at zig-zag index 59, then a run of 15 that passes 63: the second
    // value is dropped, its bits consumed, and the block needs no end code.
    auto y0 = [](AstBitWriter& w, bool overshoot) {
        const auto ac = ast::acHuffman(0);
        w.value(ast::dcHuffman(0), 0, 0);
        for (int i = 0; i < 3; ++i) w.huffman(ac, 0xF0);  // k = 49
        w.value(ac, 10, 20);                              // stored at index 59
        if (overshoot) {
            w.value(ac, 15, 5);  // index 75
        } else {
            w.huffman(ac, 0x00);
        }
    };
    std::array<uint8_t, 64 * 4> drawn[2];
    for (bool overshoot : {false, true}) {
        make(32, 16);
        Frame f;
        f.bits.put(1, 2);
        y0(f.bits, overshoot);
        for (int i = 0; i < 3; ++i) f.bits.block(0, 0);
        f.bits.block(1, 0).block(1, 0);
        f.flat(1, 40, 128, 128);  // in step after it
        ASSERT_EQ(run(f.payload(2)), 1);
        std::copy(frame.begin(), frame.begin() + 64 * 4, drawn[overshoot].begin());
        EXPECT_EQ(bgr(16, 0), grey(40)) << overshoot;
    }
    EXPECT_EQ(drawn[0], drawn[1]);
}

TEST_F(AstJpeg, CodesThatMatchNothingAreSkipped) {
    // After the code, only one bits: no DC or AC code begins so. Every block takes DC 0
    // and all its positions, consuming nothing; the macroblock comes out mid grey.
    make(32, 16);
    Frame f;
    f.flat(1, 200, 100, 100);
    f.bits.put(1, 2).put(0xFFFFFFFF, 32).put(0xFFFFFFFF, 32);
    ASSERT_EQ(run(f.payload(2)), 1);
    EXPECT_EQ(bgr(0, 0), (Grey{144, 234, 155}));
    EXPECT_EQ(bgr(16, 0), grey(128));
}

TEST_F(AstJpeg, TheCountIsBoundedByTheGrid) {
    // Two macroblocks for each position of the grid, as far as the frame buffer holds its
    // rows; more would only paint the same frame again. Each macroblock goes to (0, 0) in
    // a grey of its own, so the last grey drawn tells how many were.
    struct Case {
        uint16_t width, height;
        size_t capacity;  // 0: the padded frame
        int drawn;
    };
    for (const Case& c : {Case{16, 16, 0, 2}, Case{48, 16, 0, 6}, Case{32, 32, 32 * 16 * 4, 4}}) {
        make(c.width, c.height, c.capacity);
        Frame f;
        for (int i = 0; i <= c.drawn; ++i) f.flat(3, 20 + 5 * i, 128, 128, 0, 0);
        ASSERT_EQ(run(f.payload()), 1);
        EXPECT_EQ(bgr(0, 0), grey(static_cast<uint8_t>(20 + 5 * (c.drawn - 1)))) << c.width << "x" << c.height;
    }
}

TEST(AstJpegTables, FirstFramesOnSeveralThreadsAgree) {
    // The constant tables are built at the first frame of any codec in the process; codecs
    // that start together on several threads must all see them whole.
    const std::vector<uint8_t> payload = Frame().flat(1, 76, 85, 255).flat(1, 200, 100, 100, -1, -1, 9).payload();
    std::vector<uint8_t> video = payload;
    constexpr int kThreads = 4;
    std::vector<std::vector<uint8_t>> frames(kThreads, std::vector<uint8_t>(32 * 16 * 4));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ast_jpeg codec(frames[t], video);
            CodecHeader header;
            header.width = 32;
            header.height = 16;
            header.dataLength = static_cast<uint32_t>(video.size());
            auto list = std::make_unique<UpdateList>();
            list->count = 0;
            codec.decode(header, *list);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ((std::array<uint8_t, 3>{frames[0][1], frames[0][2], frames[0][3]}), (std::array<uint8_t, 3>{0, 0, 255}));
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(frames[t], frames[0]) << t;
}

struct JpegBoundsCase {
    const char* name;
    uint16_t width;
    uint16_t height;
    size_t capacity;  // 0: the padded frame
    std::vector<uint8_t> payload;
    size_t pixels;  // pixels written
};
void PrintTo(const JpegBoundsCase& c, std::ostream* os) { *os << c.name; }

class AstJpegBounds : public AstJpeg, public ::testing::WithParamInterface<JpegBoundsCase> {};

TEST_P(AstJpegBounds, WritesOnlyInsideTheFrame) {
    const JpegBoundsCase& c = GetParam();
    make(c.width, c.height, c.capacity);
    EXPECT_EQ(run(c.payload), 1);
    EXPECT_EQ(pixelsWritten(), c.pixels);
    EXPECT_TRUE(guardIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AstJpegBounds,
    ::testing::Values(
        JpegBoundsCase{"CountZero", 32, 32, 0, Frame().flat(1, 200, 128, 128).payload(0), 0},
        JpegBoundsCase{"HeaderCutShort", 32, 32, 0, {0, 0, 0, 1, 0x86, 0xC6}, 0},
        // Decoded and dropped; the advance comes back to column 0 of the next row.
        JpegBoundsCase{"PositionOutsideTheGrid", 32, 32, 0,
                       Frame().flat(3, 200, 128, 128, 100, 0).flat(1, 60, 128, 128).flat(3, 200, 128, 128, 0, 90).payload(),
                       256},
        // Rows 16 to 19 of the second macroblock row fit, the rest does not.
        JpegBoundsCase{"FrameBufferSmallerThanTheFrame", 32, 32, 32 * 20 * 4,
                       Frame().flat(1, 200, 128, 128).flat(1, 200, 128, 128).flat(1, 200, 128, 128).payload(),
                       2 * 256 + 16 * 4},
        JpegBoundsCase{"TexturedMacroblockClipped", 32, 32, 32 * 20 * 4, Frame().flat(3, 200, 128, 128, 1, 1, 9).payload(),
                       16 * 4},
        // The count asks for more than the payload holds: what the payload holds is drawn.
        JpegBoundsCase{"CountBeyondThePayload", 32, 32, 0, Frame().flat(1, 200, 128, 128).payload(0xFFFFFF), 256},
        // Only the first pixel row of the macroblock fits.
        JpegBoundsCase{"FrameWiderThanItsBuffer", 4096, 16, 1024, Frame().flat(1, 200, 128, 128).payload(), 16}));

TEST(AstJpegRandom, PayloadsStayInBounds) {
    // Exactly sized payloads and frame buffers (checked by the sanitizers) for frames whose
    // size, header and bits are random: positions off the grid, invalid codes, counts far
    // beyond the payload.
    std::mt19937 rng(17);
    auto list = std::make_unique<UpdateList>();
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<uint8_t> payload(rng() % 2000);
        for (auto& b : payload) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> frame(rng() % 40000);
        ast_jpeg codec(frame, payload);
        CodecHeader header;
        header.width = static_cast<uint16_t>(rng() % 3 == 0 ? rng() : rng() % 200);
        header.height = static_cast<uint16_t>(rng() % 3 == 0 ? rng() : rng() % 200);
        header.dataLength = static_cast<uint32_t>(payload.size());
        list->count = 0;
        ASSERT_EQ(codec.decode(header, *list), 1);
        ASSERT_EQ(list->count, 0);
    }
}
