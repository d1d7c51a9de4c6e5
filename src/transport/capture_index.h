// The index written beside a capture file: for each record its time, where it lies in the
// capture file, and whether a picture can be decoded from it alone. The capture file stays
// the bare stream of updates; a player that finds no index, or a damaged one, reads the
// capture as before.
//
// File layout, every integer big-endian as in the capture file:
//   header, 16 bytes:  magic "RVRECIDX", version (u32, 1), entry size (u32, 24)
//   entry, 24 bytes:   time in microseconds since the capture began (u64, monotonic clock),
//                      offset of the record in the capture file (u64), its size (u32),
//                      flags (u32; bit 0: a full frame, the answer to a non-incremental
//                      update request)
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace remotevideo {

struct CaptureIndexEntry {
    int64_t timeMicros = 0;
    int64_t offset = 0;
    int64_t size = 0;
    bool fullFrame = false;

    bool operator==(const CaptureIndexEntry&) const = default;
};

class CaptureIndex {
public:
    static constexpr char kMagic[8] = {'R', 'V', 'R', 'E', 'C', 'I', 'D', 'X'};
    static constexpr uint32_t kVersion = 1;
    static constexpr size_t kHeaderSize = 16;
    static constexpr size_t kEntrySize = 24;
    static constexpr uint32_t kFullFrame = 1;

    // The index's name beside a capture file's.
    static std::string pathFor(const std::string& capturePath) { return capturePath + ".idx"; }

    // Creates (or truncates) the file and writes its header; null when it cannot be opened.
    static std::unique_ptr<CaptureIndex> create(const std::string& path);
    ~CaptureIndex();
    CaptureIndex(const CaptureIndex&) = delete;
    CaptureIndex& operator=(const CaptureIndex&) = delete;

    // Times count from here: the capture begins.
    void begin() { start_ = std::chrono::steady_clock::now(); }
    // One record, stamped now. Each goes to the file at once, so a crash loses at most the
    // entry being written; the index never waits for the capture file's own buffer.
    void append(int64_t offset, int64_t size, bool fullFrame);
    void appendEntry(const CaptureIndexEntry& entry);

    // The entries of an index file that agree with a capture of `captureSize` bytes: the
    // records one after the other from offset 0, none past the capture's end (the last one's
    // bytes may not have reached the capture file yet), times that never go back. An entry cut
    // short at the end is left out. Nothing for a file that is missing, of another format or
    // version, or whose entries contradict the capture.
    static std::optional<std::vector<CaptureIndexEntry>> read(const std::string& path, int64_t captureSize);

private:
    explicit CaptureIndex(std::FILE* file) : file_(file) {}

    std::FILE* file_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace remotevideo
