// remotevideo-replay: decodes a recorded video stream (a file of framebuffer updates, as the
// viewer records them) with the library's own reading path, and writes the last picture.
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
    "usage: remotevideo-replay RECORDING [--frames N] [--png FILE] [--raw FILE]\n"
    "  --frames N   decode only the first N records\n"
    "  --png FILE   the last picture, cropped to the screen size\n"
    "  --raw FILE   the frame buffer as the codec wrote it: row stride x height bytes\n";

constexpr size_t kFrameCapacity = size_t{4096} * 4096 * 4;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string pngPath;
    std::string rawPath;
    long limit = -1;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--png" || a == "--raw") && i + 1 < argc) {
            (a == "--png" ? pngPath : rawPath) = argv[++i];
        } else if (a == "--frames" && i + 1 < argc) {
            limit = std::strtol(argv[++i], nullptr, 10);
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    std::FILE* recording = std::fopen(argv[1], "rb");
    if (recording == nullptr) {
        std::fprintf(stderr, "remotevideo-replay: cannot open %s\n", argv[1]);
        return 1;
    }

    auto socket = std::make_unique<TcpSocket>("", 0);
    RFBProtocol protocol(std::make_unique<SocketChannel>(std::move(socket)));
    protocol.setPlaybackFile(recording);
    protocol.setPlaybackOn(1);
    RFBScreen screen(&protocol);
    protocol.bindComponents(nullptr, nullptr, &screen, nullptr);
    std::vector<uint8_t> frame(kFrameCapacity);
    screen.setBuffers(frame.data(), nullptr, frame.size(), 0);

    int frames = 0;
    int failed = 0;
    int status = 0;
    try {
        while (limit < 0 || frames + failed < limit) {
            const int32_t r = protocol.processMessage();
            if (r == 0) ++frames;
            if (r == -1) ++failed;
        }
    } catch (const ErrMsg& e) {
        if (e.code != ErrMsg::kPlaybackEnd) {
            std::fprintf(stderr, "remotevideo-replay: %s", e.reason);
            status = 1;
        }
    }
    std::fclose(recording);

    ScreenInfo info;
    screen.getScreenInfo(info);
    const int32_t stride = screen.decoder() != nullptr ? screen.decoder()->rowStride() : 0;
    std::printf("remotevideo-replay: %d frames decoded, %d failed, screen %dx%d\n", frames, failed, info.width, info.height);
    if (stride <= 0 || info.width <= 0 || info.height <= 0 ||
        static_cast<size_t>(stride) * static_cast<size_t>(info.height) > frame.size()) {
        std::fprintf(stderr, "remotevideo-replay: no picture\n");
        return 1;
    }
    if (!rawPath.empty()) {
        std::FILE* out = std::fopen(rawPath.c_str(), "wb");
        const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(info.height);
        if (out == nullptr || std::fwrite(frame.data(), 1, bytes, out) != bytes) status = 1;
        if (out != nullptr) std::fclose(out);
    }
    if (!pngPath.empty()) {
        sim::Picture picture(info.width, info.height);
        for (int32_t y = 0; y < info.height; ++y) {
            std::memcpy(&picture.pixels[static_cast<size_t>(y) * info.width * 4], &frame[static_cast<size_t>(y) * stride],
                        static_cast<size_t>(info.width) * 4);
        }
        if (!sim::savePng(pngPath, picture)) status = 1;
    }
    return status;
}
