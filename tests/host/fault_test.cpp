// Broken links: a whole session scripted from the controller's side, cut at every byte
// offset or sent one byte at a time, and recordings cut at every byte offset.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "host_events_stub.h"
#include "base/host_events.h"
#include "pump_fixture.h"
#include "host/recording.h"
#include "diag_capture.h"

using namespace remotevideo;
using namespace testing_support;

namespace {

struct HostCounts final : testing_support::HostEventsStub {
    int privilege = 0;
    int language = 0;
    void privilegeCtrl(int32_t, int32_t, const uint8_t*) override { ++privilege; }
    void screenUILangConf(int32_t) override { ++language; }
};

enum class Kind { Update, Privilege, Language, Other };

struct Script {
    std::vector<uint8_t> bytes;
    size_t handshakeEnd = 0;
    struct Message {
        size_t end;
        Kind kind;
    };
    std::vector<Message> messages;

    void add(const std::vector<uint8_t>& m, Kind kind) {
        bytes.insert(bytes.end(), m.begin(), m.end());
        messages.push_back({bytes.size(), kind});
    }
};

Script sessionScript() {
    Script s;
    sim::Bytes h;
    h.field("RFB 003.008\n", 12).u8(1).u8(1).field("", 24).u32(0);
    h.u16(64).u16(32).raw(std::vector<uint8_t>(16)).u32(4).text("demo").u32(0).u32(1).text("abc").u8(0);
    s.bytes = h.bytes();
    s.handshakeEnd = s.bytes.size();
    const std::vector<uint16_t> shape(16, 0x8F0F);
    s.add(updateMessage(64, 32, blocks({{0, 0}, {3, 1}}), 87, 1), Kind::Update);
    s.add(cursorMessage(2, 3, 4, 4, &shape), Kind::Other);
    s.add({53, 1, 0, 1, 1}, Kind::Other);  // keyboard and mouse status
    sim::Bytes privilege;
    privilege.u8(57).u32(1).u32(2).raw(std::vector<uint8_t>(256, 7));
    s.add(privilege.bytes(), Kind::Privilege);
    s.add({22, 5}, Kind::Other);  // keep-alive
    s.add(updateMessage(64, 32, blocks({{1, 1}})), Kind::Update);
    s.add({60, 0, 0, 0, 2}, Kind::Language);
    s.add(updateMessage(64, 32, blocks({{7, 3}, {2, 2}})), Kind::Update);
    return s;
}

struct Outcome {
    bool loggedIn = false;
    int passes = 0;
    int frames = 0;
    int privilege = 0;
    int language = 0;
    std::vector<std::string> errors;
    std::string report;  // what the frame pump printed
    bool operator==(const Outcome&) const = default;
};

// The frame pump's line for a controller that stopped sending.
const std::string kClosedReport = "[runImage()] Error Code: -1\tReason: Read: Socket closed\n\n";

// What a session must show when the controller stops after `cut` bytes of the script.
Outcome expected(const Script& script, size_t cut) {
    Outcome o;
    if (cut < script.handshakeEnd) return o;
    o.loggedIn = true;
    for (const Script::Message& m : script.messages) {
        if (m.end > cut) break;
        ++o.passes;
        o.frames += m.kind == Kind::Update ? 1 : 0;
        o.privilege += m.kind == Kind::Privilege ? 1 : 0;
        o.language += m.kind == Kind::Language ? 1 : 0;
    }
    ++o.passes;  // the pass that finds the link gone
    o.errors = {"error -1"};
    o.report = kClosedReport;
    return o;
}

// A whole session on the viewer end of `viewerFd`, as the entry points drive it: login,
// the four components, and frame-pump passes until the host is told of an error.
Outcome runSession(int viewerFd) {
    Session& s = session();
    s.updateRequest = UpdateRequest{};
    s.fullUpdateDone = 0;
    s.frameCount = 0;
    auto socket = TcpSocket::adopt(viewerFd);
    socket->setWaitMillis(2000);
    s.connection =
        std::make_unique<RMConnection>(std::make_unique<RFBProtocol>(std::make_unique<SocketChannel>(std::move(socket))));

    Outcome o;
    LoginRecord login;
    std::strcpy(login.userName, "admin");
    o.loggedIn = s.connection->connect(ConnectParams{}) && s.connection->login(login);
    if (o.loggedIn) {
        std::vector<uint8_t> frame(64 * 32 * 4);
        std::vector<uint8_t> cursor(20 + 4 * 4 * 4);
        HostCounts events;
        Recorder host;
        setUpViewer(SessionUse(), &events, {frame, cursor});
        testing_support::DiagCapture diagnostics;
        while (host.calls.empty() || host.calls.back().rfind("error", 0) != 0) {
            runImage(host);
            ++o.passes;
        }
        o.report = diagnostics.out();
        for (const std::string& c : host.calls) {
            if (c.rfind("error", 0) == 0) o.errors.push_back(c);
        }
        o.frames = s.frameCount;
        o.privilege = events.privilege;
        o.language = events.language;
    }
    tearDownViewer();
    return o;
}

// Under ThreadSanitizer each new screen's 6 MiB video buffer is cleared byte by byte
// through the sanitizer: every seventh cut keeps the run within the test's time.
#if defined(__SANITIZE_THREAD__)
constexpr size_t kCutStep = 7;
#else
constexpr size_t kCutStep = 1;
#endif

enum class Cut { HalfClose, Close };

// The controller sends the first `cut` bytes and stops sending (or closes outright).
Outcome cutSession(const Script& script, size_t cut, Cut how) {
    SocketPair p = makeSocketPair();
    if (cut > 0) send(p.controller, std::vector<uint8_t>(script.bytes.begin(), script.bytes.begin() + cut));
    if (how == Cut::HalfClose) {
        ::shutdown(p.controller, SHUT_WR);
    } else {
        ::close(p.controller);
        p.controller = -1;
    }
    Outcome o = runSession(p.viewer);
    if (p.controller >= 0) ::close(p.controller);
    return o;
}

}  // namespace

TEST(BrokenLink, EveryCutEndsWithASocketFailureAndANewSessionWorks) {
    const Script script = sessionScript();
    const Outcome whole = expected(script, script.bytes.size());
    ASSERT_EQ(whole.frames, 3);
    for (size_t cut = 0; cut <= script.bytes.size(); cut += kCutStep) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        EXPECT_EQ(cutSession(script, cut, Cut::HalfClose), expected(script, cut));
        // A controller that closes outright may also fail the viewer's next send: the
        // session ends no later, and with the same code.
        const Outcome closed = cutSession(script, cut, Cut::Close);
        const Outcome bound = expected(script, cut);
        EXPECT_LE(closed.frames, bound.frames);
        if (closed.loggedIn) {
            EXPECT_EQ(closed.errors, std::vector<std::string>{"error -1"});
            EXPECT_TRUE(closed.report == kClosedReport ||
                        closed.report == "[runImage()] Error Code: -1\tReason: Write: Socket closed\n\n")
                << closed.report;
        }
        ASSERT_EQ(cutSession(script, script.bytes.size(), Cut::HalfClose), whole);
    }
}

TEST(BrokenLink, ASessionSentOneByteAtATimeReadsLikeAWholeOne) {
    const Script script = sessionScript();
    SocketPair p = makeSocketPair();
    Background controller([&] {
        for (uint8_t b : script.bytes) {
            send(p.controller, {b});
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::shutdown(p.controller, SHUT_WR);
    });
    EXPECT_EQ(runSession(p.viewer), expected(script, script.bytes.size()));
    controller.join();
    ::close(p.controller);
}

namespace {

class CutRecording : public Pump {
protected:
    void TearDown() override {
        recording::unload();
        session().recording.playbackState = PlaybackState::None;
        Pump::TearDown();
    }
};

// Offsets inside an update message at which one of the reader's exact reads ends: type,
// padding, x, y, width, height, encoding, cursor mode, length, data.
std::set<size_t> readEnds(size_t dataLength) { return {0, 1, 4, 6, 8, 10, 12, 16, 20, 24, 24 + dataLength}; }

}  // namespace

TEST_F(CutRecording, EveryCutPlaysToItsEndOrDamageCode) {
    std::vector<uint8_t> file;
    std::vector<size_t> recordEnds;
    std::set<size_t> boundaries;
    for (const auto& payload : {blocks({{0, 0}}), blocks({{1, 0}, {2, 1}}), blocks({{3, 2}})}) {
        const std::vector<uint8_t> record = updateMessage(640, 480, payload);
        for (size_t at : readEnds(payload.size())) boundaries.insert(file.size() + at);
        file.insert(file.end(), record.begin(), record.end());
        recordEnds.push_back(file.size());
    }
    const std::string path = ::testing::TempDir() + "fault_test_recording";
    for (size_t cut = 0; cut <= file.size(); ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(cut));
        ASSERT_TRUE(recording::load(path.c_str()));
        session().frameCount = 0;
        host.calls.clear();
        int passes = 0;
        while (host.calls.empty() || host.calls.back().rfind("error", 0) != 0) {
            runImage(host);
            ASSERT_LT(++passes, 10);
        }
        int whole = 0;
        for (size_t end : recordEnds) whole += end <= cut ? 1 : 0;
        EXPECT_EQ(session().frameCount, whole);
        EXPECT_EQ(host.calls.back(), boundaries.count(cut) ? "error -4" : "error -5");
        // Past its end the file stays at its end.
        runImage(host);
        EXPECT_EQ(host.calls.back(), "error -5");
        ASSERT_TRUE(recording::unload());
    }
    std::remove(path.c_str());
}
