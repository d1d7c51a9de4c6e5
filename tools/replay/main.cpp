// remotevideo-replay: reads a recorded video stream (a file of framebuffer updates, as the
// viewer records them) through the library's own dispatch, screen and decoders, lists its
// records and writes its frames as pictures.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/errmsg.h"
#include "picture.h"
#include "protocol/protocol.h"
#include "screen/screen.h"
#include "transport/socket_channel.h"

using namespace remotevideo;

namespace {

const char kUsage[] =
    "usage: remotevideo-replay RECORDING [options]\n"
    "  --list            one line a record: index, offset, size, encoding, rectangle, cursor mode, decoded\n"
    "  --png PATTERN     write frames as PNG files; a pattern with %d (or %05d and the like) takes the\n"
    "                    frame's index, without one only the last frame is written\n"
    "  --every N         with --png: every Nth frame (default 1)\n"
    "  --from A --to B   with --png: only frames A to B (indices from 0)\n"
    "  --last            with --png: only the last frame\n"
    "  --raw FILE        the last frame buffer as the codec wrote it (row stride x height bytes)\n"
    "  --frames N        read only the first N records\n"
    "  --quiet           no progress lines\n";

constexpr size_t kFrameCapacity = size_t{4096} * 4096 * 4;
constexpr size_t kHeaderSize = 24;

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

std::string framePath(const std::string& pattern, long index) {
    char path[4096];
    std::snprintf(path, sizeof path, pattern.c_str(), index);
    return path;
}

bool parse(int argc, char** argv, Options& o) {
    if (argc < 2) return false;
    o.recording = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto number = [&](long& out) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            out = std::strtol(argv[++i], &end, 10);
            return *end == '\0';
        };
        bool ok = true;
        if (a == "--list") {
            o.list = true;
        } else if (a == "--png" && i + 1 < argc) {
            o.png = argv[++i];
        } else if (a == "--raw" && i + 1 < argc) {
            o.raw = argv[++i];
        } else if (a == "--every") {
            ok = number(o.every) && o.every > 0;
        } else if (a == "--from") {
            ok = number(o.from) && o.from >= 0;
        } else if (a == "--to") {
            ok = number(o.to) && o.to >= 0;
        } else if (a == "--frames") {
            ok = number(o.limit) && o.limit >= 0;
        } else if (a == "--last") {
            o.last = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else {
            ok = false;
        }
        if (!ok) return false;
    }
    return true;
}

uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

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

}  // namespace

int main(int argc, char** argv) {
    Options o;
    bool numbered = false;
    if (!parse(argc, argv, o) || !validPattern(o.png, numbered)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (o.last) numbered = false;
    std::FILE* recording = std::fopen(o.recording.c_str(), "rb");
    if (recording == nullptr) {
        std::fprintf(stderr, "remotevideo-replay: cannot open %s\n", o.recording.c_str());
        return 1;
    }
    std::fseek(recording, 0, SEEK_END);
    const long fileSize = std::ftell(recording);
    std::rewind(recording);

    // The library's own reading path: a socket that plays the file back.
    RFBProtocol protocol(std::make_unique<SocketChannel>(std::make_unique<TcpSocket>("", 0)));
    protocol.setPlaybackFile(recording);
    protocol.setPlaybackOn(1);
    RFBScreen screen(&protocol);
    protocol.bindComponents(nullptr, nullptr, &screen, nullptr);
    std::vector<uint8_t> frame(kFrameCapacity);
    screen.setBuffers(frame.data(), nullptr, frame.size(), 0);

    long index = 0;
    long written = 0;
    int status = 0;
    for (; o.limit < 0 || index < o.limit; ++index) {
        const long offset = std::ftell(recording);
        // The header, for the listing only; the decoders read the record as a live message.
        uint8_t header[kHeaderSize];
        const size_t peeked = std::fread(header, 1, sizeof header, recording);
        std::fseek(recording, offset, SEEK_SET);
        if (peeked == 0) break;
        if (header[0] != 0) {
            // Only framebuffer updates belong in a recording.
            std::fprintf(stderr, "remotevideo-replay: record %ld at offset %ld is not a framebuffer update (type %u)\n",
                         index, offset, header[0]);
            status = 1;
            break;
        }
        int32_t result = 0;
        try {
            result = protocol.processMessage();
        } catch (const ErrMsg& e) {
            if (e.code == ErrMsg::kPlaybackEnd) break;
            std::fprintf(stderr, "remotevideo-replay: record %ld at offset %ld is cut short: %s", index, offset, e.reason);
            status = 1;
            break;
        }
        const long size = std::ftell(recording) - offset;
        if (o.list) {
            std::printf("%ld offset %ld size %ld encoding %" PRId32 " rect %ux%u+%u+%u cursor %" PRIu32 " %s\n", index, offset,
                        size, static_cast<int32_t>(be32(header + 12)), be16(header + 8), be16(header + 10), be16(header + 4),
                        be16(header + 6), be32(header + 16), result == 0 ? "decoded" : "not decoded");
        }
        const bool wanted = index >= o.from && (o.to < 0 || index <= o.to) && (index - o.from) % o.every == 0;
        if (!o.png.empty() && numbered && wanted) {
            const sim::Picture picture = screenPicture(screen, frame);
            if (picture.width == 0 || !sim::savePng(framePath(o.png, index), picture)) {
                std::fprintf(stderr, "remotevideo-replay: frame %ld could not be written\n", index);
                status = 1;
            } else {
                ++written;
            }
        }
        if (!o.quiet && index > 0 && index % 500 == 0 && fileSize > 0) {
            std::fprintf(stderr, "remotevideo-replay: %ld records, %ld%% of the file\n", index,
                         static_cast<long>(100.0 * static_cast<double>(offset) / static_cast<double>(fileSize)));
        }
    }
    std::fclose(recording);

    ScreenInfo info;
    screen.getScreenInfo(info);
    std::printf("remotevideo-replay: %ld records read, screen %" PRId32 "x%" PRId32 "\n", index, info.width, info.height);
    // What came before a damaged record is still written.
    if (!o.png.empty() && !numbered) {
        const sim::Picture picture = screenPicture(screen, frame);
        if (picture.width == 0 || !sim::savePng(o.png, picture)) {
            std::fprintf(stderr, "remotevideo-replay: no picture to write\n");
            status = 1;
        } else {
            ++written;
        }
    }
    if (!o.raw.empty()) {
        const int32_t stride = screen.decoder() != nullptr ? screen.decoder()->rowStride() : 0;
        const size_t bytes = static_cast<size_t>(stride > 0 ? stride : 0) * static_cast<size_t>(info.height > 0 ? info.height : 0);
        std::FILE* out = bytes > 0 && bytes <= frame.size() ? std::fopen(o.raw.c_str(), "wb") : nullptr;
        if (out == nullptr || std::fwrite(frame.data(), 1, bytes, out) != bytes) {
            std::fprintf(stderr, "remotevideo-replay: no frame buffer to write\n");
            status = 1;
        }
        if (out != nullptr) std::fclose(out);
    }
    if (!o.png.empty()) std::printf("remotevideo-replay: %ld pictures written\n", written);
    return status;
}
