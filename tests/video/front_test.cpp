#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ast_bit_writer.h"
#include "video/ast_video_decoder.h"
#include "video/decoder.h"
#include "video/hermon.h"

using namespace remotevideo;
using testing_support::AstBitWriter;
using testing_support::astPayload;

namespace {

struct Front {
    std::vector<uint8_t> video = std::vector<uint8_t>(4096);
    std::vector<uint8_t> frame = std::vector<uint8_t>(32 * 32 * 4);
    std::unique_ptr<UpdateList> list = std::make_unique<UpdateList>();
    // Works on raw pointers into video and frame, so neither vector may be resized after
    // construction. Being declared after them, it is destroyed before them.
    std::unique_ptr<RMDecoder> decoder;

    explicit Front(uint32_t encoding) {
        VideoHeader h;
        h.encoding = encoding;
        decoder = createDecoder(h, video, frame);
    }

    // One update as the screen hands it over: header fields, payload, empty list.
    bool update(uint32_t encoding, const std::vector<uint8_t>& payload) {
        VideoHeader& h = decoder->videoHeader();
        h.encoding = encoding;
        h.width = 32;
        h.height = 32;
        h.dataLength = static_cast<uint32_t>(payload.size());
        // There is no size check: a payload must fit the 4096 bytes of video. Bytes of a longer
        // earlier payload stay behind the new one, whose end is given by dataLength.
        std::memcpy(video.data(), payload.data(), payload.size());
        list->count = 0;
        return decoder->decode(*list);
    }
};

// Both arguments come back after decoding as level and mode of the video header, which lets a test
// tell which payload was decoded.
std::vector<uint8_t> oneBlock(uint8_t luma, uint16_t mode) {
    AstBitWriter w;
    w.put(5, 4).put(0, 3).put(9, 4);
    return astPayload(luma, 1, mode, w);
}

}  // namespace

TEST(DecoderFront, WhichEncodingsMakeADecoder) {
    for (uint32_t encoding : {87u, 88u})
        EXPECT_NE(dynamic_cast<ASTVideoDecoder*>(Front(encoding).decoder.get()), nullptr) << encoding;
    EXPECT_NE(dynamic_cast<HermonVideoDecoder*>(Front(89).decoder.get()), nullptr);
    for (uint32_t encoding : {0u, 86u, 90u}) EXPECT_EQ(Front(encoding).decoder, nullptr) << encoding;
}

TEST(DecoderFront, FirstFrameChoosesTheCodecForGood) {
    Front f(87);
    // No codec before the first frame: nothing written, no stride.
    EXPECT_EQ(f.decoder->rowStride(), 0);
    EXPECT_EQ(f.decoder->frameBytes(), 0u);
    EXPECT_EQ(f.decoder->frameBuffer(), f.frame.data());

    ASSERT_TRUE(f.update(87, oneBlock(5, 444)));
    EXPECT_EQ(f.list->count, 1);
    EXPECT_EQ(f.decoder->videoHeader().level, 5u);
    EXPECT_EQ(f.decoder->videoHeader().mode, 444u);
    EXPECT_EQ(f.decoder->rowStride(), 32 * 4);

    // Later frames go to the same codec, whatever they are marked: only encoding 87's codec
    // reads a quality and a mode from them.
    for (uint32_t encoding : {88u, 89u}) {
        ASSERT_TRUE(f.update(encoding, oneBlock(7, 422))) << encoding;
        EXPECT_EQ(f.decoder->videoHeader().level, 7u);
        EXPECT_EQ(f.decoder->videoHeader().mode, 422u);
        EXPECT_EQ(f.list->count, 1);
        EXPECT_EQ(f.list->rects[0].w, 16);
    }
}

TEST(DecoderFront, AstJpegFirstFrameChoosesTheAstJpegCodec) {
    Front f(88);
    // A frame of no macroblocks: the codec completes it and writes no header result.
    const std::vector<uint8_t> empty = {0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(f.update(88, empty));
    EXPECT_EQ(f.list->count, 0);
    EXPECT_EQ(f.decoder->videoHeader().level, 0u);
    EXPECT_EQ(f.decoder->videoHeader().mode, 0u);
    EXPECT_EQ(f.decoder->rowStride(), 32 * 4);
    // A later frame marked 87 still goes to it: it lists no blocks and reads no quality.
    EXPECT_TRUE(f.update(87, oneBlock(5, 444)));
    EXPECT_EQ(f.list->count, 0);
    EXPECT_EQ(f.decoder->videoHeader().level, 0u);
    EXPECT_EQ(f.decoder->videoHeader().mode, 0u);
}

// A data length that claims more than the video buffer holds: each decoder reads the buffer
// and nothing after it (the sanitizers see a read past the vector's end).
TEST(DecoderFront, ReadsNoFurtherThanTheVideoBuffer) {
    std::mt19937 rng(28);
    for (uint32_t encoding : {87u, 88u, 89u}) {
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<uint8_t> video(rng() % 300);
            for (auto& b : video) b = static_cast<uint8_t>(rng());
            if (encoding == 87 && video.size() >= 4) video[2] = 0x01, video[3] = 0xBC;  // a 4:4:4 frame
            std::vector<uint8_t> frame(32 * 32 * 4);
            auto list = std::make_unique<UpdateList>();
            VideoHeader h;
            h.encoding = encoding;
            std::unique_ptr<RMDecoder> decoder = createDecoder(h, video, frame);
            VideoHeader& target = decoder->videoHeader();
            target.width = 32;
            target.height = 32;
            target.dataLength = static_cast<uint32_t>(video.size() + 4096);
            list->count = 0;
            decoder->decode(*list);
            EXPECT_LE(decoder->bytesRead(), video.size()) << encoding << " " << video.size();
        }
    }
}

TEST(DecoderFront, DrawCursor) {
    struct Case {
        uint32_t kind;
        uint16_t value;
        uint8_t background;
        uint8_t blue, green, red;
    };
    const Case cases[] = {
        // Alpha cursor: a = 15 is the cursor, a = 0 the background, a = 8 a blend.
        {1, 0xF5A3, 200, 0x30, 0xA0, 0x50},
        {1, 0x05A3, 200, 200, 200, 200},
        {1, 0x8FFF, 200, 221, 221, 221},  // (0xF0 x 8 + 200 x 7) / 15
        {2, 0x8000, 90, 42, 42, 42},      // 90 x 7 / 15, rounded down
        // Masked cursor.
        {0, 0x0FFF, 0x12, 0xF0, 0xF0, 0xF0},
        {0, 0x7123, 0x12, 0x30, 0x20, 0x10},  // bits 12 to 14 play no part
        {0, 0x8000, 0x12, 0x12, 0x12, 0x12},
        {0, 0xC000, 0x12, 0xED, 0xED, 0xED},
    };
    Front f(87);
    for (const Case& c : cases) {
        const uint8_t shape[4] = {static_cast<uint8_t>(c.value), static_cast<uint8_t>(c.value >> 8),
                                  static_cast<uint8_t>(c.value), static_cast<uint8_t>(c.value >> 8)};
        const uint8_t back[8] = {0x55, c.background, c.background, c.background,
                                 0x55, c.background, c.background, c.background};
        uint8_t out[8] = {0x66, 0, 0, 0, 0x66, 0, 0, 0};
        CursorRequest r;
        r.width = 2;
        r.height = 1;
        r.kind = c.kind;
        r.pixels = shape;
        r.background = back;
        r.output = out;
        ASSERT_TRUE(f.decoder->drawCursor(r));
        for (int px = 0; px < 2; ++px) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << " value " << std::hex << c.value << " pixel " << px);
            EXPECT_EQ(out[4 * px], 0x66);
            EXPECT_EQ(out[4 * px + 1], c.blue);
            EXPECT_EQ(out[4 * px + 2], c.green);
            EXPECT_EQ(out[4 * px + 3], c.red);
        }
    }

    // Nothing to draw, or buffers that hold one pixel of a larger cursor: the output stays
    // as it was.
    uint8_t out[4] = {1, 2, 3, 4};
    const uint8_t shape[2] = {0xFF, 0x0F};
    const uint8_t back[4] = {};
    for (auto [w, h] : {std::pair{0, 5}, std::pair{-2, 3}, std::pair{3, -1}, std::pair{2, 1}, std::pair{1, 2}}) {
        CursorRequest r;
        r.width = w;
        r.height = h;
        r.pixels = shape;
        r.background = back;
        r.output = out;
        EXPECT_TRUE(f.decoder->drawCursor(r));
        EXPECT_EQ(out[1], 2);
    }
}
