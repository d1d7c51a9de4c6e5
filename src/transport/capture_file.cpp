#include "transport/capture_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/byte_order.h"
#include "platform/file.h"

namespace remotevideo {

namespace {

void storeBE64(uint8_t* p, uint64_t v) {
    storeBE32(p, static_cast<uint32_t>(v >> 32));
    storeBE32(p + 4, static_cast<uint32_t>(v));
}

uint64_t loadBE64(const uint8_t* p) { return uint64_t{loadBE32(p)} << 32 | loadBE32(p + 4); }

std::string systemReason(int error) { return error != 0 ? std::strerror(error) : "the system gave no reason"; }

// Files written with no stdio buffer: what a failed write could not take is not held back
// to be written, out of place, at the close.
std::FILE* openUnbuffered(const std::string& path) {
    std::FILE* file = platform::openFile(path.c_str(), platform::FileMode::WriteBinary);
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

}  // namespace

int64_t capture_format::recordSize(const uint8_t* header) {
    const auto length = static_cast<int32_t>(loadBE32(header + 20));
    return static_cast<int64_t>(kRecordHeaderSize) + std::max<int64_t>(length, 0);
}

std::unique_ptr<CaptureIndex> CaptureIndex::create(const std::string& path, std::string* why) {
    errno = 0;
    std::FILE* file = openUnbuffered(path);
    if (file == nullptr) {
        if (why != nullptr) *why = systemReason(errno);
        return nullptr;
    }
    uint8_t header[kHeaderSize];
    std::memcpy(header, kMagic, sizeof kMagic);
    storeBE32(header + 8, kVersion);
    storeBE32(header + 12, kEntrySize);
    errno = 0;
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header) {
        if (why != nullptr) *why = systemReason(errno);
        std::fclose(file);
        return nullptr;
    }
    return std::unique_ptr<CaptureIndex>(new CaptureIndex(file));
}

CaptureIndex::~CaptureIndex() {
    if (file_ != nullptr) std::fclose(file_);
}

bool CaptureIndex::close(std::string* why) {
    std::FILE* file = file_;
    file_ = nullptr;
    errno = 0;
    if (file != nullptr && std::fclose(file) != 0) {
        if (why != nullptr) *why = systemReason(errno);
        return false;
    }
    return true;
}

bool CaptureIndex::append(int64_t offset, int64_t size, bool fullFrame, std::string* why) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
    return appendEntry({micros.count(), offset, size, fullFrame}, why);
}

bool CaptureIndex::appendEntry(const CaptureIndexEntry& entry, std::string* why) {
    uint8_t bytes[kEntrySize];
    storeBE64(bytes, static_cast<uint64_t>(entry.timeMicros));
    storeBE64(bytes + 8, static_cast<uint64_t>(entry.offset));
    storeBE32(bytes + 16, static_cast<uint32_t>(entry.size));
    storeBE32(bytes + 20, entry.fullFrame ? kFullFrame : 0);
    errno = 0;
    if (file_ == nullptr || std::fwrite(bytes, 1, sizeof bytes, file_) != sizeof bytes) {
        if (why != nullptr) *why = systemReason(errno);
        // Part of an entry would be a damaged index: back to the last whole one.
        if (file_ != nullptr) {
            platform::truncateFile(file_, static_cast<int64_t>(kHeaderSize + static_cast<size_t>(entries_) * kEntrySize));
        }
        return false;
    }
    ++entries_;
    return true;
}

std::optional<std::vector<CaptureIndexEntry>> CaptureIndex::read(const std::string& path, int64_t captureSize,
                                                                 std::string* why) {
    std::FILE* file = platform::openFile(path.c_str(), platform::FileMode::ReadBinary);
    if (file == nullptr) return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t block[1 << 16];
    for (size_t n = 0; (n = std::fread(block, 1, sizeof block, file)) > 0;) bytes.insert(bytes.end(), block, block + n);
    std::fclose(file);
    return parse(bytes, captureSize, why);
}

std::optional<std::vector<CaptureIndexEntry>> CaptureIndex::parse(std::span<const uint8_t> content, int64_t captureSize,
                                                                  std::string* why) {
    const uint8_t* const bytes = content.data();
    const size_t size = content.size();
    std::vector<CaptureIndexEntry> entries;
    std::string problem;
    if (size < kHeaderSize || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) {
        problem = "it is not a capture index";
    } else if (loadBE32(bytes + 8) != kVersion || loadBE32(bytes + 12) != kEntrySize) {
        problem = "it is of another version";
    }
    int64_t next = 0;
    for (size_t at = kHeaderSize; problem.empty() && at + kEntrySize <= size; at += kEntrySize) {
        const uint8_t* p = bytes + at;
        CaptureIndexEntry e;
        e.timeMicros = static_cast<int64_t>(loadBE64(p));
        e.offset = static_cast<int64_t>(loadBE64(p + 8));
        e.size = loadBE32(p + 16);
        e.fullFrame = (loadBE32(p + 20) & kFullFrame) != 0;
        const std::string entry = "entry " + std::to_string(entries.size());
        const int64_t before = entries.empty() ? 0 : entries.back().timeMicros;
        if (e.offset != next) {
            problem = entry + " is at offset " + std::to_string(e.offset) + " where its record should follow at " +
                      std::to_string(next);
        } else if (e.size < static_cast<int64_t>(capture_format::kRecordHeaderSize)) {
            problem = entry + " is smaller than a record's header";
        } else if (e.timeMicros < before) {
            problem = entry + "'s time goes back";
        } else if (e.timeMicros - before > kMaxStepMicros) {
            problem = entry + "'s time is more than a day after the one before";
        }
        if (!problem.empty()) break;
        if (e.offset + e.size > captureSize) break;
        next = e.offset + e.size;
        entries.push_back(e);
    }
    if (!problem.empty()) {
        if (why != nullptr) *why = problem;
        return std::nullopt;
    }
    return entries;
}

std::string checkAgainstCapture(const std::vector<CaptureIndexEntry>& entries, std::FILE* capture) {
    const int64_t position = platform::filePosition(capture);
    std::string problem;
    uint8_t header[capture_format::kRecordHeaderSize];
    for (size_t i = 0; i < entries.size() && problem.empty(); ++i) {
        const CaptureIndexEntry& e = entries[i];
        if (!platform::readAt(capture, e.offset, header, sizeof header)) {
            problem = "record " + std::to_string(i) + " cannot be read at offset " + std::to_string(e.offset);
        } else if (header[0] != capture_format::kRecordType) {
            problem = "at the offset of entry " + std::to_string(i) + " (" + std::to_string(e.offset) +
                      ") there is no framebuffer update";
        } else if (capture_format::recordSize(header) != e.size) {
            problem = "the record at the offset of entry " + std::to_string(i) + " (" + std::to_string(e.offset) +
                      ") holds " + std::to_string(capture_format::recordSize(header)) + " bytes, the entry says " +
                      std::to_string(e.size);
        }
    }
    if (position >= 0) platform::seekFile(capture, position);
    return problem;
}

std::optional<std::vector<CaptureIndexEntry>> readCaptureIndex(const std::string& indexPath, std::FILE* capture,
                                                               int64_t captureSize, std::string& why) {
    why.clear();
    std::string problem;
    auto entries = CaptureIndex::read(indexPath, captureSize, &problem);
    if (entries) problem = checkAgainstCapture(*entries, capture);
    if (!problem.empty()) {
        why = indexPath + " does not belong to its recording: " + problem;
        return std::nullopt;
    }
    return entries;
}

size_t entryAt(const std::vector<CaptureIndexEntry>& entries, int64_t micros) {
    if (entries.empty()) return 0;
    const int64_t t = entries.front().timeMicros + std::max<int64_t>(micros, 0);
    const auto after = std::upper_bound(entries.begin(), entries.end(), t,
                                        [](int64_t time, const CaptureIndexEntry& e) { return time < e.timeMicros; });
    return after == entries.begin() ? 0 : static_cast<size_t>(after - entries.begin()) - 1;
}

size_t wholeFrameBefore(const std::vector<CaptureIndexEntry>& entries, size_t record) {
    for (size_t r = std::min(record, entries.empty() ? 0 : entries.size() - 1); r > 0; --r) {
        if (entries[r].fullFrame) return r;
    }
    return 0;
}

std::unique_ptr<CaptureWriter> CaptureWriter::open(const std::string& path, std::string& why, std::string& indexProblem) {
    errno = 0;
    std::FILE* file = openUnbuffered(path);
    if (file == nullptr) {
        why = "cannot open " + path + ": " + systemReason(errno);
        return nullptr;
    }
    std::unique_ptr<CaptureWriter> writer(new CaptureWriter(file, path));
    std::string reason;
    writer->index_ = CaptureIndex::create(CaptureIndex::pathFor(path), &reason);
    if (writer->index_ == nullptr) indexProblem = "cannot write " + CaptureIndex::pathFor(path) + ": " + reason;
    writer->pending_.reserve(kSpillSize);
    return writer;
}

std::unique_ptr<CaptureWriter> CaptureWriter::adopt(std::FILE* file, const std::string& name) {
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::unique_ptr<CaptureWriter> writer(new CaptureWriter(file, name));
    writer->pending_.reserve(kSpillSize);
    return writer;
}

CaptureWriter::~CaptureWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

void CaptureWriter::begin() {
    if (index_ != nullptr) index_->begin();
}

void CaptureWriter::beginRecord(uint8_t type) {
    pending_.clear();
    written_ = committed_;
    inRecord_ = !failed();
    if (inRecord_) pending_.push_back(type);
}

void CaptureWriter::write(std::span<const uint8_t> bytes) {
    if (!inRecord_) return;
    while (!bytes.empty()) {
        if (pending_.size() == kSpillSize && !spill()) return;
        const size_t n = std::min(bytes.size(), kSpillSize - pending_.size());
        pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
        bytes = bytes.subspan(n);
    }
}

bool CaptureWriter::spill() {
    errno = 0;
    const size_t n = std::fwrite(pending_.data(), 1, pending_.size(), file_);
    written_ += static_cast<int64_t>(n);
    if (n != pending_.size()) {
        fail("cannot write " + path_ + ": " + systemReason(errno));
        return false;
    }
    pending_.clear();
    return true;
}

bool CaptureWriter::endRecord(bool fullFrame) {
    if (!inRecord_) return !failed();
    if (!spill()) return false;
    inRecord_ = false;
    errno = 0;
    if (std::fflush(file_) != 0) {
        fail("cannot write " + path_ + ": " + systemReason(errno));
        return false;
    }
    if (index_ != nullptr) {
        std::string why;
        if (!index_->append(committed_, written_ - committed_, fullFrame, &why)) {
            fail("cannot write " + CaptureIndex::pathFor(path_) + ": " + why);
            return false;
        }
    }
    committed_ = written_;
    return true;
}

void CaptureWriter::dropRecord() {
    if (!inRecord_) return;
    inRecord_ = false;
    pending_.clear();
    // Bytes already spilled of a record cut short go again.
    if (written_ > committed_) platform::truncateFile(file_, committed_);
    if (written_ > committed_) platform::seekFile(file_, committed_);
    written_ = committed_;
}

void CaptureWriter::fail(std::string line) {
    if (failed()) return;
    failure_ = std::move(line);
    inRecord_ = false;
    pending_.clear();
    // The file ends with the last whole record, which the index also ends with.
    platform::truncateFile(file_, committed_);
    written_ = committed_;
}

bool CaptureWriter::close() {
    std::FILE* file = file_;
    file_ = nullptr;
    errno = 0;
    if (file != nullptr && std::fclose(file) != 0 && !failed())
        failure_ = "cannot close " + path_ + ": " + systemReason(errno);
    std::string why;
    if (index_ != nullptr && !index_->close(&why) && !failed()) {
        failure_ = "cannot close " + CaptureIndex::pathFor(path_) + ": " + why;
    }
    index_.reset();
    return !failed();
}

}  // namespace remotevideo
