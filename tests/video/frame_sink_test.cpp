// The one place where codec output meets the frame buffer: a block is drawn as far as it
// lies in the frame and in the rows of the buffer that hold it whole, byte 0 of every pixel
// keeps its value, and nothing outside the clipped block changes. The update list's one
// overflow rule beside it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "video/decoder.h"
#include "video/frame_sink.h"

using namespace remotevideo;

namespace {

constexpr size_t kGuard = 256;
constexpr uint8_t kGuardByte = 0xA5;

// The byte that a buffer starts with at offset i: every byte differs from its neighbours,
// so a pixel moved or a byte 0 overwritten shows.
uint8_t initial(size_t i) { return static_cast<uint8_t>(i * 7 + 3); }

// What a kernel does: bytes 1 to 3 of every pixel of a size x size block, byte 0 kept.
void paint(const FrameSink::Block& block, uint32_t size) {
    for (uint32_t r = 0; r < size; ++r) {
        uint8_t* row = block.dst + r * block.stride;
        for (uint32_t c = 0; c < size; ++c) {
            row[4 * c + 1] = static_cast<uint8_t>(r);
            row[4 * c + 2] = static_cast<uint8_t>(c);
            row[4 * c + 3] = 0xEE;
        }
    }
}

}  // namespace

TEST(FrameSink, BlocksAreClippedToTheFrameAndTheBuffer) {
    struct Case {
        const char* name;
        uint32_t width, height;  // frame, pixels; the stride is width x 4
        size_t capacity;
        uint32_t x, y, size;
        uint32_t columns, rows;  // what is drawn
    };
    constexpr size_t kWhole = 32 * 32 * 4;
    const Case cases[] = {
        {"inside", 32, 32, kWhole, 16, 16, 16, 16, 16},
        {"an 8 x 8 block", 32, 32, kWhole, 24, 8, 8, 8, 8},
        {"right edge of a frame of 20", 20, 20, 20 * 20 * 4, 16, 0, 16, 4, 16},
        {"bottom edge of a frame of 20", 20, 20, 20 * 20 * 4, 0, 16, 16, 16, 4},
        {"corner of a frame of 20", 20, 20, 20 * 20 * 4, 16, 16, 16, 4, 4},
        {"buffer ends inside a row", 32, 32, 32 * 4 * 20 + 10, 0, 16, 16, 16, 4},
        {"buffer ends after the block's columns", 32, 32, 32 * 4 * 19 + 64, 0, 16, 16, 16, 4},
        {"buffer ends inside the block's last row, after its columns", 32, 32, 32 * 4 * 31 + 64, 0, 16, 16, 16, 16},
        {"buffer ends one byte short of the first row", 32, 32, 32 * 4 * 16 + 63, 0, 16, 16, 0, 0},
        {"buffer ends before the block", 32, 32, 32 * 4 * 8, 0, 16, 16, 0, 0},
        {"column beyond the frame", 32, 32, kWhole, 32, 0, 16, 0, 0},
        {"row beyond the frame", 32, 32, kWhole, 0, 32, 16, 0, 0},
        {"empty frame", 0, 0, kWhole, 0, 0, 16, 0, 0},
        {"no buffer", 32, 32, 0, 0, 0, 16, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> memory(c.capacity + kGuard, kGuardByte);
        for (size_t i = 0; i < c.capacity; ++i) memory[i] = initial(i);
        const std::vector<uint8_t> before = memory;
        const size_t stride = size_t{c.width} * 4;
        auto sink = std::make_unique<FrameSink>(std::span<uint8_t>(c.capacity > 0 ? memory.data() : nullptr, c.capacity));
        sink->setFrame(c.width, c.height, stride);

        const FrameSink::Block block = sink->open(c.x, c.y, c.size);
        ASSERT_EQ(static_cast<bool>(block), c.rows > 0);
        if (block) {
            paint(block, c.size);
            sink->finish(block);
        }
        for (size_t i = 0; i < memory.size(); ++i) {
            const size_t pixel = i / 4;
            const size_t px = pixel % (stride / 4 == 0 ? 1 : stride / 4);
            const size_t py = stride == 0 ? 0 : i / stride;
            const bool inside = i < c.capacity && px >= c.x && px < c.x + c.columns && py >= c.y && py < c.y + c.rows;
            if (!inside || i % 4 == 0) {
                ASSERT_EQ(memory[i], before[i]) << "byte " << i;
                continue;
            }
            const uint8_t want[3] = {static_cast<uint8_t>(py - c.y), static_cast<uint8_t>(px - c.x), 0xEE};
            ASSERT_EQ(memory[i], want[i % 4 - 1]) << "byte " << i;
        }
    }
}

TEST(FrameSink, RowsWithinTheBuffer) {
    struct Case {
        size_t capacity, offset, stride, rowBytes, rows, within;
    };
    const Case cases[] = {
        {1024, 0, 128, 64, 8, 8},   {1024, 0, 128, 64, 16, 8},  {1023, 0, 128, 128, 8, 7},
        {1024, 1024, 128, 0, 4, 1}, {1024, 1024, 128, 4, 4, 0}, {1024, 2048, 128, 4, 4, 0},
        {1024, 0, 0, 64, 5, 5},     {1024, 960, 128, 64, 3, 1}, {0, 0, 128, 64, 3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rowsWithin(c.capacity, c.offset, c.stride, c.rowBytes, c.rows), c.within)
            << c.capacity << " " << c.offset << " " << c.stride << " " << c.rowBytes << " " << c.rows;
    }
}

TEST(UpdateListOverflow, AFullListBecomesOneWholeFrameEntry) {
    auto list = std::make_unique<UpdateList>();
    list->count = 0;
    for (int i = 0; i < kUpdateListCapacity; ++i)
        list->add(UpdateRect{static_cast<int16_t>(i % 100), static_cast<int16_t>(i / 100), 8, 8});
    ASSERT_EQ(list->count, kUpdateListCapacity);
    EXPECT_EQ(list->rects[kUpdateListCapacity - 1],
              (UpdateRect{static_cast<int16_t>((kUpdateListCapacity - 1) % 100),
                          static_cast<int16_t>((kUpdateListCapacity - 1) / 100), 8, 8}));

    list->add(UpdateRect{1, 2, 8, 8});
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(list->rects[0], (UpdateRect{-1, -1, 8, 8}));
    // Later blocks of the frame are covered by it.
    list->add(UpdateRect{3, 4, 8, 8});
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(list->rects[0], (UpdateRect{-1, -1, 8, 8}));

    // A count the list cannot have is no index into it.
    list->count = -5;
    list->add(UpdateRect{3, 4, 16, 16});
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(list->rects[0], (UpdateRect{-1, -1, 16, 16}));

    // A whole frame set by a decoder is kept the same way.
    list->count = 0;
    list->setWholeFrame(16, 16);
    list->add(UpdateRect{0, 0, 16, 16});
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(list->rects[0], (UpdateRect{-1, -1, 16, 16}));
}
