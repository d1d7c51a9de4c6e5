#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>  // the file-size limit that makes a write fail
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "transport/capture_file.h"

using namespace remotevideo;

namespace {

std::string tempPath(const std::string& name) { return ::testing::TempDir() + "capture_file_test_" + name; }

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
    {0, 0, 24, true}, {33'000, 24, 1000, false}, {5'000'000'000, 1024, 300, false},  // past 32 bits of microseconds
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

namespace {

// A record of the capture format whose data is `length` bytes of `fill`.
std::vector<uint8_t> record(int32_t length, uint8_t fill) {
    std::vector<uint8_t> r(capture_format::kRecordHeaderSize + static_cast<size_t>(std::max(length, 0)), fill);
    std::fill(r.begin(), r.begin() + capture_format::kRecordHeaderSize, 0);
    r[8] = 0x07;  // a width and a height, so that the header is not all zeros
    r[10] = 0x04;
    for (int i = 0; i < 4; ++i) r[20 + i] = static_cast<uint8_t>(static_cast<uint32_t>(length) >> (24 - 8 * i));
    return r;
}

// Writes the records through a CaptureWriter, the tee's way: the type byte, then the rest
// in pieces. False at the first record the writer refused.
bool writeCapture(CaptureWriter& w, const std::vector<std::vector<uint8_t>>& records, const std::vector<bool>& full) {
    for (size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        w.beginRecord(r[0]);
        for (size_t at = 1; at < r.size(); at += 4000) w.write({&r[at], std::min<size_t>(4000, r.size() - at)});
        if (!w.endRecord(full[i])) return false;
    }
    return true;
}

}  // namespace

// What the writer writes, the reader reads back, checked against the capture: the records
// whole and in order, each entry where its record lies, the whole frames marked.
TEST(CaptureWriter, RoundTripsThroughTheReader) {
    const std::string path = tempPath("writer.rec");
    const std::vector<std::vector<uint8_t>> records = {record(3'000'000, 1), record(0, 0), record(-5, 0), record(700, 2),
                                                       record(70, 3)};
    const std::vector<bool> full = {true, false, false, true, false};
    std::string why;
    std::string indexProblem;
    auto w = CaptureWriter::open(path, why, indexProblem);
    ASSERT_NE(w, nullptr) << why;
    w->begin();
    ASSERT_TRUE(writeCapture(*w, records, full));
    // A record cut short by the connection leaves nothing; the next one follows the last whole one.
    w->beginRecord(0);
    w->write({records[0].data() + 1, 2'000'000});
    w->dropRecord();
    ASSERT_TRUE(writeCapture(*w, {records[4]}, {false}));
    ASSERT_TRUE(w->close()) << w->failure();

    std::vector<uint8_t> expected;
    for (const auto& r : records) expected.insert(expected.end(), r.begin(), r.end());
    expected.insert(expected.end(), records[4].begin(), records[4].end());
    ASSERT_EQ(fileBytes(path), expected);
    std::FILE* capture = std::fopen(path.c_str(), "rb");
    ASSERT_NE(capture, nullptr);
    const auto entries = readCaptureIndex(CaptureIndex::pathFor(path), capture, static_cast<int64_t>(expected.size()), why);
    std::fclose(capture);
    ASSERT_TRUE(entries.has_value()) << why;
    ASSERT_EQ(entries->size(), 6u);
    int64_t offset = 0;
    for (size_t i = 0; i < entries->size(); ++i) {
        const auto& r = records[i < 5 ? i : 4];
        EXPECT_EQ((*entries)[i].offset, offset) << i;
        EXPECT_EQ((*entries)[i].size, static_cast<int64_t>(r.size())) << i;
        EXPECT_EQ((*entries)[i].fullFrame, i < 5 && full[i]) << i;
        offset += static_cast<int64_t>(r.size());
    }
    EXPECT_EQ(wholeFrameBefore(*entries, 5), 3u);
    EXPECT_EQ(wholeFrameBefore(*entries, 2), 0u);
    std::remove(path.c_str());
    std::remove(CaptureIndex::pathFor(path).c_str());
}

#ifndef _WIN32  // the file-size limit is POSIX's
// The first write the system refuses ends the capture at the last whole record: the file
// and its index end there, the reason is the system's, and nothing more is written. The
// refusal is a real one: a file-size limit for this process (a test of its own, in a
// process of its own), as a full disk refuses.
TEST(CaptureWriter, TheFirstFailedWriteEndsTheCaptureAtTheLastWholeRecord) {
    const std::string path = tempPath("limited.rec");
    std::string why;
    std::string indexProblem;
    auto w = CaptureWriter::open(path, why, indexProblem);
    ASSERT_NE(w, nullptr) << why;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    limited.rlim_cur = 200'000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::vector<std::vector<uint8_t>> records = {record(90'000, 1), record(90'000, 2), record(90'000, 3),
                                                       record(10, 4)};
    EXPECT_FALSE(writeCapture(*w, records, {true, false, false, false}));
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_TRUE(w->failed());
    EXPECT_EQ(w->failure(), "cannot write " + path + ": " + std::strerror(EFBIG));
    EXPECT_FALSE(writeCapture(*w, {records[3]}, {false}));  // nothing after the failure
    EXPECT_FALSE(w->close());

    const std::vector<uint8_t> bytes = fileBytes(path);
    std::vector<uint8_t> expected = records[0];
    expected.insert(expected.end(), records[1].begin(), records[1].end());
    EXPECT_EQ(bytes, expected);
    std::FILE* capture = std::fopen(path.c_str(), "rb");
    ASSERT_NE(capture, nullptr);
    const auto entries = readCaptureIndex(CaptureIndex::pathFor(path), capture, static_cast<int64_t>(bytes.size()), why);
    std::fclose(capture);
    ASSERT_TRUE(entries.has_value()) << why;
    EXPECT_EQ(entries->size(), 2u);
    EXPECT_EQ(fileBytes(CaptureIndex::pathFor(path)).size(), CaptureIndex::kHeaderSize + 2 * CaptureIndex::kEntrySize);
    std::remove(path.c_str());
    std::remove(CaptureIndex::pathFor(path).c_str());
}
#endif

// An index is trusted only where it agrees with its capture, record by record; one that
// does not is dropped with one line that says where, and the capture is read without it.
// The cases are files that the Java reader is tested against too.
TEST(CaptureIndex, AnIndexThatDoesNotMatchItsRecordingIsDropped) {
    const std::string dir = RV_RECORDINGS_DIR "/";
    std::ifstream cases(dir + "cases.txt");
    ASSERT_TRUE(cases.good());
    int seen = 0;
    for (std::string line; std::getline(cases, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string name = line.substr(0, tab);
        const std::string problem = line.substr(tab + 1);
        SCOPED_TRACE(name);
        ++seen;
        const std::string path = dir + name + ".rec";
        const int64_t size = static_cast<int64_t>(fileBytes(path).size());
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fseek(file, 7, SEEK_SET), 0);
        std::string why;
        const auto read = readCaptureIndex(CaptureIndex::pathFor(path), file, size, why);
        EXPECT_EQ(std::ftell(file), 7);  // the capture stays where it was
        std::fclose(file);
        if (problem == "-") {
            ASSERT_TRUE(read.has_value()) << why;
            EXPECT_EQ(read->size(), 4u);
            EXPECT_EQ(why, "");
        } else {
            EXPECT_EQ(read, std::nullopt);
            EXPECT_EQ(why, CaptureIndex::pathFor(path) + " does not belong to its recording: " + problem);
        }
    }
    EXPECT_GE(seen, 5);
}

TEST(CaptureIndex, TheEntryAtATimeAndTheWholeFrameBeforeIt) {
    std::vector<CaptureIndexEntry> entries;
    for (int i = 0; i < 100; ++i) entries.push_back({500'000 + i * 100'000, i * 30, 30, i % 25 == 0});
    EXPECT_EQ(entryAt(entries, 0), 0u);
    EXPECT_EQ(entryAt(entries, 99'999), 0u);
    EXPECT_EQ(entryAt(entries, 100'000), 1u);
    EXPECT_EQ(entryAt(entries, 5'050'000), 50u);
    EXPECT_EQ(entryAt(entries, int64_t{1} << 50), 99u);
    EXPECT_EQ(wholeFrameBefore(entries, 50), 50u);
    EXPECT_EQ(wholeFrameBefore(entries, 74), 50u);
    EXPECT_EQ(wholeFrameBefore(entries, 24), 0u);
    EXPECT_EQ(wholeFrameBefore(entries, 1000), 75u);
}
