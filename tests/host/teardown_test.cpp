// A destory that meets the frame pump in flight, and the calls allowed beside the pump.
// Run under AddressSanitizer and ThreadSanitizer, these fail on a release under a call
// and on a race; without them they check what the host sees.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pump_fixture.h"
#include "host/connection_entry.h"
#include "host_events_stub.h"
#include "host/recording.h"
#include "input/key_capture.h"
#include "diag_capture.h"

using namespace remotevideo;
using namespace testing_support;

namespace {

// A recorder whose monitor is a real lock, as the frame buffer's is, and which can destory
// from inside a callback.
struct LockingHost : Recorder {
    std::mutex monitor;
    std::function<void()> atResolution;
    std::function<void()> atClip;
    std::mutex callsLock;
    void changeResolution(int32_t w, int32_t h) override {
        record([&] { Recorder::changeResolution(w, h); });
        if (atResolution) atResolution();
    }
    void errorHandler(int32_t code) override {
        record([&] { Recorder::errorHandler(code); });
    }
    bool addClipBounds(int32_t x, int32_t y, int32_t w, int32_t h) override {
        bool more = true;
        record([&] { more = Recorder::addClipBounds(x, y, w, h); });
        if (atClip) atClip();
        return more;
    }
    void enterMonitor() override { monitor.lock(); }
    void exitMonitor() override { monitor.unlock(); }
    template <typename F>
    void record(F f) {
        std::lock_guard<std::mutex> lock(callsLock);
        f();
    }
};

int usesInFlight() {
    MutexLock lock(session().useLock);
    return session().uses;
}

bool nothingLeftToRelease() {
    MutexLock lock(session().useLock);
    return session().uses == 0 && session().retired.empty();
}

// Sends frames and cursor shapes until the viewer's end goes away.
void sendFramesUntilShutDown(int controller, const std::atomic<bool>& stop) {
    const std::vector<uint16_t> shape(16 * 16, 0x8F0F);
    std::vector<uint8_t> bytes =
        updateMessage(640, 480, blocks({{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}}), 87, 1);
    const std::vector<uint8_t> cursor = cursorMessage(4, 4, 16, 16, &shape);
    bytes.insert(bytes.end(), cursor.begin(), cursor.end());
    while (!stop.load()) {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(controller, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += static_cast<size_t>(n);
        }
    }
}

}  // namespace

class Teardown : public Pump {
protected:
    LockingHost lockingHost;
};

struct CallbackCase {
    const char* name;
    bool atResolution;
    std::vector<std::string> calls;
};

class DestoryFromACallback : public Teardown, public ::testing::WithParamInterface<CallbackCase> {};

// The release waits for the end of the frame that made the callback: nothing of the frame
// is used after it, and no callback follows.
TEST_P(DestoryFromACallback, IsReleasedAtTheEndOfTheFrame) {
    const CallbackCase& c = GetParam();
    std::function<void()> destory = [] {
        closeViewer();
        // Still in use by the frame.
        EXPECT_EQ(usesInFlight(), 1);
        EXPECT_EQ(session().desktop, nullptr);
    };
    (c.atResolution ? lockingHost.atResolution : lockingHost.atClip) = destory;
    controllerSends(updateMessage(640, 480, blocks({{3, 5}, {0, 0}, {7, 1}})));
    testing_support::DiagCapture diagnostics;
    EXPECT_FALSE(runImage(lockingHost));
    EXPECT_EQ(diagnostics.out(), "");
    EXPECT_EQ(lockingHost.calls, c.calls);
    EXPECT_TRUE(nothingLeftToRelease());
    EXPECT_EQ(session().frameCount, 0);
    // No update request was sent on the closed connection.
    EXPECT_TRUE(requests().empty());
    // The next call meets a session without a viewer.
    diagnostics.clear();
    EXPECT_FALSE(runImage(lockingHost));
    EXPECT_EQ(diagnostics.out(), "[runImage()] the viewer is not initialised\n");
}

INSTANTIATE_TEST_SUITE_P(Teardown, DestoryFromACallback,
                         testing::Values(CallbackCase{"ChangeResolution", true, {"resolution 640x480"}},
                                         CallbackCase{"AddClipBounds", false, {"resolution 640x480", "clip 3,5,8,8"}}),
                         [](const testing::TestParamInfo<CallbackCase>& i) { return std::string(i.param.name); });

// A read that waits for the controller returns as soon as destory comes, with the socket
// error's line and no errorHandler for a viewer that is gone.
TEST_F(Teardown, DestoryFromAnotherThreadEndsABlockedRead) {
    testing_support::DiagCapture diagnostics;
    auto pump = std::async(std::launch::async, [this] { return runImage(lockingHost); });
    while (usesInFlight() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    closeViewer();
    // Well before the socket's own wait would end it.
    ASSERT_EQ(pump.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(pump.get());
    const std::string out = diagnostics.out();
    EXPECT_EQ(out.rfind("[runImage()] Error Code: -1\tReason: Read: Socket closed", 0), 0u) << out;
    EXPECT_TRUE(lockingHost.calls.empty());
    EXPECT_TRUE(nothingLeftToRelease());
}

// The pump beside the calls a host may make on other threads while it runs (updateImage,
// getScreenInfo, refresh, the cursor that updateImage composes), and a destory from yet
// another thread in the middle of the frames.
TEST_F(Teardown, ThePumpBesideTheOtherCallsAndADestory) {
    std::vector<uint8_t> cursor(20 + 64 * 64 * 4);
    session().desktop->screen->setBuffers(frame, cursor);
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread controllerThread([&] { sendFramesUntilShutDown(controller, stop); });
    // The update requests are read and dropped, so that no sender waits for room.
    std::thread requestReader([&] {
        uint8_t sink[65536];
        while (::recv(controller, sink, sizeof sink, 0) > 0) {
        }
    });
    testing_support::DiagCapture diagnostics;
    std::thread pump([&] {
        while (SessionUse().desktop() != nullptr) {
            runImage(lockingHost);
            frames.fetch_add(1);
        }
    });
    auto beside = [&](std::function<void()> call) {
        return std::thread([&stop, call] {
            while (!stop.load()) call();
        });
    };
    std::vector<std::thread> others;
    others.push_back(beside([&] { updateImage(lockingHost); }));
    others.push_back(beside([&] { refresh(lockingHost); }));
    others.push_back(beside([] {
        SessionUse use;
        if (use.desktop() == nullptr) return;
        ScreenInfo info;
        use.desktop()->screen->getScreenInfo(info);
        (void)info.updates.size();
    }));
    while (frames.load() < 200) std::this_thread::yield();
    std::thread destory([] { closeViewer(); });
    destory.join();
    pump.join();
    stop.store(true);
    for (std::thread& t : others) t.join();
    ::shutdown(controller, SHUT_RDWR);
    controllerThread.join();
    requestReader.join();
    EXPECT_GE(frames.load(), 200);
    EXPECT_TRUE(nothingLeftToRelease());
    EXPECT_EQ(session().desktop, nullptr);
}

// A recording unloaded while the pump reads a frame from it: the file stays open until the
// read is done.
TEST_F(Teardown, UnloadWhileAFrameIsPlayed) {
    const std::string path = ::testing::TempDir() + "teardown_test_playback";
    {
        std::vector<uint8_t> bytes;
        for (uint8_t i = 0; i < 64; ++i) {
            const std::vector<uint8_t> m =
                updateMessage(640, 480, blocks({{static_cast<uint8_t>(i % 80), 0}, {1, 1}, {2, 2}, {3, 3}}));
            bytes.insert(bytes.end(), m.begin(), m.end());
        }
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    testing_support::DiagCapture diagnostics;
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(recording::load(path.c_str()));
        std::atomic<bool> stop{false};
        std::atomic<int> frames{0};
        std::thread player([&] {
            while (!stop.load()) {
                if (runImage(lockingHost)) {
                    frames.fetch_add(1);
                } else {
                    recording::stop();
                }
            }
        });
        while (frames.load() < 1 + round % 4) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(round * 50));
        EXPECT_TRUE(recording::unload());
        stop.store(true);
        // A pass that began after the unload reads the link: the controller sends it a frame.
        controllerSends(updateMessage(640, 480, blocks({{0, 0}})));
        player.join();
    }
    std::remove(path.c_str());
}

// A keepActive from inside RemoteVideo.init's setViewerConfig replaces the connection that
// init is setting the viewer up on: the old one stays alive until init leaves, and init
// leaves no viewer behind on it.
TEST(ConnectionReplaced, FromInsideInitIsReleasedWhenInitLeaves) {
    struct ReconnectingHost : HostEventsStub {
        void setViewerConfig(int32_t, const uint8_t*) override {
            ConnectParams params;
            std::snprintf(params.host, sizeof params.host, "127.0.0.1");
            params.port = 1;  // refused at once
            testing_support::DiagCapture diagnostics;
            entry::keepActive(params);
            EXPECT_EQ(usesInFlight(), 1);
        }
    } host;
    Link link;
    Session& s = session();
    s.connection = std::make_unique<RMConnection>(std::make_unique<RFBProtocol>(link.release()));
    std::vector<uint8_t> frame(64 * 64 * 4);
    setUpViewer(SessionUse(), &host, {frame, {}});
    EXPECT_EQ(s.desktop, nullptr);
    EXPECT_TRUE(nothingLeftToRelease());
    tearDownViewer();
}

// Captures started and stopped on another thread while the pump runs: the pump sees the
// file that the start opened, and the start sees the file that the pump closed.
TEST_F(Teardown, CapturesStartedAndStoppedBesideThePump) {
    std::atomic<bool> stop{false};
    std::thread controllerThread([&] { sendFramesUntilShutDown(controller, stop); });
    std::thread requestReader([&] {
        uint8_t sink[65536];
        while (::recv(controller, sink, sizeof sink, 0) > 0) {
        }
    });
    std::thread pump([&] {
        while (!stop.load()) runImage(lockingHost);
    });
    const std::string path = testing::TempDir() + "beside-the-pump.rec";
    int captures = 0;
    for (int i = 0; i < 400 && captures < 20; ++i) {
        if (recording::startCapture(path.c_str())) ++captures;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        recording::stopCapture();
    }
    stop.store(true);
    ::shutdown(controller, SHUT_RDWR);
    pump.join();
    controllerThread.join();
    requestReader.join();
    EXPECT_GE(captures, 20);
    std::remove(path.c_str());
}

// A viewer that reconnects: destory ends the capture loop and its hook thread, so the
// next session's loop is not refused as one still running, and captures.
TEST_F(Pump, DestoryEndsTheCaptureLoopAndTheNextSessionCapturesAgain) {
    KeyCaptureState& capture = session().capture;
    auto loop = std::async(std::launch::async, [&] { runKeyCaptureLoop(capture); });
    while (capture.hookThread.load() == 0) std::this_thread::yield();
    tearDownViewer();
    EXPECT_EQ(capture.hookThread.load(), 0u);
    EXPECT_EQ(capture.keyboardHook.load(), nullptr);
    EXPECT_EQ(loop.wait_for(std::chrono::seconds(5)), std::future_status::ready);

    Link next;
    session().connection = std::make_unique<RMConnection>(std::make_unique<RFBProtocol>(next.release()));
    setUpViewer(SessionUse(), nullptr, {frame, {}});
    testing_support::DiagCapture diagnostics;
    loop = std::async(std::launch::async, [&] { runKeyCaptureLoop(capture); });
    while (capture.hookThread.load() == 0) std::this_thread::yield();
    EXPECT_NE(capture.keyboardHook.load(), nullptr);
    stopKeyCapture(capture);
    EXPECT_EQ(loop.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(diagnostics.out(), "");
}
