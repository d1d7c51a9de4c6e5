// remotevideo-replay: reads a recorded video stream (a file of framebuffer updates, as the
// viewer records them) through the library's own dispatch, screen and decoders, lists its
// records and writes its frames as pictures or as an ordinary video. With the index that
// the library writes beside a capture, records have times: a moment is decoded from the
// full frame before it, and the video keeps the recorded timing.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "picture.h"
#include "record_reader.h"
#include "base/byte_order.h"
#include "protocol/protocol.h"
#include "screen/screen.h"
#include "transport/capture_index.h"
#include "transport/socket_channel.h"
#include "video_export.h"

using namespace remotevideo;

namespace {

const char kUsageLine[] = "remotevideo-replay RECORDING [options]";
const char kUsage[] =
    "usage: remotevideo-replay RECORDING [options]\n"
    "  RECORDING         the recorded file; - for standard input, which may be a pipe\n"
    "  --list            one line a record: index, time (with the index file), offset, size, encoding,\n"
    "                    rectangle, cursor mode, decoded, full frame\n"
    "  --png PATTERN     write frames as PNG files; a pattern with %d (or %05d and the like) takes the\n"
    "                    frame's index, without one only the last frame is written\n"
    "  --every N         with --png: every Nth frame (default 1)\n"
    "  --from A --to B   with --png or --video: only frames A to B, each a record number (from 0) or,\n"
    "                    with the index file, a time such as 1:30.5, 90.5s or 0:05\n"
    "  --at TIME         with --png: the picture on the screen at TIME, decoded from the full frame\n"
    "                    before it (needs the index file)\n"
    "  --last            with --png: only the last frame\n"
    "  --video FILE      an ordinary video: H.264 in .mp4 or .mov, VP9 in .webm or .mkv, each frame held\n"
    "                    for as long as it was on the screen\n"
    "  --fps N           without the index file, the video's frames per second (default 30); also how\n"
    "                    long the last frame is held\n"
    "  --quality N       the video's constant-quality setting, lower is better (default: H.264 20, VP9 30)\n"
    "  --raw FILE        the last frame buffer as the codec wrote it (row stride x height bytes)\n"
    "  --frames N        read only the first N records\n"
    "  --quiet           no progress line (shown only on a terminal)\n"
    "  --help            this text\n"
    "  --version         the program's version\n"
    "The index file is the recording's name with .idx added, which the library writes beside it.\n";

constexpr size_t kFrameCapacity = size_t{4096} * 4096 * 4;

struct Options {
    std::string recording;
    bool list = false;
    std::string png;
    long every = 1;
    long from = 0;
    long to = -1;
    // Times in seconds, turned into record numbers once the index is read.
    std::optional<double> fromTime;
    std::optional<double> toTime;
    std::optional<double> at;
    bool last = false;
    std::string raw;
    std::string video;
    long fps = 30;
    long quality = -1;
    long limit = -1;
    bool quiet = false;
};

// A time as [[H:]M:]S[.fraction] or S[.fraction]s, in seconds; nullopt when it is none.
std::optional<double> parseTime(std::string text) {
    if (!text.empty() && text.back() == 's') text.pop_back();
    if (text.empty()) return std::nullopt;
    double seconds = 0;
    size_t start = 0;
    for (int field = 0;; ++field) {
        const size_t colon = text.find(':', start);
        const std::string part = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        const bool lastField = colon == std::string::npos;
        // Every field is digits; only the seconds take a fraction.
        size_t digits = 0;
        while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9') ++digits;
        if (digits == 0 || field > 2) return std::nullopt;
        if (digits < part.size()) {
            if (!lastField || part[digits] != '.' || part.size() == digits + 1 ||
                part.find_first_not_of("0123456789", digits + 1) != std::string::npos) {
                return std::nullopt;
            }
        }
        const double value = std::strtod(part.c_str(), nullptr);
        if (field > 0 && value >= 60) return std::nullopt;  // the minutes and seconds after a colon
        seconds = seconds * 60 + value;
        if (lastField) return seconds;
        start = colon + 1;
    }
}

// A time as the listing shows it: M:SS.mmm, or H:MM:SS.mmm from an hour on.
std::string timeText(double seconds) {
    const long long millis = std::llround(seconds * 1000);
    const long long s = millis / 1000;
    char text[48];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", s / 3600, s / 60 % 60, s % 60, millis % 1000);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", s / 60, s % 60, millis % 1000);
    }
    return text;
}

// A time for an option, or false with the mistake told.
bool timeOption(const tools::CommandLine& cl, const std::string& option, const std::string& text, double& out) {
    const std::optional<double> t = parseTime(text);
    if (!t) {
        cl.mistake(option + ": not a time: " + text + " (a time is like 1:30.5, 90.5s or 0:05)");
        return false;
    }
    out = *t;
    return true;
}

// A record number, or a time when it has a colon, a point or an s.
bool recordOrTime(const tools::CommandLine& cl, const std::string& option, const std::string& text, long& record,
                  std::optional<double>& time) {
    if (text.find_first_of(":.s") == std::string::npos) return cl.number(option, text, 0, LONG_MAX, record);
    double t = 0;
    if (!timeOption(cl, option, text, t)) return false;
    time = t;
    return true;
}

// The pattern takes one decimal conversion of the frame index, or none.
bool validPattern(const std::string& p, bool& numbered) {
    const size_t at = p.find('%');
    numbered = at != std::string::npos;
    if (!numbered) return true;
    size_t i = at + 1;
    while (i < p.size() && p[i] >= '0' && p[i] <= '9') ++i;
    return i < p.size() && p[i] == 'd' && p.find('%', i) == std::string::npos;
}

// The pattern's one conversion, if any (validPattern), becomes %...ld: the index is a long.
std::string framePath(const std::string& pattern, long index) {
    const size_t at = pattern.find('%');
    if (at == std::string::npos) return pattern;
    std::string format = pattern;
    format.insert(format.find('d', at), 1, 'l');
    char path[4096];
    std::snprintf(path, sizeof path, format.c_str(), index);
    return path;
}

// Reads the arguments into `o`. Returns -1 to go on, else the exit status.
int parse(int argc, char** argv, Options& o, bool& numbered) {
    const tools::CommandLine cl("remotevideo-replay", kUsageLine);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The option's value, or false with the mistake told.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return cl.mistake(a + " needs a value"), false;
            out = argv[++i];
            return true;
        };
        std::string v;
        auto number = [&](long min, long& out) { return value(v) && cl.number(a, v, min, LONG_MAX, out); };
        bool ok = true;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("remotevideo-replay %s\n", RV_VERSION);
            return 0;
        } else if (a == "--list") {
            o.list = true;
        } else if (a == "--png") {
            ok = value(o.png);
        } else if (a == "--raw") {
            ok = value(o.raw);
        } else if (a == "--every") {
            ok = number(1, o.every);
        } else if (a == "--from") {
            ok = value(v) && recordOrTime(cl, a, v, o.from, o.fromTime);
        } else if (a == "--to") {
            ok = value(v) && recordOrTime(cl, a, v, o.to, o.toTime);
        } else if (a == "--at") {
            double t = 0;
            ok = value(v) && timeOption(cl, a, v, t);
            o.at = t;
        } else if (a == "--video") {
            ok = value(o.video);
        } else if (a == "--fps") {
            ok = value(v) && cl.number(a, v, 1, 1000, o.fps);
        } else if (a == "--quality") {
            ok = value(v) && cl.number(a, v, 0, 63, o.quality);
        } else if (a == "--frames") {
            ok = number(0, o.limit);
        } else if (a == "--last") {
            o.last = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return cl.mistake("unknown option " + a);
        } else if (!o.recording.empty()) {
            return cl.mistake("one recording at a time: " + o.recording + " and " + a);
        } else {
            o.recording = a;
        }
        if (!ok) return 2;
    }
    if (o.recording.empty()) return cl.mistake("no recording named");
    if (!validPattern(o.png, numbered)) return cl.mistake("--png takes one %d conversion at most: " + o.png);
    if (o.to >= 0 && o.from > o.to && !o.fromTime && !o.toTime) {
        return cl.mistake("--from " + std::to_string(o.from) + " is after --to " + std::to_string(o.to));
    }
    if (o.fromTime && o.toTime && *o.fromTime > *o.toTime) {
        return cl.mistake("--from " + timeText(*o.fromTime) + " is after --to " + timeText(*o.toTime));
    }
    if (o.at && o.png.empty()) return cl.mistake("--at needs --png FILE, the picture to write");
    if (o.at && (o.fromTime || o.toTime || o.from != 0 || o.to >= 0)) return cl.mistake("--at goes with neither --from nor --to");
    if (o.at && !o.video.empty()) return cl.mistake("--at writes a picture, not a video");
    if (!o.video.empty() && !replay::VideoExport::knownFormat(o.video)) {
        return cl.mistake("--video: no video format of this name: " + o.video + " (" +
                          replay::VideoExport::knownFormats() + ")");
    }
    if (o.last) numbered = false;
    return -1;
}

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

// The frame buffer as the picture the screen shows: width x height, at the codec's stride.
sim::Picture screenPicture(RFBScreen& screen, const std::vector<uint8_t>& frame) {
    ScreenInfo info;
    screen.getScreenInfo(info);
    const int32_t stride = screen.decoder() != nullptr ? screen.decoder()->rowStride() : 0;
    if (stride <= 0 || info.width <= 0 || info.height <= 0 || info.width * 4 > stride ||
        static_cast<size_t>(stride) * static_cast<size_t>(info.height) > frame.size()) {
        return {};
    }
    sim::Picture picture(info.width, info.height);
    for (int32_t y = 0; y < info.height; ++y) {
        std::memcpy(picture.at(0, y), &frame[static_cast<size_t>(y) * stride], static_cast<size_t>(info.width) * 4);
    }
    return picture;
}

// Says why a recording of `size` bytes holds no record, if it does not.
bool holdsARecord(const char* name, long size) {
    if (size == 0) {
        std::fprintf(stderr, "remotevideo-replay: %s is empty: no record to read\n", name);
        return false;
    }
    if (size < static_cast<long>(replay::Record::kHeaderSize)) {
        std::fprintf(stderr, "remotevideo-replay: %s holds %ld bytes, fewer than one record (%zu at least)\n", name,
                     size, replay::Record::kHeaderSize);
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

}  // namespace

int main(int argc, char** argv) {
    Options o;
    bool numbered = false;
    if (const int status = parse(argc, argv, o, numbered); status >= 0) return status;

    // Mistakes that would leave nothing to show, each said in one line before any work.
    const bool standardInput = o.recording == "-";
    const char* name = standardInput ? "standard input" : o.recording.c_str();
    struct stat file {};
    if (!standardInput) {
        if (::stat(name, &file) != 0) {
            std::fprintf(stderr, "remotevideo-replay: cannot open %s: %s\n", name, std::strerror(errno));
            return 1;
        }
        if (S_ISDIR(file.st_mode)) {
            std::fprintf(stderr, "remotevideo-replay: %s is a directory, not a recording\n", name);
            return 1;
        }
        if (!S_ISREG(file.st_mode) && !S_ISFIFO(file.st_mode)) {
            std::fprintf(stderr, "remotevideo-replay: %s is not a regular file\n", name);
            return 1;
        }
    }
    // The reader goes back to the start of each record after a look at its header: what
    // comes through a pipe is read into a temporary file first.
    const bool copied = standardInput || !S_ISREG(file.st_mode);
    long fileSize = static_cast<long>(file.st_size);
    if (!copied && !holdsARecord(name, fileSize)) return 1;
    if ((!o.png.empty() && !writableDirectory(framePath(o.png, o.from))) || (!o.raw.empty() && !writableDirectory(o.raw)) ||
        (!o.video.empty() && !writableDirectory(o.video))) {
        return 1;
    }
    std::FILE* recording = standardInput ? stdin : std::fopen(name, "rb");
    if (recording == nullptr) {
        std::fprintf(stderr, "remotevideo-replay: cannot open %s: %s\n", name, std::strerror(errno));
        return 1;
    }
    if (copied) {
        std::FILE* copy = copyToTemporaryFile(recording, name, fileSize);
        if (!standardInput) std::fclose(recording);
        if (copy == nullptr) return 1;
        recording = copy;
        if (!holdsARecord(name, fileSize)) {
            std::fclose(recording);
            return 1;
        }
    }

    // The index beside the file gives the records their times; a recording that came through
    // a pipe has none, and a missing or damaged one is as none.
    std::optional<std::vector<CaptureIndexEntry>> timesIndex;
    if (!copied) timesIndex = CaptureIndex::read(CaptureIndex::pathFor(o.recording), fileSize);
    if (timesIndex && timesIndex->empty()) timesIndex.reset();
    if (!timesIndex && (o.at || o.fromTime || o.toTime)) {
        std::fprintf(stderr, "remotevideo-replay: %s has no index (%s is missing or damaged): times need it\n", name,
                     CaptureIndex::pathFor(o.recording).c_str());
        std::fclose(recording);
        return 1;
    }
    // Seconds from the first record; past the index (or without one) at --fps.
    auto timeOf = [&](long record) {
        if (!timesIndex) return static_cast<double>(record) / static_cast<double>(o.fps);
        const long known = static_cast<long>(timesIndex->size()) - 1;
        const double t = static_cast<double>((*timesIndex)[static_cast<size_t>(std::min(record, known))].timeMicros -
                                             timesIndex->front().timeMicros) / 1e6;
        return record <= known ? t : t + static_cast<double>(record - known) / static_cast<double>(o.fps);
    };
    // The last indexed record on the screen at `t`: the last that came at or before it.
    auto recordAt = [&](double t) {
        long r = 0;
        while (r + 1 < static_cast<long>(timesIndex->size()) && timeOf(r + 1) <= t) ++r;
        return r;
    };
    if (o.at) {
        o.from = o.to = recordAt(*o.at);
        o.limit = o.limit < 0 ? o.from + 1 : std::min(o.limit, o.from + 1);
    }
    if (o.fromTime) {
        if (*o.fromTime > timeOf(static_cast<long>(timesIndex->size()) - 1)) {
            std::fprintf(stderr, "remotevideo-replay: --from %s is after the last record (at %s)\n",
                         timeText(*o.fromTime).c_str(), timeText(timeOf(static_cast<long>(timesIndex->size()) - 1)).c_str());
            std::fclose(recording);
            return 1;
        }
        o.from = recordAt(*o.fromTime);
        if (timeOf(o.from) < *o.fromTime) ++o.from;  // the first that came at or after it
    }
    if (o.toTime) o.to = recordAt(*o.toTime);
    if (o.to >= 0 && o.from > o.to) {
        auto bound = [](const std::optional<double>& time, long record) {
            return time ? timeText(*time) : "record " + std::to_string(record);
        };
        std::fprintf(stderr, "remotevideo-replay: no record from %s to %s\n", bound(o.fromTime, o.from).c_str(),
                     bound(o.toTime, o.to).c_str());
        std::fclose(recording);
        return 1;
    }
    // What comes before the first frame wanted needs no decoding from the start: the last
    // full frame before it decodes alone. A listing shows every record.
    long start = 0;
    if (timesIndex && !o.list && o.from > 0) {
        for (long r = std::min(o.from, static_cast<long>(timesIndex->size()) - 1); r > 0; --r) {
            if ((*timesIndex)[static_cast<size_t>(r)].fullFrame) {
                start = r;
                break;
            }
        }
        if (o.limit >= 0 && start >= o.limit) start = 0;
        const long offset = start > 0 ? static_cast<long>((*timesIndex)[static_cast<size_t>(start)].offset) : 0;
        if (start > 0 && std::fseek(recording, offset, SEEK_SET) != 0) start = 0;
    }
    if (o.at) {
        std::printf("remotevideo-replay: %s is record %ld (at %s), decoded from %s %ld\n", timeText(*o.at).c_str(), o.from,
                    timeText(timeOf(o.from)).c_str(), start > 0 ? "the full frame of record" : "the start, record", start);
    }

    // The library's own reading path: a socket that plays the file back.
    RFBProtocol protocol(std::make_unique<SocketChannel>(std::make_unique<TcpSocket>("", 0)));
    protocol.setPlaybackFile(recording);
    protocol.setPlaybackOn(1);
    const HostEventsLink noHost{nullptr};  // a recording makes no callback
    RFBScreen screen(*protocol.channel(), noHost);
    protocol.bindComponents(nullptr, nullptr, &screen, nullptr);
    std::vector<uint8_t> frame(kFrameCapacity);
    screen.setBuffers(frame, {});

    // The video takes each frame when the next one comes, which tells how long it was shown.
    replay::VideoExport video;
    bool videoOpen = false;
    sim::Picture pending;
    int64_t pendingMillis = 0;
    long videoFrames = 0;
    std::string videoError;
    auto videoFrame = [&](sim::Picture picture, int64_t millis) {
        if (!videoOpen) {
            if (!video.open(o.video, picture.width, picture.height, static_cast<int>(o.quality), videoError)) return false;
            videoOpen = true;
        } else if (millis > pendingMillis) {
            if (!video.add(pending, pendingMillis, millis - pendingMillis, videoError)) return false;
            ++videoFrames;
        } else {
            millis = pendingMillis;  // shown for less than a millisecond: its successor takes its place
        }
        pending = std::move(picture);
        pendingMillis = millis;
        return true;
    };

    long written = 0;
    int status = 0;
    ScreenInfo info;
    replay::ReadResult read;
    {
        // A listing on the terminal shows the progress itself.
        const bool listed = o.list && ::isatty(STDOUT_FILENO) == 1;
        Progress progress(!o.quiet && !listed && ::isatty(STDERR_FILENO) == 1, fileSize, o.limit);
        auto onRecord = [&](const replay::Record& r) {
            const uint8_t* header = r.header;
            if (o.list) {
                // Records past the index (the last second of a capture that crashed) have no time.
                const bool indexed = timesIndex && r.index < static_cast<long>(timesIndex->size());
                if (indexed) {
                    std::printf("%ld at %s ", r.index, timeText(timeOf(r.index)).c_str());
                } else {
                    std::printf("%ld ", r.index);
                }
                const bool full = indexed && (*timesIndex)[static_cast<size_t>(r.index)].fullFrame;
                std::printf("offset %ld size %ld encoding %" PRId32 " rect %ux%u+%u+%u cursor %" PRIu32 " %s%s\n",
                            r.offset, r.size, static_cast<int32_t>(loadBE32(header + 12)), loadBE16(header + 8),
                            loadBE16(header + 10), loadBE16(header + 4), loadBE16(header + 6), loadBE32(header + 16),
                            r.result == 0 ? "decoded" : "not decoded", full ? " full frame" : "");
            }
            const long n = r.index;
            const bool inRange = n >= o.from && (o.to < 0 || n <= o.to);
            const bool wanted = inRange && (n - o.from) % o.every == 0;
            if (!o.video.empty() && inRange) {
                sim::Picture picture = screenPicture(screen, frame);
                // Until a record has decoded there is nothing to show.
                if (picture.width > 0 && !videoFrame(std::move(picture), std::llround((timeOf(n) - timeOf(o.from)) * 1000))) {
                    progress.clear();
                    std::fprintf(stderr, "remotevideo-replay: %s: %s\n", o.video.c_str(), videoError.c_str());
                    status = 1;
                    return false;
                }
            }
            if (!o.png.empty() && numbered && wanted) {
                const std::string path = framePath(o.png, n);
                const sim::Picture picture = screenPicture(screen, frame);
                if (picture.width == 0) {
                    progress.clear();
                    std::fprintf(stderr, "remotevideo-replay: frame %ld has no picture to write\n", n);
                    status = 1;
                } else if (!sim::savePng(path, picture)) {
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
            // Past the last frame wanted only a listing, the last picture and the raw frame
            // need the rest.
            return o.list || o.to < 0 || n < o.to || (!o.png.empty() && !numbered) || !o.raw.empty();
        };
        read = replay::readRecords(recording, protocol, o.limit < 0 ? -1 : o.limit - start, onRecord, start);
    }
    if (read.damaged) {
        std::fflush(stdout);  // the listing up to the damaged record comes first
        std::fprintf(stderr, "remotevideo-replay: %s\n", read.problem.c_str());
        status = 1;
    }
    std::fclose(recording);

    screen.getScreenInfo(info);
    std::printf("remotevideo-replay: %ld records read, screen %" PRId32 "x%" PRId32 "\n", read.records, info.width,
                info.height);
    // What came before a damaged record is still written.
    if (!o.png.empty() && !numbered) {
        const sim::Picture picture = screenPicture(screen, frame);
        if (picture.width == 0) {
            std::fprintf(stderr, "remotevideo-replay: no picture to write\n");
            status = 1;
        } else if (!sim::savePng(o.png, picture)) {
            std::fprintf(stderr, "remotevideo-replay: cannot write %s\n", o.png.c_str());
            status = 1;
        } else {
            ++written;
        }
    }
    if (!o.raw.empty()) {
        const int32_t stride = screen.decoder() != nullptr ? screen.decoder()->rowStride() : 0;
        const size_t bytes = static_cast<size_t>(stride > 0 ? stride : 0) * static_cast<size_t>(info.height > 0 ? info.height : 0);
        if (bytes == 0 || bytes > frame.size()) {
            std::fprintf(stderr, "remotevideo-replay: no frame buffer to write\n");
            status = 1;
        } else {
            std::FILE* out = std::fopen(o.raw.c_str(), "wb");
            const bool ok = out != nullptr && std::fwrite(frame.data(), 1, bytes, out) == bytes;
            if ((out != nullptr && std::fclose(out) != 0) || !ok) {
                std::fprintf(stderr, "remotevideo-replay: cannot write %s\n", o.raw.c_str());
                status = 1;
            }
        }
    }
    if (!o.png.empty()) std::printf("remotevideo-replay: %ld pictures written\n", written);
    // What came before a damaged record is still written.
    if (!o.video.empty() && videoError.empty()) {
        // The last frame is held for one frame's time at --fps.
        const int64_t hold = std::max<int64_t>(1, std::llround(1000.0 / static_cast<double>(o.fps)));
        if (!videoOpen) {
            std::fprintf(stderr, "remotevideo-replay: %s: no picture to write\n", o.video.c_str());
            status = 1;
        } else if (!video.add(pending, pendingMillis, hold, videoError) || !video.finish(videoError)) {
            std::fprintf(stderr, "remotevideo-replay: %s: %s\n", o.video.c_str(), videoError.c_str());
            status = 1;
        } else {
            ++videoFrames;
            std::printf("remotevideo-replay: %s written: %ld frames, %s, %s\n", o.video.c_str(), videoFrames,
                        timeText(static_cast<double>(pendingMillis + hold) / 1000).c_str(), video.encoderName());
        }
    }
    return status;
}
