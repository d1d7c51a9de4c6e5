// The session as RemoteVideo.init leaves it, on an in-process link, with a recorder in
// place of the host's callbacks.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ast_stream.h"
#include "host/desktop.h"
#include "host/frame_pump.h"
#include "host/session.h"
#include "host/viewer.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "protocol/connection.h"
#include "scripted_peer.h"
#include "session/privilege.h"
#include "host/recording.h"
#include "transport/capture_file.h"
#include "viewer_fixture.h"

namespace testing_support {

using namespace remotevideo;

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

// Whatever a test left open or requested of the recording ends.
inline void endRecording() {
    Session& s = session();
    recording::unload();
    s.recording.capture.reset();
    s.recording.captureState = CaptureState::Idle;
    s.recording.playbackState = PlaybackState::None;
}

// The session connected to a controller on loopback and logged in as admin, as keepActive
// and checkValidUser leave it; no viewer set up yet.
inline ::testing::AssertionResult connectSession(Session& s, int port) {
    ConnectParams params;
    std::snprintf(params.host, sizeof params.host, "127.0.0.1");
    params.port = port;
    LoginRecord login;
    std::snprintf(login.userName, sizeof login.userName, "admin");
    s.connection = std::make_unique<RMConnection>(std::make_unique<RFBProtocol>());
    if (!s.connection->connect(params)) return ::testing::AssertionFailure() << "no connection to port " << port;
    if (!s.connection->login(login)) return ::testing::AssertionFailure() << "the login was refused";
    return ::testing::AssertionSuccess();
}

// The session as RemoteVideo.init leaves it, on an in-process link.
class Pump : public ::testing::Test {
protected:
    void SetUp() override {
        Session& s = session();
        s.resetViewerState();
        controller = link.controller;
        s.connection = std::make_unique<RMConnection>(std::make_unique<RFBProtocol>(link.release()));
        setUpViewer(SessionUse(), nullptr, {frame, {}});
    }
    void TearDown() override { tearDownViewer(); }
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

inline std::vector<uint8_t> blocks(std::initializer_list<std::pair<uint8_t, uint8_t>> at) {
    AstStream s;
    for (auto [c, r] : at) s.flatBlock(c, r, 100);
    return s.end().payload();
}

}  // namespace testing_support
