// The controller side of the JVM benchmark (JvmBench.java): one case's frame, encoded
// once, sent over loopback in answer to every update request of each viewer that
// connects, after the simulator's handshake. Between viewers it times the same frames
// decoded alone, in this process, as the anchor of the JVM's figures.
//
//   jvm_frame_server CASE    (full444, full420, jpeg88, hermon16, incremental)
//
// Its first line on standard output: "port=P payload_bytes=B". Each line "time" on standard
// input is answered with "decode_ns=N copy_ns=M" (the list's copy into an int array). It serves until standard input closes.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ast2100_encoder.h"
#include "ast_jpeg_encoder.h"
#include "decode_harness.h"
#include "handshake.h"
#include "hermon_encoder.h"
#include "peer_net.h"
#include "peer_stream.h"
#include "picture.h"
#include "pump_bench.h"
#include "scene.h"
#include "video/encodings.h"

namespace {

using sim::Picture;
using sim::Sampling;

// A common full-HD screen: its 8x8 blocks (32400) still fit the update list, where those
// of the 1920x1200 pictures do not and go as one whole-frame entry.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr uint8_t kSelector = 4;

struct Frames {
    uint32_t encoding = 0;
    std::vector<uint8_t> full;    // the answer to a full update request
    std::vector<uint8_t> answer;  // the answer to an incremental one (the full frame but for "incremental")
};

bool makeFrames(const std::string& name, Frames& f) {
    const Picture desktop = sim::loadPng(std::string(RV_PICTURES_DIR) + "/desktop_1920x1200.png");
    if (desktop.width < kWidth || desktop.height < kHeight) {
        std::fprintf(stderr, "jvm_frame_server: picture missing: %s/desktop_1920x1200.png\n", RV_PICTURES_DIR);
        return false;
    }
    const Picture p = sim::crop(desktop, 0, 0, kWidth, kHeight);
    if (name == "full444" || name == "full420") {
        // DCT blocks only, as the decoder benchmarks' full frames.
        sim::Ast2100Encoder encoder;
        sim::EncoderSettings settings{name == "full444" ? Sampling::Yuv444 : Sampling::Yuv420, kSelector, kSelector, false};
        f.encoding = remotevideo::encoding::kAst2100;
        f.full = encoder.encodeFrame(p.view(), settings);
    } else if (name == "jpeg88") {
        sim::AstJpegEncoder encoder;
        f.encoding = remotevideo::encoding::kAstJpeg;
        f.full = encoder.encodeFrame(p.view(), sim::AstJpegSettings{kSelector, 16, 0, 16, false});
    } else if (name == "hermon16") {
        // Above the full-frame limit: a list of all its blocks, as the simulator sends it.
        f.encoding = remotevideo::encoding::kHermon;
        f.full = sim::HermonEncoder().encodeFrame(p.view(), sim::HermonDepth::Bits16);
    } else if (name == "incremental") {
        // One step of the simulator's scene on the desktop: the clock, the text pane, the window.
        sim::Scene scene(kWidth, kHeight);
        scene.setBackground(p.pixels, p.width, p.height);
        sim::Ast2100Encoder encoder;
        const sim::EncoderSettings settings{};
        const sim::PictureView view{scene.pixels(), kWidth, kHeight, static_cast<size_t>(scene.stride())};
        f.encoding = remotevideo::encoding::kAst2100;
        scene.render(100);
        f.full = encoder.encodeChanges(view, settings);
        scene.render(101);
        f.answer = encoder.encodeChanges(view, settings);
        return true;
    } else {
        std::fprintf(stderr, "jvm_frame_server: unknown case %s\n", name.c_str());
        return false;
    }
    f.answer = f.full;
    return true;
}

// The fastest of five repetitions of the mean time of one run of the work.
template <typename Work>
double fastestMean(Work work) {
    double best = 1e9;
    for (int rep = 0; rep < 5; ++rep) {
        const auto start = std::chrono::steady_clock::now();
        int n = 0;
        double elapsed = 0;
        do {
            work();
            ++n;
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } while (elapsed < 0.05);
        best = std::min(best, elapsed / n);
    }
    return best;
}

// The frame decoded alone, as the decoder benchmarks time it; and its update list written into
// an int array four ints an entry, as the library fills the array of addClipBoundsList.
struct Timing {
    double decode = 0;
    double listCopy = 0;
};

Timing timeAlone(const Frames& f) {
    static testing_support::DecodeHarness decoder(f.encoding);
    decoder.decode(f.full, kWidth, kHeight);
    decoder.load(f.answer, kWidth, kHeight);
    Timing t;
    t.decode = fastestMean([] { decoder.decodeLoaded(); });
    static std::vector<int32_t> array(4 * remotevideo::kUpdateListCapacity);
    const remotevideo::UpdateList& list = decoder.updates();
    if (list.count > 0) {
        t.listCopy = fastestMean([&] {
            int32_t* out = array.data();
            for (int32_t i = 0; i < list.count; ++i) {
                out[4 * i] = list.rects[i].x;
                out[4 * i + 1] = list.rects[i].y;
                out[4 * i + 2] = list.rects[i].w;
                out[4 * i + 3] = list.rects[i].h;
            }
            asm volatile("" : : "r"(out) : "memory");  // the stores are kept
        });
    }
    return t;
}

// One viewer: the handshake, then a frame for every update request until it goes.
void serveViewer(peer_net::SocketHandle fd, const Frames& f) {
    sim::SimOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.encoding = f.encoding;
    const std::vector<uint8_t> full = pump_bench::updateMessage(kWidth, kHeight, f.encoding, f.full);
    const std::vector<uint8_t> answer = pump_bench::updateMessage(kWidth, kHeight, f.encoding, f.answer);
    sim::PeerStream peer(fd);
    try {
        sim::LoginSeen login;
        if (sim::serveHandshake(peer, options, login) != sim::HandshakeResult::LoggedIn) return;
        for (;;) {
            uint8_t request[10];
            peer.readExact({request, 1});
            if (request[0] != 3) {
                std::fprintf(stderr, "jvm_frame_server: unexpected client message %u\n", request[0]);
                return;
            }
            peer.readExact({request + 1, 9});
            peer.write(request[1] != 0 ? answer : full);
        }
    } catch (const sim::PeerClosed&) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: jvm_frame_server full444|full420|jpeg88|hermon16|incremental\n");
        return 2;
    }
    Frames frames;
    if (!makeFrames(argv[1], frames)) return 1;

    const peer_net::Listener listener = peer_net::listenOn("127.0.0.1", 0, 1);
    if (listener.socket == peer_net::kInvalidSocket) {
        std::fprintf(stderr, "jvm_frame_server: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("port=%d payload_bytes=%zu\n", listener.port, frames.answer.size());
    std::fflush(stdout);
    // Viewers one after the other, until the benchmark closes our standard input.
    char line[64];
    for (;;) {
        // The handle is a POSIX descriptor here: the benchmarks are built for Linux alone.
        pollfd waits[2] = {{static_cast<int>(listener.socket), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) break;
        if (waits[1].revents != 0) {
            if (std::fgets(line, sizeof line, stdin) == nullptr) break;
            if (std::strcmp(line, "time\n") == 0) {
                const Timing t = timeAlone(frames);
                std::printf("decode_ns=%.0f copy_ns=%.0f\n", t.decode * 1e9, t.listCopy * 1e9);
            }
            std::fflush(stdout);
            continue;
        }
        const peer_net::SocketHandle fd = peer_net::acceptConnection(listener.socket);
        if (fd == peer_net::kInvalidSocket) continue;
        serveViewer(fd, frames);
        peer_net::closeSocket(fd);
    }
    peer_net::closeSocket(listener.socket);
    return 0;
}
