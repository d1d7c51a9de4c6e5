// The capture format in one place: a capture file is the bare stream of the controller's
// framebuffer updates, each record one message exactly as it was read; beside it an index
// gives each record its time, where it lies and whether a picture decodes from it alone.
// CaptureWriter writes both as a capture runs (the socket's tee hands it the bytes);
// readCaptureIndex reads the index back and trusts it only where it agrees with the capture.
//
// Record: type (u8, 0), padding, rectangle count (u16), x, y, width, height (u16 each),
// encoding (s32), cursor mode (u32), data length N (s32), then N bytes (none when N <= 0).
//
// Index layout, every integer big-endian as in the capture file:
//   header, 16 bytes:  magic "RVRECIDX", version (u32, 1), entry size (u32, 24)
//   entry, 24 bytes:   time in microseconds since the capture began (u64, monotonic clock),
//                      offset of the record in the capture file (u64), its size (u32),
//                      flags (u32; bit 0: a whole frame, the answer to a non-incremental
//                      update request)
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace remotevideo {

namespace capture_format {

constexpr size_t kRecordHeaderSize = 24;
constexpr uint8_t kRecordType = 0;  // a framebuffer update

// The size of the record whose first kRecordHeaderSize bytes are `header`.
int64_t recordSize(const uint8_t* header);

}  // namespace capture_format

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
    // The longest step between two entries that a reader takes: a day. A later time is a
    // damaged entry, not a screen that stood still for years.
    static constexpr int64_t kMaxStepMicros = int64_t{24} * 3600 * 1'000'000;

    // The index's name beside a capture file's.
    static std::string pathFor(const std::string& capturePath) { return capturePath + ".idx"; }

    // Creates (or truncates) the file and writes its header; null, with the system's reason
    // in `why`, when it cannot.
    static std::unique_ptr<CaptureIndex> create(const std::string& path, std::string* why = nullptr);
    ~CaptureIndex();
    CaptureIndex(const CaptureIndex&) = delete;
    CaptureIndex& operator=(const CaptureIndex&) = delete;

    // Times count from here: the capture begins.
    void begin() { start_ = std::chrono::steady_clock::now(); }
    // One record, stamped now; in the file when the call returns. False, with the system's
    // reason in `why`, when it could not be written; the index then ends at its last whole entry.
    bool append(int64_t offset, int64_t size, bool fullFrame, std::string* why = nullptr);
    bool appendEntry(const CaptureIndexEntry& entry, std::string* why = nullptr);
    // Closes the file; false, with the reason, when what it held could not be written.
    bool close(std::string* why = nullptr);

    // The entries of an index file that agree with a capture of `captureSize` bytes: the
    // records one after the other from offset 0, none past the capture's end (the last one's
    // bytes may not have reached the capture file yet), times that never go back nor leap
    // past kMaxStepMicros. An entry cut short at the end is left out. Nothing for a file that
    // is missing, of another format or version, or whose entries contradict the capture;
    // `why` then says which (empty for a missing file).
    static std::optional<std::vector<CaptureIndexEntry>> read(const std::string& path, int64_t captureSize,
                                                              std::string* why = nullptr);
    // The same, of an index file's whole content.
    static std::optional<std::vector<CaptureIndexEntry>> parse(std::span<const uint8_t> bytes, int64_t captureSize,
                                                               std::string* why = nullptr);

private:
    explicit CaptureIndex(std::FILE* file) : file_(file) {}

    std::FILE* file_;
    int64_t entries_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The index of the capture `capture` (open for reading, `captureSize` bytes), checked
// against it: the bytes at each entry's offset must be one record of the entry's size. An
// index that is missing is nullopt with `why` empty; one that does not agree with its
// capture is nullopt with `why` one line (no newline) that says where. The capture's
// position is left where it was.
std::optional<std::vector<CaptureIndexEntry>> readCaptureIndex(const std::string& indexPath, std::FILE* capture,
                                                               int64_t captureSize, std::string& why);
// The check itself: empty when the bytes at each entry's offset are one record of its size,
// else where they are not. The capture's position is left where it was.
std::string checkAgainstCapture(const std::vector<CaptureIndexEntry>& entries, std::FILE* capture);

// Of an index's entries: the one on the screen at `micros` from the first (the last that
// came at or before it), and the last whole frame at or before record `record` (0 when
// there is none: a recording without them decodes from its start).
size_t entryAt(const std::vector<CaptureIndexEntry>& entries, int64_t micros);
size_t wholeFrameBefore(const std::vector<CaptureIndexEntry>& entries, size_t record);

// A capture being written: the records go to the capture file whole, each followed by its
// index entry, so that a viewer killed while recording leaves whole records. The first
// write, flush or close that fails ends the capture at the last whole record (the file and
// its index are cut back there) and keeps the system's reason; nothing more is written.
class CaptureWriter {
public:
    // Opens (creates or truncates) the capture file and the index beside it. Null, with the
    // system's reason in `why`, when the capture file cannot be opened; an index that cannot
    // be made leaves `indexProblem` set and the capture goes on without one.
    static std::unique_ptr<CaptureWriter> open(const std::string& path, std::string& why, std::string& indexProblem);
    // A capture without an index onto a file already open for writing, which it then owns.
    static std::unique_ptr<CaptureWriter> adopt(std::FILE* file, const std::string& name);
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    // Times count from here.
    void begin();
    // A message begins; its type byte, which the dispatch read before the tee was on.
    void beginRecord(uint8_t type);
    // The tee: the bytes the message's reader consumed, in order.
    void write(std::span<const uint8_t> bytes);
    // The message is whole: it goes to the file with its entry. False when the capture has failed.
    bool endRecord(bool fullFrame);
    // The message ended in an exception: none of it stays.
    void dropRecord();
    // Closes both files, checked. False when the capture failed now or before.
    bool close();

    bool failed() const { return !failure_.empty(); }
    // The line that says why the capture failed, without a newline; empty while it has not.
    const std::string& failure() const { return failure_; }
    bool indexed() const { return index_ != nullptr; }
    // Bytes of whole records in the capture file.
    int64_t committed() const { return committed_; }

private:
    CaptureWriter(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
    bool spill();
    void fail(std::string line);

    // Bytes of the record being read are held here, up to kSpillSize, then written on.
    static constexpr size_t kSpillSize = size_t{1} << 20;

    std::FILE* file_;
    std::string path_;
    std::unique_ptr<CaptureIndex> index_;
    std::vector<uint8_t> pending_;
    bool inRecord_ = false;
    int64_t committed_ = 0;  // the end of the last whole record
    int64_t written_ = 0;    // bytes handed to the file, the record in progress included
    std::string failure_;
};

}  // namespace remotevideo
