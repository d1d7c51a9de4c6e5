// remotevideo-replay: reads a recorded video stream (a file of framebuffer updates, as the
// viewer records them) through the library's own dispatch, screen and decoders, lists its
// records and writes its frames as pictures.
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
#include <string>
#include <vector>

#include "command_line.h"
#include "picture.h"
#include "record_reader.h"
#include "base/byte_order.h"
#include "protocol/protocol.h"
#include "screen/screen.h"
#include "transport/socket_channel.h"

using namespace remotevideo;

namespace {

const char kUsageLine[] = "remotevideo-replay RECORDING [options]";
const char kUsage[] =
    "usage: remotevideo-replay RECORDING [options]\n"
    "  RECORDING         the recorded file; - for standard input, which may be a pipe\n"
    "  --list            one line a record: index, offset, size, encoding, rectangle, cursor mode, decoded\n"
    "  --png PATTERN     write frames as PNG files; a pattern with %d (or %05d and the like) takes the\n"
    "                    frame's index, without one only the last frame is written\n"
    "  --every N         with --png: every Nth frame (default 1)\n"
    "  --from A --to B   with --png: only frames A to B (indices from 0)\n"
    "  --last            with --png: only the last frame\n"
    "  --raw FILE        the last frame buffer as the codec wrote it (row stride x height bytes)\n"
    "  --frames N        read only the first N records\n"
    "  --quiet           no progress line (shown only on a terminal)\n"
    "  --help            this text\n"
    "  --version         the program's version\n";

constexpr size_t kFrameCapacity = size_t{4096} * 4096 * 4;

struct Options {
    std::string recording;
    bool list = false;
    std::string png;
    long every = 1;
    long from = 0;
    long to = -1;
    bool last = false;
    std::string raw;
    long limit = -1;
    bool quiet = false;
};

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
            ok = number(0, o.from);
        } else if (a == "--to") {
            ok = number(0, o.to);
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
    if (o.to >= 0 && o.from > o.to) {
        return cl.mistake("--from " + std::to_string(o.from) + " is after --to " + std::to_string(o.to));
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
    if ((!o.png.empty() && !writableDirectory(framePath(o.png, o.from))) || (!o.raw.empty() && !writableDirectory(o.raw))) {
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

    // The library's own reading path: a socket that plays the file back.
    RFBProtocol protocol(std::make_unique<SocketChannel>(std::make_unique<TcpSocket>("", 0)));
    protocol.setPlaybackFile(recording);
    protocol.setPlaybackOn(1);
    const HostEventsLink noHost{nullptr};  // a recording makes no callback
    RFBScreen screen(*protocol.channel(), noHost);
    protocol.bindComponents(nullptr, nullptr, &screen, nullptr);
    std::vector<uint8_t> frame(kFrameCapacity);
    screen.setBuffers(frame.data(), nullptr, frame.size(), 0);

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
                std::printf("%ld offset %ld size %ld encoding %" PRId32 " rect %ux%u+%u+%u cursor %" PRIu32 " %s\n", r.index,
                            r.offset, r.size, static_cast<int32_t>(loadBE32(header + 12)), loadBE16(header + 8),
                            loadBE16(header + 10), loadBE16(header + 4), loadBE16(header + 6), loadBE32(header + 16),
                            r.result == 0 ? "decoded" : "not decoded");
            }
            const long index = r.index;
            const bool wanted = index >= o.from && (o.to < 0 || index <= o.to) && (index - o.from) % o.every == 0;
            if (!o.png.empty() && numbered && wanted) {
                const std::string path = framePath(o.png, index);
                const sim::Picture picture = screenPicture(screen, frame);
                if (picture.width == 0) {
                    progress.clear();
                    std::fprintf(stderr, "remotevideo-replay: frame %ld has no picture to write\n", index);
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
            progress.update(index + 1, r.offset + r.size);
            return true;
        };
        read = replay::readRecords(recording, protocol, o.limit, onRecord);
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
    return status;
}
