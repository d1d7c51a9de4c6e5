// A recording through the whole library against the simulated controller over loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "controller_sim.h"
#include "host_events_stub.h"
#include "pump_fixture.h"
#include "host/recording.h"
#include "diag_capture.h"

using namespace remotevideo;
using namespace testing_support;

namespace {

// The library against the simulated controller over loopback, from the login on, as the
// viewer drives it: a 1024x768 screen of 12288 blocks at 4:4:4.
class LiveSession : public ::testing::Test {
protected:
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 768;
    static constexpr int kBlocks = kWidth / 8 * (kHeight / 8);

    void SetUp() override {
        sim::SimOptions options;
        options.width = kWidth;
        options.height = kHeight;
        options.sceneRate = 0;  // a new picture for every request
        controller = std::make_unique<sim::ControllerSim>(options);
        const int port = controller->start();
        ASSERT_GT(port, 0);
        Session& s = session();
        s.resetViewerState();
        s.recording.playbackState = PlaybackState::None;
        ASSERT_TRUE(connectSession(s, port));
        s.hostEvents = &events;
        newViewer();
    }
    void TearDown() override {
        Session& s = session();
        endRecording();
        dropViewer();
        s.hostEvents = nullptr;
        s.connection.reset();
        controller->stop();
    }

    // A viewer of its own on the same connection: new components, so a new decoder, and
    // a frame buffer that has shown nothing yet.
    void newViewer() {
        dropViewer();
        frame.assign(frame.size(), 0);
        setUpViewer(SessionUse(), &events, {frame, {}});
    }
    // Unlike a destory, keeps the connection for the next viewer.
    void dropViewer() {
        Session& s = session();
        if (s.desktop == nullptr) return;
        s.connection->getProtocol()->bindComponents(nullptr, nullptr, nullptr, nullptr);
        s.desktop.reset();
    }

    // Passes of the frame pump until one has handled a framebuffer update (the controller
    // also sends status messages); the blocks that frame listed.
    size_t nextFrame() {
        host.calls.clear();
        const int32_t before = session().frameCount;
        for (int pass = 0; pass < 20 && session().frameCount == before; ++pass) runImage(host);
        EXPECT_NE(session().frameCount, before) << "no frame";
        return static_cast<size_t>(std::count_if(host.calls.begin(), host.calls.end(),
                                                 [](const std::string& c) { return c.rfind("clip ", 0) == 0; }));
    }

    std::unique_ptr<sim::ControllerSim> controller;
    testing_support::HostEventsStub events;
    std::unique_ptr<Desktop> desktop;
    std::vector<uint8_t> frame = std::vector<uint8_t>(size_t{kWidth} * kHeight * 4);
    Recorder host;
};

}  // namespace

TEST_F(LiveSession, AMidSessionRecordingPlaysBackToTheLiveScreen) {
    updateImage(host);                        // the viewer's first request: the whole screen
    EXPECT_EQ(nextFrame(), size_t{kBlocks});  // the first frame is whole
    for (int i = 0; i < 3; ++i) nextFrame();  // changes: the clock, the text, the window

    // The pass that switches the capture on asks for the whole screen again, which
    // becomes the first record: more blocks than the first frame of a fresh decoder
    // could once take.
    const std::string path = ::testing::TempDir() + "live_recording_test.rec";
    ASSERT_TRUE(recording::startCapture(path.c_str()));
    nextFrame();
    ASSERT_EQ(session().recording.captureState, CaptureState::Recording);
    EXPECT_EQ(nextFrame(), size_t{kBlocks});
    for (int i = 0; i < 3; ++i) nextFrame();
    ASSERT_TRUE(recording::stopCapture());
    nextFrame();  // recorded too: read in the pass that closes the file
    ASSERT_EQ(session().recording.captureState, CaptureState::Idle);
    const std::vector<uint8_t> live = frame;

    // Another viewer plays the file to its end.
    newViewer();
    ASSERT_TRUE(recording::load(path.c_str()));
    testing_support::DiagCapture diagnostics;
    for (int pass = 0; pass < 20 && std::find(host.calls.begin(), host.calls.end(), "error -4") == host.calls.end(); ++pass)
        runImage(host);
    EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "error -4"), host.calls.end());
    EXPECT_TRUE(frame == live) << "the played-back screen differs from the live one";
    std::remove(path.c_str());
}

// The channel reads ahead what has arrived; the capture still holds exactly the updates'
// bytes, not the cursor messages and status replies received with them in one block.
TEST(LiveRecordingBytes, TheCaptureHoldsTheUpdatesAsTheControllerSentThem) {
    const std::string simRecord = ::testing::TempDir() + "live_recording_sent.rec";
    const std::string path = ::testing::TempDir() + "live_recording_bytes.rec";
    std::remove(simRecord.c_str());
    sim::SimOptions options;
    options.width = 256;
    options.height = 192;
    options.sceneRate = 0;
    options.cursorMode = 1;  // a cursor request after every update, so cursor messages interleave
    options.record = simRecord;
    sim::ControllerSim controller(options);
    const int port = controller.start();
    ASSERT_GT(port, 0);
    Session& s = session();
    s.resetViewerState();
    s.recording.playbackState = PlaybackState::None;
    ASSERT_TRUE(connectSession(s, port));
    HostEventsStub events;
    std::vector<uint8_t> frame(size_t{256} * 192 * 4), cursor(20 + 64 * 64 * 4);
    s.hostEvents = &events;
    setUpViewer(SessionUse(), &events, {frame, cursor});
    Recorder host;
    updateImage(host);
    auto frames = [&](int n) {
        const int32_t until = session().frameCount + n;
        for (int pass = 0; pass < 40 * n && session().frameCount < until; ++pass) runImage(host);
        ASSERT_EQ(session().frameCount, until);
    };
    frames(3);
    ASSERT_TRUE(recording::startCapture(path.c_str()));
    frames(6);
    ASSERT_TRUE(recording::stopCapture());
    frames(1);
    ASSERT_EQ(session().recording.captureState, CaptureState::Idle);

    auto bytesOf = [](const std::string& file) {
        std::vector<char> b;
        if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
            for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(static_cast<char>(c));
            std::fclose(f);
        }
        return std::string(b.begin(), b.end());
    };
    const std::string captured = bytesOf(path);
    const std::string sent = bytesOf(simRecord);
    ASSERT_GT(captured.size(), 6u * 26);
    EXPECT_NE(sent.find(captured), std::string::npos) << "the capture is not a run of the updates as sent";
    EXPECT_EQ(captured[0], 0);

    s.connection->getProtocol()->bindComponents(nullptr, nullptr, nullptr, nullptr);
    s.desktop.reset();
    s.hostEvents = nullptr;
    s.connection.reset();
    controller.stop();
    std::remove(path.c_str());
    std::remove(simRecord.c_str());
}
