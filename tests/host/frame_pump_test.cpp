#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast_stream.h"
#include "host/desktop.h"
#include "host/frame_pump.h"
#include "host/session.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "protocol/connection.h"
#include "scripted_peer.h"
#include "session/privilege.h"
#include "transport/stream_socket.h"
#include "viewer_fixture.h"

using namespace remotevideo;
using testing_support::AstStream;
using testing_support::cursorMessage;
using testing_support::updateMessage;

namespace {

struct Recorder : PumpHost {
    std::vector<std::string> calls;
    bool throwAtClip = false;
    void changeResolution(int32_t w, int32_t h) override {
        calls.push_back("resolution " + std::to_string(w) + "x" + std::to_string(h));
    }
    void errorHandler(int32_t code) override { calls.push_back("error " + std::to_string(code)); }
    bool addClipBounds(int32_t x, int32_t y, int32_t w, int32_t h) override {
        calls.push_back("clip " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                        std::to_string(h));
        return !throwAtClip;
    }
    void enterMonitor() override {}
    void exitMonitor() override {}
};

// The session as RemoteVideo.init leaves it, on an in-process link.
class Pump : public testing::Test {
protected:
    void SetUp() override {
        Session& s = session();
        s.updateRequest = UpdateRequest{};
        s.fullUpdateDone = 0;
        s.frameCount = 0;
        s.platformVersion = 0;
        s.captureState = 0;
        s.playbackLoaded = 0;
        controller = link.controller;
        auto protocol = std::make_unique<RFBProtocol>(link.release());
        RFBProtocol* p = protocol.get();
        s.connection = std::make_unique<RMConnection>(std::move(protocol));
        s.desktop = new Desktop;
        auto screen = std::make_unique<RFBScreen>(p);
        screen->setBuffers(frame.data(), nullptr, frame.size(), 0);
        p->bindComponents(nullptr, nullptr, screen.get(), nullptr);
        s.desktop->screen = std::move(screen);
    }
    void TearDown() override {
        Session& s = session();
        delete s.desktop;
        s.desktop = nullptr;
        s.connection.reset();
    }
    void controllerSends(const std::vector<uint8_t>& bytes) { testing_support::send(controller, bytes); }
    // The incremental flags of the update requests the viewer sent.
    std::vector<int> requests() {
        std::vector<uint8_t> sent = testing_support::drain(controller, 50);
        std::vector<int> flags;
        for (size_t i = 0; i + 10 <= sent.size() && sent[i] == 3; i += 10) flags.push_back(sent[i + 1]);
        return flags;
    }

    testing_support::Link link;
    int controller = -1;
    std::vector<uint8_t> frame = std::vector<uint8_t>(1024 * 768 * 4);
    Recorder host;
};

std::vector<uint8_t> blocks(std::initializer_list<std::pair<uint8_t, uint8_t>> at) {
    AstStream s;
    for (auto [c, r] : at) s.flatBlock(c, r, 100);
    return s.end().payload();
}

}  // namespace

TEST_F(Pump, FirstFrameOf640x480IsANewResolution) {
    controllerSends(updateMessage(640, 480, blocks({{3, 5}, {0, 0}, {7, 1}})));
    EXPECT_TRUE(runImage(host));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"resolution 640x480", "clip 3,5,8,8", "clip 0,0,8,8", "clip 7,1,8,8"}));
    EXPECT_EQ(session().platformVersion, 87);
    EXPECT_EQ(session().frameCount, 1);
    EXPECT_EQ(requests(), std::vector<int>{0});
    // The same size again: no new resolution, and the request is incremental.
    host.calls.clear();
    controllerSends(updateMessage(640, 480, blocks({{1, 1}})));
    EXPECT_TRUE(runImage(host));
    EXPECT_EQ(host.calls, std::vector<std::string>{"clip 1,1,8,8"});
    EXPECT_EQ(requests(), std::vector<int>{1});
}

TEST_F(Pump, AFirstFrameOf639x479IsNoChange) {
    controllerSends(updateMessage(639, 479, blocks({})));
    EXPECT_TRUE(runImage(host));
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(session().platformVersion, 0);
}

TEST_F(Pump, OtherMessagesHaveNoFollowUp) {
    controllerSends(cursorMessage(1, 2, 3, 4));
    EXPECT_FALSE(runImage(host));
    controllerSends({22, 0});
    EXPECT_FALSE(runImage(host));
    EXPECT_EQ(session().frameCount, 0);
    EXPECT_TRUE(requests().empty());
}

TEST_F(Pump, AFailedDecodeIsStillCountedAndAnswered) {
    controllerSends(updateMessage(640, 480, {}, 87, 0, 0));
    EXPECT_FALSE(runImage(host));
    EXPECT_EQ(session().frameCount, 1);
    EXPECT_EQ(requests(), std::vector<int>{0});
    EXPECT_EQ(host.calls, std::vector<std::string>{"resolution 640x480"});
}

TEST_F(Pump, AThrowingClipCallbackEndsTheClipsButNotTheFrame) {
    host.throwAtClip = true;
    controllerSends(updateMessage(639, 479, blocks({{0, 0}, {1, 0}})));
    EXPECT_TRUE(runImage(host));
    EXPECT_EQ(host.calls, std::vector<std::string>{"clip 0,0,8,8"});
    EXPECT_EQ(requests(), std::vector<int>{0});
}

TEST_F(Pump, RefreshAndChangeScreenInfoMakeTheNextRequestFull) {
    updateImage(host);
    updateImage(host);
    refresh(host);
    updateImage(host);
    // Level and mode as the screen has them: nothing goes to the controller for them.
    changeScreenInfo(host, 0, 0);
    updateImage(host);
    updateImage(host);
    EXPECT_EQ(requests(), (std::vector<int>{0, 1, 0, 0, 1}));
}

TEST_F(Pump, FrameCounter) {
    controllerSends(updateMessage(639, 479, blocks({})));
    controllerSends(updateMessage(639, 479, blocks({})));
    session().frameCount = 5;
    session().frameCount = 0;  // as resetFPS
    runImage(host);
    runImage(host);
    EXPECT_EQ(session().frameCount, 2);
}

TEST_F(Pump, PlaybackSendsNoRequestAndStartsNoCapture) {
    const std::vector<uint8_t> update = updateMessage(639, 479, blocks({{0, 0}}));
    std::FILE* recording = std::tmpfile();
    std::fwrite(update.data(), 1, update.size(), recording);
    std::rewind(recording);
    session().playbackFile = recording;
    session().playbackLoaded = 1;
    session().captureState = 1;
    EXPECT_TRUE(runImage(host));
    EXPECT_EQ(session().captureState, 1);
    EXPECT_TRUE(requests().empty());
    // Rewind: the same update is played again.
    session().playbackState = 2;
    EXPECT_TRUE(runImage(host));
    EXPECT_EQ(session().playbackState, 1);
    session().playbackLoaded = 0;
    session().playbackFile = nullptr;
    session().captureState = 0;
    std::fclose(recording);
}

TEST_F(Pump, ATimeOutReachesTheErrorHandler) {
    auto* protocol = static_cast<RFBProtocol*>(session().connection->getProtocol());
    protocol->channel()->socket().setWaitMillis(50);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(runImage(host));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(host.calls, std::vector<std::string>{"error -2"});
    EXPECT_EQ(out.rfind("[runImage()] Error Code: -2\tReason: ", 0), 0u) << out;
}
