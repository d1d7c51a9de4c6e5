#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "transport/capture_file.h"

using namespace remotevideo;

namespace {

std::string tempPath(const std::string& name) { return ::testing::TempDir() + "capture_index_test_" + name; }

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Three records of a capture of 24 + 1000 + 300 bytes: a full frame, then changes.
const std::vector<CaptureIndexEntry> kEntries = {
    {0, 0, 24, true},
    {33'000, 24, 1000, false},
    {5'000'000'000, 1024, 300, false},  // past 32 bits of microseconds
};
constexpr int64_t kCaptureSize = 1324;

std::vector<uint8_t> indexBytes(const std::vector<CaptureIndexEntry>& entries) {
    const std::string path = tempPath("written");
    {
        auto index = CaptureIndex::create(path);
        EXPECT_NE(index, nullptr);
        for (const auto& e : entries) index->appendEntry(e);
    }
    std::vector<uint8_t> bytes = fileBytes(path);
    std::remove(path.c_str());
    return bytes;
}

}  // namespace

TEST(CaptureIndex, RoundTrip) {
    const std::vector<uint8_t> bytes = indexBytes(kEntries);
    ASSERT_EQ(bytes.size(), CaptureIndex::kHeaderSize + kEntries.size() * CaptureIndex::kEntrySize);
    // The header and the second entry, byte for byte.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16),
              (std::vector<uint8_t>{'R', 'V', 'R', 'E', 'C', 'I', 'D', 'X', 0, 0, 0, 1, 0, 0, 0, 24}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 40, bytes.begin() + 64),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0x80, 0xE8, 0, 0, 0, 0, 0, 0, 0, 24, 0, 0, 0x03, 0xE8, 0, 0, 0, 0}));
    const std::string path = tempPath("round_trip");
    writeBytes(path, bytes);
    EXPECT_EQ(CaptureIndex::read(path, kCaptureSize), kEntries);
    std::remove(path.c_str());
}

// Each entry is in the file as soon as it is appended, while the index is still open.
TEST(CaptureIndex, EntriesReachTheFileAtOnce) {
    const std::string path = tempPath("open");
    auto index = CaptureIndex::create(path);
    ASSERT_NE(index, nullptr);
    index->begin();
    index->append(0, 24, true);
    const auto entries = CaptureIndex::read(path, 24);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_TRUE(entries->front().fullFrame);
    EXPECT_GE(entries->front().timeMicros, 0);
    index.reset();
    std::remove(path.c_str());
}

// What a crash, another program or a file of another capture leaves: entries that cannot be
// trusted are not used, and a whole index that contradicts itself is no index at all.
TEST(CaptureIndex, DamagedOrShortIndexesAreIgnored) {
    const std::vector<uint8_t> good = indexBytes(kEntries);
    auto changed = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = good;
        b[at] = value;
        return b;
    };
    auto cut = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(size)); };
    const std::vector<CaptureIndexEntry> firstTwo(kEntries.begin(), kEntries.begin() + 2);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int64_t captureSize;
        std::optional<std::vector<CaptureIndexEntry>> expected;
    };
    const Case cases[] = {
        {"empty file", {}, kCaptureSize, std::nullopt},
        {"header cut short", cut(10), kCaptureSize, std::nullopt},
        {"another magic", changed(0, 'X'), kCaptureSize, std::nullopt},
        {"another version", changed(11, 2), kCaptureSize, std::nullopt},
        {"another entry size", changed(15, 32), kCaptureSize, std::nullopt},
        {"header alone", cut(16), kCaptureSize, std::vector<CaptureIndexEntry>{}},
        {"last entry cut short", cut(good.size() - 5), kCaptureSize, firstTwo},
        {"last record not in the capture yet", good, kCaptureSize - 1, firstTwo},
        {"a gap between records", changed(16 + 24 + 15, 25), kCaptureSize, std::nullopt},
        {"a record shorter than a header", changed(16 + 19, 23), kCaptureSize, std::nullopt},
        {"time going back", changed(16 + 24 + 2, 0xFF), kCaptureSize, std::nullopt},
    };
    const std::string path = tempPath("damaged");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, c.bytes);
        EXPECT_EQ(CaptureIndex::read(path, c.captureSize), c.expected);
    }
    std::remove(path.c_str());
    EXPECT_EQ(CaptureIndex::read(tempPath("absent"), kCaptureSize), std::nullopt);
}
