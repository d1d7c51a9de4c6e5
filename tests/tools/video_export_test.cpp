#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "video_export.h"

using remotevideo::replay::VideoExport;

namespace {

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

}  // namespace
