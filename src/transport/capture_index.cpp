/*
 * Writes a capture's index one entry at a time and reads it back against the size of the capture
 * file. Writing starts with a header, after which each entry is appended and flushed. Reading
 * takes nothing on trust: it checks the header, then walks the entries in order while tracking
 * where the next record must start. A contradiction rejects the whole index, whereas a cut-off end
 * only shortens the list.
 */
#include "transport/capture_index.h"

#include <cstring>

#include "base/byte_order.h"
#include "platform/file.h"

namespace remotevideo {

namespace {

constexpr int64_t kSmallestRecord = 24;  // a header whose data length is 0 or less

void storeBE64(uint8_t* p, uint64_t v) {
    storeBE32(p, static_cast<uint32_t>(v >> 32));
    storeBE32(p + 4, static_cast<uint32_t>(v));
}

uint64_t loadBE64(const uint8_t* p) { return uint64_t{loadBE32(p)} << 32 | loadBE32(p + 4); }

}  // namespace

std::unique_ptr<CaptureIndex> CaptureIndex::create(const std::string& path) {
    std::FILE* file = platform::openFile(path.c_str(), platform::FileMode::WriteBinary);
    if (file == nullptr) return nullptr;
    uint8_t header[kHeaderSize];
    std::memcpy(header, kMagic, sizeof kMagic);
    storeBE32(header + 8, kVersion);
    storeBE32(header + 12, kEntrySize);
    std::fwrite(header, 1, sizeof header, file);
    std::fflush(file);
    return std::unique_ptr<CaptureIndex>(new CaptureIndex(file));
}

CaptureIndex::~CaptureIndex() { std::fclose(file_); }

void CaptureIndex::append(int64_t offset, int64_t size, bool fullFrame) {
    // The steady clock does not follow changes to the system time, which could otherwise make a
    // time go back and have read refuse the index.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
    appendEntry({micros.count(), offset, size, fullFrame});
}

void CaptureIndex::appendEntry(const CaptureIndexEntry& entry) {
    uint8_t bytes[kEntrySize];
    storeBE64(bytes, static_cast<uint64_t>(entry.timeMicros));
    storeBE64(bytes + 8, static_cast<uint64_t>(entry.offset));
    storeBE32(bytes + 16, static_cast<uint32_t>(entry.size));
    storeBE32(bytes + 20, entry.fullFrame ? kFullFrame : 0);
    std::fwrite(bytes, 1, sizeof bytes, file_);
    std::fflush(file_);
}

std::optional<std::vector<CaptureIndexEntry>> CaptureIndex::read(const std::string& path, int64_t captureSize) {
    std::FILE* file = platform::openFile(path.c_str(), platform::FileMode::ReadBinary);
    if (file == nullptr) return std::nullopt;
    std::vector<CaptureIndexEntry> entries;
    bool sound = true;
    uint8_t header[kHeaderSize];
    // The length is tested first, so a file shorter than 16 bytes is refused before the unfilled
    // part of the header is looked at.
    if (std::fread(header, 1, sizeof header, file) != sizeof header || std::memcmp(header, kMagic, sizeof kMagic) != 0 ||
        loadBE32(header + 8) != kVersion || loadBE32(header + 12) != kEntrySize) {
        sound = false;
    }
    uint8_t bytes[kEntrySize];
    int64_t next = 0;
    while (sound && std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes) {
        CaptureIndexEntry e;
        e.timeMicros = static_cast<int64_t>(loadBE64(bytes));
        e.offset = static_cast<int64_t>(loadBE64(bytes + 8));
        e.size = loadBE32(bytes + 16);
        e.fullFrame = (loadBE32(bytes + 20) & kFullFrame) != 0;
        // Records must touch: after one at offset 0 with size 100, the next must start at 100.
        // Equal times pass, since two records may fall in the same microsecond.
        if (e.offset != next || e.size < kSmallestRecord || e.timeMicros < 0 ||
            (!entries.empty() && e.timeMicros < entries.back().timeMicros)) {
            sound = false;
            break;
        }
        // This ends the list without rejecting it. With a capture of 150 bytes, records 0 to 100
        // and 100 to 180 yield just the first.
        if (e.offset + e.size > captureSize) break;
        next = e.offset + e.size;
        entries.push_back(e);
    }
    std::fclose(file);
    // A good header with no entries gives an empty list, which callers must tell apart from no
    // index.
    if (!sound) return std::nullopt;
    return entries;
}

}  // namespace remotevideo
