#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "video_export.h"

using remotevideo::replay::VideoExport;

namespace {

// Each frame's time in a video file, in milliseconds, as its demuxer gives them.
std::vector<int64_t> frameTimes(const std::string& path) {
    std::vector<int64_t> times;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return times;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        times.push_back(av_rescale_q(packet->pts, format->streams[packet->stream_index]->time_base, AVRational{1, 1000}));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return times;
}

struct Change {
    int top;
    int bottom;
};

// The picture handed to the encoder after changes to some rows only is the one a conversion
// of the whole frame buffer gives, byte for byte: at the picture's edges, across the bands
// it converts by, at an odd size (the last row and column repeated) and at a stride wider
// than a row; and so it is when pictures of one frame interval wait for the last of them.
TEST(VideoExport, ConvertingTheChangedRowsGivesTheWholeConversion) {
    const std::vector<Change> changes = {{0, 1},   {7, 8},     {8, 9},     {15, 17},   {40, 56}, {0, 16},
                                         {63, 64}, {100, 101}, {110, 121}, {120, 121}, {3, 90},  {0, 121}};
    for (const auto& size : {std::pair{320, 128}, std::pair{161, 121}}) {
        // Named copies, since a lambda below captures them (clang 14 captures no binding).
        const int width = size.first;
        const int height = size.second;
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const int stride = width * 4 + 64;
        std::vector<uint8_t> pixels(static_cast<size_t>(stride) * static_cast<size_t>(height));
        std::mt19937 random(7);
        for (uint8_t& b : pixels) b = static_cast<uint8_t>(random());
        const std::string dir = ::testing::TempDir();
        VideoExport rows;
        VideoExport whole;
        VideoExport waiting;  // 10 frames a second, a picture every 40 ms: some wait for the next
        std::string error;
        ASSERT_TRUE(rows.open(dir + "rows.mp4", width, height, -1, 1000, error)) << error;
        ASSERT_TRUE(whole.open(dir + "whole.mp4", width, height, -1, 1000, error)) << error;
        ASSERT_TRUE(waiting.open(dir + "waiting.mp4", width, height, -1, 10, error)) << error;
        auto showAll = [&](VideoExport::Rows changed, int64_t at) {
            ASSERT_TRUE(rows.show(pixels.data(), stride, width, height, changed, at, -1, error)) << error;
            ASSERT_TRUE(whole.show(pixels.data(), stride, width, height, {0, height}, at, -1, error)) << error;
            ASSERT_TRUE(waiting.show(pixels.data(), stride, width, height, changed, at * 4, at * 4 + 40, error)) << error;
        };
        showAll({0, height}, 0);
        int64_t at = 0;
        for (const Change& c : changes) {
            const int bottom = std::min(c.bottom, height);
            // A few pixels of each changed row; the other rows stay as they were.
            for (int y = c.top; y < bottom; ++y) {
                for (int k = 0; k < 3; ++k) {
                    uint8_t* p = &pixels[static_cast<size_t>(y) * static_cast<size_t>(stride) +
                                         static_cast<size_t>(random() % static_cast<unsigned>(width)) * 4];
                    p[1] = static_cast<uint8_t>(random());
                    p[2] = static_cast<uint8_t>(random());
                    p[3] = static_cast<uint8_t>(random());
                }
            }
            showAll({c.top, bottom}, ++at * 10);
            ASSERT_FALSE(rows.stagedPicture().empty());
            EXPECT_EQ(rows.stagedPicture(), whole.stagedPicture()) << "rows " << c.top << " to " << bottom;
            if (!waiting.deferred()) {
                EXPECT_EQ(waiting.stagedPicture(), whole.stagedPicture()) << "rows " << c.top << " to " << bottom;
            }
        }
        EXPECT_TRUE(rows.finish(at * 10 + 10, error)) << error;
        EXPECT_TRUE(whole.finish(at * 10 + 10, error)) << error;
        EXPECT_TRUE(waiting.finish(at * 40 + 40, error)) << error;
        EXPECT_EQ(rows.frames(), static_cast<long>(changes.size()) + 1);
        EXPECT_LT(waiting.frames(), rows.frames());
    }
}

// Small changes (together less than a hundredth of the screen) that come less than 0.2 s
// after a small one take its frame, from its time on: a stream of them is five frames a
// second. Too many of them, a larger change, or one alone has a frame at its own time; and
// the picture is the whole conversion's all the same.
TEST(VideoExport, SmallChangesSoonAfterEachOtherShareAFrame) {
    constexpr int kWidth = 640;
    constexpr int kHeight = 480;  // a hundredth: 3072 pixels, twelve 16 x 16 blocks
    constexpr int64_t kBlock = 16 * 16;
    const int stride = kWidth * 4;
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * kHeight);
    std::mt19937 random(11);
    for (uint8_t& b : pixels) b = static_cast<uint8_t>(random());
    const std::string dir = ::testing::TempDir();
    VideoExport held;
    VideoExport whole;
    std::string error;
    ASSERT_TRUE(held.open(dir + "held.mp4", kWidth, kHeight, -1, 1000, error)) << error;
    ASSERT_TRUE(whole.open(dir + "whole.mp4", kWidth, kHeight, -1, 1000, error)) << error;
    // One block changed at `row` (of blocks), or the whole screen when `pixels` is negative.
    auto change = [&](int64_t at, int row, int64_t changed) {
        const int top = changed < 0 ? 0 : row * 16;
        const int bottom = changed < 0 ? kHeight : top + 16;
        for (int y = top; y < bottom; ++y) pixels[static_cast<size_t>(y) * stride + (random() % 16) * 4 + 1] ^= 0x40;
        ASSERT_TRUE(held.show(pixels.data(), stride, kWidth, kHeight, {top, bottom, changed}, at, -1, error)) << error;
        ASSERT_TRUE(whole.show(pixels.data(), stride, kWidth, kHeight, {0, kHeight}, at, -1, error)) << error;
        EXPECT_EQ(held.stagedPicture(), whole.stagedPicture()) << "at " << at;
    };
    change(0, 0, -1);
    for (int64_t at = 1000; at <= 1840; at += 20) change(at, static_cast<int>(at / 20 % 30), kBlock);  // 5 frames
    change(1850, 0, -1);      // larger: its own frame, though soon after a small one
    change(1870, 3, kBlock);  // small, but after a larger one
    change(3000, 7, kBlock);  // alone
    for (int64_t at = 4000; at <= 4120; at += 10)
        change(at, static_cast<int>(at / 10 % 30), kBlock);  // the 12th is too many
    ASSERT_TRUE(held.finish(4200, error)) << error;
    ASSERT_TRUE(whole.finish(4200, error)) << error;
    EXPECT_EQ(frameTimes(dir + "held.mp4"),
              (std::vector<int64_t>{0, 1000, 1200, 1400, 1600, 1800, 1850, 1870, 3000, 4000, 4110}));
}

}  // namespace
