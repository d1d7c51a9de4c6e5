// The replay tool's work: the recording opened and checked, its index read and checked
// against it, the records wanted found (from the whole frame before the first of them), read
// through the library's own dispatch, and written as a listing, pictures, a raw frame or a video.
#include "replay_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "picture.h"
#include "platform/file.h"
#include "protocol/protocol.h"
#include "record_reader.h"
#include "screen/screen.h"
#include "transport/capture_file.h"
#include "transport/socket_channel.h"
#include "video/encodings.h"
#include "video_export.h"

namespace remotevideo::replay {

namespace {

constexpr size_t kFrameCapacity = size_t{4096} * 4096 * 4;

// The directory an output file goes to can take it; else one line that says why not.
bool writableDirectory(const std::string& file) {
    std::string dir = std::filesystem::path(file).parent_path().string();
    if (dir.empty()) dir = ".";
    if (::access(dir.c_str(), W_OK | X_OK) == 0) return true;
    std::fprintf(stderr, "remotevideo-replay: cannot write to %s: %s\n", dir.c_str(), std::strerror(errno));
    return false;
}

// Frames done, share of the work (of the file, or of --frames) and time left on one line
// of a terminal, rewritten in place at most five times a second, and cleared at the end.
class Progress {
public:
    // `fileSize` is more than 0.
    Progress(bool shown, long fileSize, long limit) : shown_(shown), fileSize_(fileSize), limit_(limit) {}
    ~Progress() { clear(); }
    // Off the terminal before another line goes there.
    void clear() {
        if (width_ > 0) std::fprintf(stderr, "\r%*s\r", width_, "");
        width_ = 0;
    }
    void update(long frames, long bytes) {
        if (!shown_) return;
        const auto now = std::chrono::steady_clock::now();
        if (shownAt_ != std::chrono::steady_clock::time_point{} && now - shownAt_ < std::chrono::milliseconds(200)) {
            return;
        }
        shownAt_ = now;
        const double done = limit_ > 0 ? static_cast<double>(frames) / static_cast<double>(limit_)
                                       : static_cast<double>(bytes) / static_cast<double>(fileSize_);
        char line[128];
        int n = std::snprintf(line, sizeof line, "remotevideo-replay: %ld frames done, %d%%", frames,
                              static_cast<int>(100.0 * std::min(done, 1.0)));
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        if (elapsed >= 1.0 && done > 0.0) {
            const long left = std::lround(elapsed * (1.0 - std::min(done, 1.0)) / done);
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), ", %ld:%02ld left", left / 60, left % 60);
        }
        // Spaces over what a longer line before left.
        std::fprintf(stderr, "\r%-*s", std::max(width_, n), line);
        std::fflush(stderr);
        width_ = std::max(width_, n);
    }

private:
    bool shown_;
    long fileSize_;
    long limit_;
    int width_ = 0;  // of the longest line shown, 0 while none is
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point shownAt_;
};

using remotevideo::loadBE16;
using remotevideo::loadBE32;

// The picture on the screen in the frame buffer: width x height pixels at the codec's
// stride; none (width 0) before a record has decoded or when the buffer does not hold it.
struct Shown {
    const uint8_t* pixels = nullptr;
    int32_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
};

Shown shownPicture(RFBScreen& screen, const std::vector<uint8_t>& frame) {
    ScreenInfo info;
    screen.getScreenInfo(info);
    const int32_t stride = screen.decoder() != nullptr ? screen.decoder()->rowStride() : 0;
    if (stride <= 0 || info.width <= 0 || info.height <= 0 || info.width * 4 > stride ||
        static_cast<size_t>(stride) * static_cast<size_t>(info.height) > frame.size()) {
        return {};
    }
    return {frame.data(), stride, info.width, info.height};
}

bool savePicture(const std::string& path, const Shown& shown) {
    sim::Picture picture(shown.width, shown.height);
    for (int32_t y = 0; y < shown.height; ++y) {
        std::memcpy(picture.at(0, y), shown.pixels + static_cast<size_t>(y) * static_cast<size_t>(shown.stride),
                    static_cast<size_t>(shown.width) * 4);
    }
    return sim::savePng(path, picture);
}

// Says why a recording of `size` bytes holds no record, if it does not.
bool holdsARecord(const char* name, long size) {
    if (size == 0) {
        std::fprintf(stderr, "remotevideo-replay: %s is empty: no record to read\n", name);
        return false;
    }
    if (size < static_cast<long>(capture_format::kRecordHeaderSize)) {
        std::fprintf(stderr, "remotevideo-replay: %s holds %ld bytes, fewer than one record (%zu at least)\n", name, size,
                     capture_format::kRecordHeaderSize);
        return false;
    }
    return true;
}

// The whole of `in` in a temporary file (removed when closed), read from its start; null,
// with the line said, when it cannot be made.
std::FILE* copyToTemporaryFile(std::FILE* in, const char* name, long& size) {
    std::FILE* copy = std::tmpfile();
    if (copy == nullptr) {
        std::fprintf(stderr, "remotevideo-replay: cannot keep a copy of %s: %s\n", name, std::strerror(errno));
        return nullptr;
    }
    std::vector<char> buffer(size_t{1} << 16);
    size = 0;
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
        if (std::fwrite(buffer.data(), 1, n, copy) != n) {
            std::fprintf(stderr, "remotevideo-replay: cannot keep a copy of %s: %s\n", name, std::strerror(errno));
            std::fclose(copy);
            return nullptr;
        }
        size += static_cast<long>(n);
    }
    if (std::ferror(in) != 0) {
        std::fprintf(stderr, "remotevideo-replay: cannot read %s: %s\n", name, std::strerror(errno));
        std::fclose(copy);
        return nullptr;
    }
    if (std::fflush(copy) != 0 || std::fseek(copy, 0, SEEK_SET) != 0) {
        std::fprintf(stderr, "remotevideo-replay: cannot keep a copy of %s: %s\n", name, std::strerror(errno));
        std::fclose(copy);
        return nullptr;
    }
    return copy;
}

// The records' times, from the index when there is one, else at --fps.
class Timeline {
public:
    Timeline(std::optional<std::vector<CaptureIndexEntry>> entries, long fps) : entries_(std::move(entries)), fps_(fps) {
        if (entries_ && entries_->empty()) entries_.reset();
    }
    bool indexed() const { return entries_.has_value(); }
    const std::vector<CaptureIndexEntry>& entries() const { return *entries_; }
    long last() const { return static_cast<long>(entries_->size()) - 1; }
    // Seconds from the first record; past the index (or without one) at --fps.
    double timeOf(long record) const {
        if (!entries_) return static_cast<double>(record) / static_cast<double>(fps_);
        const long known = last();
        const auto& e = *entries_;
        const double t =
            static_cast<double>(e[static_cast<size_t>(std::min(record, known))].timeMicros - e.front().timeMicros) / 1e6;
        return record <= known ? t : t + static_cast<double>(record - known) / static_cast<double>(fps_);
    }
    // The last indexed record on the screen at `t`: the last that came at or before it.
    long recordAt(double t) const { return static_cast<long>(entryAt(*entries_, std::llround(t * 1e6))); }
    bool wholeFrame(long record) const {
        return entries_ && record >= 0 && record <= last() && (*entries_)[static_cast<size_t>(record)].fullFrame;
    }

private:
    std::optional<std::vector<CaptureIndexEntry>> entries_;
    long fps_;
};

// The recording open for reading from its start, or null with the line said. What comes
// through a pipe is read into a temporary file first: the reader goes back to the start of
// each record after a look at its header.
std::FILE* openRecording(const Options& o, long& fileSize, bool& copied) {
    const bool standardInput = o.recording == "-";
    const char* name = standardInput ? "standard input" : o.recording.c_str();
    struct stat file {};
    if (!standardInput) {
        if (::stat(name, &file) != 0) {
            std::fprintf(stderr, "remotevideo-replay: cannot open %s: %s\n", name, std::strerror(errno));
            return nullptr;
        }
        if (S_ISDIR(file.st_mode)) {
            std::fprintf(stderr, "remotevideo-replay: %s is a directory, not a recording\n", name);
            return nullptr;
        }
        if (!S_ISREG(file.st_mode) && !S_ISFIFO(file.st_mode)) {
            std::fprintf(stderr, "remotevideo-replay: %s is not a regular file\n", name);
            return nullptr;
        }
    }
    copied = standardInput || !S_ISREG(file.st_mode);
    fileSize = static_cast<long>(file.st_size);
    if (!copied && !holdsARecord(name, fileSize)) return nullptr;
    if ((!o.png.empty() && !writableDirectory(framePath(o.png, o.from))) || (!o.raw.empty() && !writableDirectory(o.raw)) ||
        (!o.video.empty() && !writableDirectory(o.video))) {
        return nullptr;
    }
    std::FILE* recording = standardInput ? stdin : platform::openFile(name, platform::FileMode::ReadBinary);
    if (recording == nullptr) {
        std::fprintf(stderr, "remotevideo-replay: cannot open %s: %s\n", name, std::strerror(errno));
        return nullptr;
    }
    if (!copied) return recording;
    std::FILE* copy = copyToTemporaryFile(recording, name, fileSize);
    if (!standardInput) std::fclose(recording);
    if (copy != nullptr && !holdsARecord(name, fileSize)) {
        std::fclose(copy);
        return nullptr;
    }
    return copy;
}

// Turns --at, --from and --to into record numbers; false with the line said when they take in none.
bool resolveRange(Options& o, const Timeline& times) {
    if (o.at) {
        o.from = o.to = times.recordAt(*o.at);
        o.limit = o.limit < 0 ? o.from + 1 : std::min(o.limit, o.from + 1);
    }
    if (o.fromTime) {
        if (*o.fromTime > times.timeOf(times.last())) {
            std::fprintf(stderr, "remotevideo-replay: --from %s is after the last record (at %s)\n",
                         timeText(*o.fromTime).c_str(), timeText(times.timeOf(times.last())).c_str());
            return false;
        }
        o.from = times.recordAt(*o.fromTime);
        if (times.timeOf(o.from) < *o.fromTime) ++o.from;  // the first that came at or after it
    }
    if (o.toTime) o.to = times.recordAt(*o.toTime);
    if (o.to >= 0 && o.from > o.to) {
        auto bound = [](const std::optional<double>& time, long record) {
            return time ? timeText(*time) : "record " + std::to_string(record);
        };
        std::fprintf(stderr, "remotevideo-replay: no record from %s to %s\n", bound(o.fromTime, o.from).c_str(),
                     bound(o.toTime, o.to).c_str());
        return false;
    }
    return true;
}

// The record to start decoding from: the last whole frame at or before the first one wanted,
// which decodes alone; the start without one. The recording stands there when it returns.
long startRecord(const Options& o, const Timeline& times, std::FILE* recording) {
    if (!times.indexed() || o.list || o.from <= 0) return 0;
    const long start = static_cast<long>(wholeFrameBefore(times.entries(), static_cast<size_t>(o.from)));
    if (start <= 0 || (o.limit >= 0 && start >= o.limit)) return 0;
    if (!platform::seekFile(recording, times.entries()[static_cast<size_t>(start)].offset)) return 0;
    return start;
}

// The export: each picture that differs from the one before, held until the next one.
class Export {
    static constexpr const char* kLostPicture = "a picture was lost: the screen after it is not in the frame buffer";

public:
    explicit Export(const Options& o) : o_(o) {}
    bool wanted() const { return !o_.video.empty(); }
    // A record in the range was read; its picture goes to the video when it changed the screen.
    // `rows` are the rows it changed; the next record comes at `nextMillis` (negative: none or not known).
    bool record(const Shown& shown, VideoExport::Rows rows, int64_t millis, int64_t nextMillis) {
        lastMillis_ = millis;
        // A picture that waits for this one's conversion is lost without it: said, not encoded
        // as the older picture its frame still holds.
        if (shown.width == 0 && video_.deferred()) return error_ = kLostPicture, false;
        // Nothing to show, or nothing new (unless a picture waits for this one's conversion).
        if (shown.width == 0 || (open_ && rows.top >= rows.bottom && !video_.deferred())) return true;
        if (!open_) {
            tried_ = true;  // the file may be there from now on
            if (!video_.open(o_.video, shown.width, shown.height, static_cast<int>(o_.quality), static_cast<int>(o_.fps),
                             error_)) {
                return false;
            }
            open_ = true;
        }
        return video_.show(shown.pixels, shown.stride, shown.width, shown.height, rows, millis, nextMillis, error_);
    }
    const std::string& error() const { return error_; }
    // Writes the video's end, and says so; on a failure the file is removed. The last picture
    // is held for one frame's time at --fps after the last record.
    // `shown` is the screen as the reading ended, for a picture that waits for the next
    // record's conversion when none came.
    int finish(const Shown& shown) {
        const int64_t hold = std::max<int64_t>(1, std::llround(1000.0 / static_cast<double>(o_.fps)));
        if (error_.empty() && !open_) error_ = "no picture to write";
        if (error_.empty() && video_.deferred()) {
            if (shown.width == 0) {
                error_ = kLostPicture;
            } else {
                video_.show(shown.pixels, shown.stride, shown.width, shown.height, {}, lastMillis_, -1, error_);
            }
        }
        if (error_.empty()) video_.finish(lastMillis_ + hold, error_);
        if (!error_.empty()) {
            std::fprintf(stderr, "remotevideo-replay: %s: %s\n", o_.video.c_str(), error_.c_str());
            if (tried_) std::remove(o_.video.c_str());
            return 1;
        }
        std::printf("remotevideo-replay: %s written: %ld frames, %s, %s\n", o_.video.c_str(), video_.frames(),
                    timeText(static_cast<double>(lastMillis_ + hold) / 1000).c_str(), video_.encoderName());
        return 0;
    }

private:
    const Options& o_;
    VideoExport video_;
    bool open_ = false;
    bool tried_ = false;
    int64_t lastMillis_ = 0;
    std::string error_;
};

// The rows of the screen a record changed: those of its decoded blocks (listed by column and
// row, with their size). Encoding 88 names no blocks: each of its decoded frames changes the
// whole screen.
VideoExport::Rows changedRows(const Record& r, const ScreenInfo& info) {
    VideoExport::Rows rows;
    if (r.result != 0) return rows;
    if (info.encoding == remotevideo::encoding::kAstJpeg) return {0, info.height};
    rows.top = info.height;
    for (const UpdateRect& area : info.updates) {
        if (UpdateList::isWholeFrame(area)) return {0, info.height};
        if (area.w <= 0 || area.h <= 0 || area.y < 0) continue;
        // A block's column and row, and its size in pixels.
        rows.top = std::min(rows.top, area.y * area.h);
        rows.bottom = std::max(rows.bottom, (area.y + 1) * area.h);
        rows.pixels = std::max<int64_t>(rows.pixels, 0) + int64_t{area.w} * area.h;
    }
    if (rows.top >= rows.bottom) rows = {};
    return rows;
}

int writeRaw(const std::string& path, RFBScreen& screen, const std::vector<uint8_t>& frame) {
    ScreenInfo info;
    screen.getScreenInfo(info);
    const int32_t stride = screen.decoder() != nullptr ? screen.decoder()->rowStride() : 0;
    const size_t bytes =
        static_cast<size_t>(stride > 0 ? stride : 0) * static_cast<size_t>(info.height > 0 ? info.height : 0);
    if (bytes == 0 || bytes > frame.size()) {
        std::fprintf(stderr, "remotevideo-replay: no frame buffer to write\n");
        return 1;
    }
    std::FILE* out = std::fopen(path.c_str(), "wb");
    const bool ok = out != nullptr && std::fwrite(frame.data(), 1, bytes, out) == bytes;
    if ((out != nullptr && std::fclose(out) != 0) || !ok) {
        std::fprintf(stderr, "remotevideo-replay: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

void listRecord(const Record& r, const Timeline& times) {
    const uint8_t* header = r.header;
    // Records past the index (the last second of a capture that crashed) have no time.
    const bool indexed = times.indexed() && r.index <= times.last();
    if (indexed) {
        std::printf("%ld at %s ", r.index, timeText(times.timeOf(r.index)).c_str());
    } else {
        std::printf("%ld ", r.index);
    }
    std::printf("offset %ld size %ld encoding %" PRId32 " rect %ux%u+%u+%u cursor %" PRIu32 " %s%s\n", r.offset, r.size,
                static_cast<int32_t>(loadBE32(header + 12)), loadBE16(header + 8), loadBE16(header + 10),
                loadBE16(header + 4), loadBE16(header + 6), loadBE32(header + 16), r.result == 0 ? "decoded" : "not decoded",
                times.wholeFrame(r.index) ? " full frame" : "");
}

}  // namespace

int run(Options o) {
    long fileSize = 0;
    bool copied = false;
    std::FILE* recording = openRecording(o, fileSize, copied);
    if (recording == nullptr) return 1;
    const char* name = o.recording == "-" ? "standard input" : o.recording.c_str();
    struct Closer {
        std::FILE* file;
        ~Closer() { std::fclose(file); }
    } closer{recording};

    // The index beside the file gives the records their times; a recording that came through
    // a pipe has none, and one that does not belong to the recording is dropped with a line.
    std::optional<std::vector<CaptureIndexEntry>> entries;
    const std::string indexPath = CaptureIndex::pathFor(o.recording);
    if (!copied) {
        std::string why;
        entries = readCaptureIndex(indexPath, recording, fileSize, why);
        if (!why.empty()) std::fprintf(stderr, "remotevideo-replay: %s; the recording is read without it\n", why.c_str());
    }
    const Timeline times(std::move(entries), o.fps);
    if (!times.indexed() && (o.at || o.fromTime || o.toTime)) {
        std::fprintf(stderr, "remotevideo-replay: %s has no index (%s is missing or damaged): times need it\n", name,
                     indexPath.c_str());
        return 1;
    }
    if (!resolveRange(o, times)) return 1;
    const long start = startRecord(o, times, recording);
    if (o.at) {
        std::printf("remotevideo-replay: %s is record %ld (at %s), decoded from %s %ld\n", timeText(*o.at).c_str(), o.from,
                    timeText(times.timeOf(o.from)).c_str(), start > 0 ? "the full frame of record" : "the start, record",
                    start);
    }

    std::vector<uint8_t> frame(kFrameCapacity);
    PlaybackReader reader(recording, frame);
    RFBScreen& screen = reader.screen;

    const bool manyPictures = !o.png.empty() && o.numbered && !o.last;
    Export video(o);
    long written = 0;
    long lastRead = -1;  // the last record read in the range: the single picture's
    int status = 0;
    ReadResult read;
    {
        // A listing on the terminal shows the progress itself.
        const bool listed = o.list && ::isatty(STDOUT_FILENO) == 1;
        Progress progress(!o.quiet && !listed && ::isatty(STDERR_FILENO) == 1, fileSize, o.limit);
        auto onRecord = [&](const Record& r) {
            if (o.list) listRecord(r, times);
            const long n = r.index;
            const bool inRange = n >= o.from && (o.to < 0 || n <= o.to);
            if (inRange) lastRead = n;
            if (video.wanted() && inRange) {
                ScreenInfo info;
                screen.getScreenInfo(info);
                const int64_t millis = std::llround((times.timeOf(n) - times.timeOf(o.from)) * 1000);
                // The next record's time, when it is known and in the range.
                const bool next = times.indexed() && n < times.last() && (o.to < 0 || n < o.to);
                const int64_t nextMillis = next ? std::llround((times.timeOf(n + 1) - times.timeOf(o.from)) * 1000) : -1;
                if (!video.record(shownPicture(screen, frame), changedRows(r, info), millis, nextMillis)) {
                    progress.clear();
                    status = 1;
                    return false;
                }
            }
            if (manyPictures && inRange && (n - o.from) % o.every == 0) {
                const std::string path = framePath(o.png, n);
                const Shown shown = shownPicture(screen, frame);
                if (shown.width == 0) {
                    progress.clear();
                    std::fprintf(stderr, "remotevideo-replay: frame %ld has no picture to write\n", n);
                    status = 1;
                } else if (!savePicture(path, shown)) {
                    // The next frames would fail alike: the first failure ends the run.
                    progress.clear();
                    std::fprintf(stderr, "remotevideo-replay: cannot write %s\n", path.c_str());
                    status = 1;
                    return false;
                } else {
                    ++written;
                }
            }
            progress.update(n + 1, r.offset + r.size);
            // Past the last frame wanted only a listing needs the rest.
            return o.list || o.to < 0 || n < o.to;
        };
        read = readRecords(recording, reader.protocol, o.limit < 0 ? -1 : o.limit - start, onRecord, start);
    }
    if (read.damaged) {
        std::fflush(stdout);  // the listing up to the damaged record comes first
        std::fprintf(stderr, "remotevideo-replay: %s\n", read.problem.c_str());
        status = 1;
    }

    ScreenInfo info;
    screen.getScreenInfo(info);
    std::printf("remotevideo-replay: %ld records read, screen %" PRId32 "x%" PRId32 "\n", read.records, info.width,
                info.height);
    // What came before a damaged record is still written. The single picture is the last
    // one of the range; a pattern takes its number.
    if (!o.png.empty() && !manyPictures) {
        const std::string path = o.numbered ? framePath(o.png, std::max(lastRead, 0L)) : o.png;
        const Shown shown = shownPicture(screen, frame);
        if (shown.width == 0 || lastRead < 0) {
            std::fprintf(stderr, "remotevideo-replay: no picture to write\n");
            status = 1;
        } else if (!savePicture(path, shown)) {
            std::fprintf(stderr, "remotevideo-replay: cannot write %s\n", path.c_str());
            status = 1;
        } else {
            ++written;
        }
    }
    if (!o.raw.empty() && writeRaw(o.raw, screen, frame) != 0) status = 1;
    if (!o.png.empty()) std::printf("remotevideo-replay: %ld pictures written\n", written);
    if (video.wanted() && video.finish(shownPicture(screen, frame)) != 0) status = 1;
    return status;
}

}  // namespace remotevideo::replay
