// The frame pump over long links: the simulated controller's 60 Hz scene at 1920x1200
// behind a relay on loopback that holds each direction's bytes for half the round trip.
// For each round trip the library runs with one update request at a time (the rhythm
// without the setting), with the count sized by the library and its requests leaving once
// an update is handled, and the same with them leaving at the update's header. It prints
// the frames a second as a ratio of the one-request rate at 0 ms in the same run, and the
// time from a key press to the first frame that shows it (the scene echoes typed keys in a
// bar at the bottom) against one round trip plus two frame intervals. Where the build has
// a JVM, the reference viewer then runs through the same relay, headless, with its default
// (requests in flight) and with --one-request, and its own frame rate line is quoted: over
// the whole run, the count's first seconds of growth included. Last, a capture over the
// longest link, from a controller that answers every request and from one that merges them:
// each whole frame it asks for waits for the requests before it to be answered, and what
// that costs is the frame rate with a whole frame every second as a ratio of the same
// capture with only its first.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "host/desktop.h"
#include "host/frame_pump.h"
#include "host/recording.h"
#include "host/session.h"
#include "host/viewer.h"
#include "host_events_stub.h"
#include "input/keyboard.h"
#include "peer_net.h"
#include "protocol/connection.h"
#include "protocol/protocol.h"
#include "screen/screen.h"
#include "transport/capture_file.h"
#include "transport/tcp_socket.h"

namespace {

using namespace remotevideo;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1200;
constexpr int kSceneRate = 60;

// One direction of the relay: what one side sends reaches the other `delay` later.
class DelayedPipe {
public:
    DelayedPipe(platform::SocketHandle from, platform::SocketHandle to, Clock::duration delay)
        : from_(from), to_(to), delay_(delay), reader_([this] { read(); }), writer_([this] { write(); }) {}
    ~DelayedPipe() {
        reader_.join();
        writer_.join();
    }

private:
    void read() {
        std::vector<uint8_t> buffer(262144);
        for (;;) {
            const long n = platform::receiveSome(from_, buffer);
            std::lock_guard<std::mutex> lock(lock_);
            if (n <= 0) {
                closed_ = true;
                wake_.notify_one();
                return;
            }
            queue_.push_back({Clock::now() + delay_, std::vector<uint8_t>(buffer.begin(), buffer.begin() + n)});
            wake_.notify_one();
        }
    }
    void write() {
        std::unique_lock<std::mutex> lock(lock_);
        for (;;) {
            wake_.wait(lock, [&] { return closed_ || !queue_.empty(); });
            if (queue_.empty()) break;
            const Clock::time_point due = queue_.front().due;
            std::vector<uint8_t> bytes = std::move(queue_.front().bytes);
            queue_.pop_front();
            lock.unlock();
            std::this_thread::sleep_until(due);
            const bool sent = peer_net::sendAll(to_, bytes);
            lock.lock();
            if (!sent) break;
        }
        // Either side's end ends both directions.
        platform::shutdownSocket(to_);
        platform::shutdownSocket(from_);
    }

    struct Piece {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };
    platform::SocketHandle from_;
    platform::SocketHandle to_;
    Clock::duration delay_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Piece> queue_;
    bool closed_ = false;
    std::thread reader_;
    std::thread writer_;
};

// Accepts one viewer at a time and connects it to the controller through two pipes.
class Relay {
public:
    Relay(int controllerPort, int rttMillis)
        : controllerPort_(controllerPort), half_(std::chrono::microseconds(rttMillis * 500)) {
        listener_ = peer_net::listenOn("127.0.0.1", 0, 4);
        thread_ = std::thread([this] { serve(); });
    }
    ~Relay() {
        peer_net::shutdownSocket(listener_.socket);
        thread_.join();
        peer_net::closeSocket(listener_.socket);
    }
    int port() const { return listener_.port; }

private:
    void serve() {
        for (;;) {
            const platform::SocketHandle viewer = peer_net::acceptConnection(listener_.socket);
            if (viewer == platform::kInvalidSocket) return;
            TcpSocket controller("127.0.0.1", controllerPort_);
            if (!controller.connect()) {
                peer_net::closeSocket(viewer);
                continue;
            }
            {
                DelayedPipe up(viewer, controller.handle(), half_);
                DelayedPipe down(controller.handle(), viewer, half_);
            }
            peer_net::closeSocket(viewer);
        }
    }

    int controllerPort_;
    Clock::duration half_;
    peer_net::Listener listener_;
    std::thread thread_;
};

struct CountingHost final : PumpHost {
    void changeResolution(int32_t, int32_t) override {}
    void errorHandler(int32_t) override { ++errors; }
    bool addClipBounds(int32_t, int32_t, int32_t, int32_t) override { return true; }
    void enterMonitor() override {}
    void exitMonitor() override {}
    int errors = 0;
};

struct Result {
    double fps = 0;
    int inFlight = 0;
    double medianKeyMs = 0;
    double worstKeyMs = 0;
    int wholeFrames = 0;  // of a capture, as its index marks them
    bool ok = false;
};

// No capture, or one with a whole frame at this interval (0: only its first).
constexpr int kNoCapture = -1;

// One session through the relay: warm-up, then the frames of `seconds`, with a key pressed
// every quarter second.
Result runLink(int relayPort, int inFlight, bool atHeader, double warmUp, double seconds, int wholeEveryMs = kNoCapture) {
    Result result;
    Session& s = session();
    s.resetViewerState();
    s.requestsInFlight = inFlight;
    s.requestsAtHeader = atHeader;
    ConnectParams params;
    std::snprintf(params.host, sizeof params.host, "127.0.0.1");
    params.port = relayPort;
    LoginRecord login;
    std::snprintf(login.userName, sizeof login.userName, "admin");
    s.connection = std::make_unique<RMConnection>(std::make_unique<RFBProtocol>());
    if (!s.connection->connect(params) || !s.connection->login(login)) {
        s.connection.reset();
        return result;
    }
    static std::vector<uint8_t> frame(size_t{2048} * 2048 * 4);
    testing_support::HostEventsStub events;
    setUpViewer(SessionUse(), &events, {frame, {}});
    auto* screen = s.desktop->screen.get();
    auto* keyboard = s.desktop->keyboard.get();

    CountingHost host;
    updateImage(host);
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start < std::chrono::duration<double>(warmUp) && host.errors == 0) runImage(host);

    // The bar where the scene echoes typed keys: its bottom rows.
    const size_t stride = size_t{kWidth} * 4;
    const int barHeight = 3 * std::max(6, kHeight / 60);
    const size_t barStart = size_t{kHeight - barHeight} * stride, barBytes = size_t(barHeight) * stride;
    std::vector<uint8_t> bar(barBytes);
    std::vector<double> keyMs;
    const std::string capture = (std::filesystem::temp_directory_path() / "link_bench.rec").string();
    if (wholeEveryMs != kNoCapture) {
        s.recording.wholeFrameMillis = wholeEveryMs;
        if (!recording::startCapture(capture.c_str())) return result;
    }
    const int32_t framesBefore = s.frameCount;
    const Clock::time_point measured = Clock::now();
    Clock::time_point nextKey = measured, pressed{};
    bool waiting = false;
    uint32_t key = 0x1000;
    while (Clock::now() - measured < std::chrono::duration<double>(seconds) && host.errors == 0) {
        if (!waiting && Clock::now() >= nextKey) {
            std::memcpy(bar.data(), frame.data() + barStart, barBytes);
            pressed = Clock::now();
            keyboard->sendKeyEvent(++key, 1);
            keyboard->sendKeyEvent(key, 0);
            waiting = true;
            nextKey = pressed + std::chrono::milliseconds(250);
        }
        runImage(host);
        if (waiting && std::memcmp(bar.data(), frame.data() + barStart, barBytes) != 0) {
            keyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
            waiting = false;
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - measured).count();
    result.fps = (s.frameCount - framesBefore) / elapsed;
    result.inFlight = screen->requestsOutstanding();
    if (!keyMs.empty()) {
        std::sort(keyMs.begin(), keyMs.end());
        result.medianKeyMs = keyMs[keyMs.size() / 2];
        result.worstKeyMs = keyMs.back();
    }
    result.ok = host.errors == 0 && !keyMs.empty();
    if (wholeEveryMs != kNoCapture) {
        result.ok = result.ok && recording::stopCapture();
        runImage(host);
        const auto entries = CaptureIndex::read(CaptureIndex::pathFor(capture), int64_t{1} << 40);
        if (entries.has_value()) {
            result.wholeFrames = static_cast<int>(
                std::count_if(entries->begin(), entries->end(), [](const CaptureIndexEntry& e) { return e.fullFrame; }));
        }
        std::filesystem::remove(capture);
        std::filesystem::remove(CaptureIndex::pathFor(capture));
        s.recording.wholeFrameMillis = RecordingState::kDefaultWholeFrameMillis;
    }
    tearDownViewer();
    s.requestsInFlight = 1;
    s.requestsAtHeader = false;
    return result;
}

#if defined(RV_JAVA) && defined(RV_VIEWER_JAR)
// The reference viewer's frames a second over `seconds`, or a negative value when it failed.
double viewerFps(int relayPort, bool oneRequest, int seconds) {
    const std::string command = std::string("REMOTEVIDEO_PASSWORD=bench '") + RV_JAVA + "' -Djava.awt.headless=true -jar '" +
                                RV_VIEWER_JAR + "' 127.0.0.1 " + std::to_string(relayPort) + " admin --headless --seconds " +
                                std::to_string(seconds) + (oneRequest ? " --one-request" : "") + " 2>&1";
    std::FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) return -1;
    double fps = -1;
    char line[512];
    while (std::fgets(line, sizeof line, out) != nullptr) {
        const char* at = std::strstr(line, " s: ");
        if (at != nullptr && std::strstr(line, "frames per second") != nullptr) fps = std::atof(at + 4);
    }
    return ::pclose(out) == 0 ? fps : -1;
}
#endif

}  // namespace

// --capture: the capture's case alone.
int main(int argc, char** argv) {
    const bool captureOnly = argc > 1 && std::strcmp(argv[1], "--capture") == 0;
    sim::SimOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.sceneRate = kSceneRate;
#ifdef RV_PICTURES_DIR
    options.background = std::string(RV_PICTURES_DIR) + "/desktop_1920x1200.png";
    if (std::FILE* f = std::fopen(options.background.c_str(), "rb")) {
        std::fclose(f);
    } else {
        options.background.clear();
    }
#endif
    sim::ControllerSim controller(options);
    const int port = controller.start();
    if (port <= 0) {
        std::fprintf(stderr, "link_bench: the simulator cannot listen\n");
        return 1;
    }
    std::printf(
        "the simulator's %d Hz scene at %dx%d through a relay that delays each direction by half the\n"
        "round trip; frames a second as a ratio of one request at a time at 0 ms (at least 0.9 is the\n"
        "target with requests in flight), the requests outstanding at the end, and key press to the first\n"
        "frame showing it, median and worst, against one round trip plus two frame intervals:\n",
        kSceneRate, kWidth, kHeight);
    struct Variant {
        const char* name;
        int inFlight;
        bool atHeader;
        double warmUp;
    };
    const Variant variants[] = {{"one request", 1, false, 1.0},
                                {"in flight, after the update", RequestWindow::kSized, false, 5.0},
                                {"in flight, at the header", RequestWindow::kSized, true, 5.0}};
    double anchor = 0;
    int failures = 0;
    for (int rtt : {0, 20, 50, 100}) {
        if (captureOnly) break;
        Relay relay(port, rtt);
        const double bound = rtt + 2000.0 / kSceneRate;
        for (const Variant& v : variants) {
            const Result r = runLink(relay.port(), v.inFlight, v.atHeader, v.warmUp, 2.0);
            if (!r.ok) {
                std::printf("  %3d ms  %-28s failed\n", rtt, v.name);
                ++failures;
                continue;
            }
            if (rtt == 0 && v.inFlight == 1) anchor = r.fps;
            std::printf("  %3d ms  %-28s %5.1f fps  %.2f  %2d out  key %5.1f / %5.1f ms (bound %.1f)\n", rtt, v.name, r.fps,
                        anchor > 0 ? r.fps / anchor : 0.0, r.inFlight, r.medianKeyMs, r.worstKeyMs, bound);
        }
    }
    {
        constexpr int kRtt = 100;
        std::printf(
            "\na capture at %d ms, requests in flight (after the update): the session without one, the capture\n"
            "with only its first whole frame and with one every second (the whole frames its index marks),\n"
            "and the last as a ratio of the one before:\n",
            kRtt);
        for (bool merges : {false, true}) {
            sim::SimOptions mergeOptions = options;
            mergeOptions.mergeRequests = merges;
            sim::ControllerSim merging(mergeOptions);
            const int mergingPort = merges ? merging.start() : port;
            Relay relay(mergingPort, kRtt);
            const Result none = runLink(relay.port(), RequestWindow::kSized, false, 5.0, 4.0);
            const Result first = runLink(relay.port(), RequestWindow::kSized, false, 5.0, 4.0, 0);
            const Result every = runLink(relay.port(), RequestWindow::kSized, false, 5.0, 4.0, 1000);
            const char* name = merges ? "merges requests" : "answers each request";
            if (!none.ok || !first.ok || !every.ok) {
                std::printf("  %-20s failed\n", name);
                ++failures;
            } else {
                std::printf(
                    "  %-20s no capture %5.1f fps  first only %5.1f fps (%d whole)  every second %5.1f fps (%d whole)  "
                    "%.2f\n",
                    name, none.fps, first.fps, first.wholeFrames, every.fps, every.wholeFrames, every.fps / first.fps);
            }
            if (merges) merging.stop();
        }
    }
#if defined(RV_JAVA) && defined(RV_VIEWER_JAR)
    std::printf(
        "\nthe reference viewer through the relay, 8 s headless, frames a second over the whole run as a\n"
        "ratio of --one-request at 0 ms:\n");
    double viewerAnchor = 0;
    for (int rtt : {0, 20, 50, 100}) {
        if (captureOnly) break;
        Relay relay(port, rtt);
        const double one = viewerFps(relay.port(), true, 8);
        const double inFlight = viewerFps(relay.port(), false, 8);
        if (one <= 0 || inFlight <= 0) {
            std::printf("  %3d ms  the viewer failed\n", rtt);
            ++failures;
            continue;
        }
        if (rtt == 0) viewerAnchor = one;
        std::printf("  %3d ms  --one-request %5.1f fps  %.2f   in flight %5.1f fps  %.2f\n", rtt, one, one / viewerAnchor,
                    inFlight, inFlight / viewerAnchor);
    }
#endif
    controller.stop();
    return failures == 0 ? 0 : 1;
}
