// keepActive, checkValidUser and RemoteVideo.init beside a destory, a second keepActive or a
// second init on another thread, their deadlines, and the line each failure leaves for the
// host. Under AddressSanitizer and ThreadSanitizer these fail on a release under a connect
// and on a race with the connection's set-up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "base/failure.h"
#include "host/connection_entry.h"
#include "host/session.h"
#include "host/viewer.h"
#include "platform/net.h"
#include "raw_listener.h"
#include "scripted_peer.h"
#include "transport/tcp_socket.h"
#include "diag_capture.h"

using namespace remotevideo;
using namespace std::chrono_literals;
using testing_support::RawListener;

namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
    bool ok = false;
    std::string line;  // what lastFailure would give after a false
    Clock::duration took{};
};

ConnectParams paramsFor(const char* host, int port) {
    ConnectParams p;
    std::strncpy(p.host, host, sizeof p.host - 1);
    p.port = port;
    return p;
}

// keepActive as the JNI layer runs it, without the JNI types.
Outcome keepActive(const char* host, int port) {
    failure::Scope scope("keepActive");
    const auto start = Clock::now();
    Outcome o;
    o.ok = entry::keepActive(paramsFor(host, port));
    o.took = Clock::now() - start;
    o.line = scope.line();
    scope.finish(o.ok);
    return o;
}

Outcome checkValidUser(const char* user, const char* password) {
    failure::Scope scope("checkValidUser");
    const auto start = Clock::now();
    Outcome o;
    SessionUse use;
    LoginRecord r;
    std::strncpy(r.userName, user, sizeof r.userName - 1);
    std::strncpy(r.password, password, sizeof r.password - 1);
    o.ok = entry::loginMayBeTried(use) && entry::checkValidUser(use, r);
    o.took = Clock::now() - start;
    o.line = scope.line();
    scope.finish(o.ok);
    return o;
}

bool connectPending() {
    MutexLock lock(session().useLock);
    return session().pendingConnect != nullptr;
}

void waitUntilPending() {
    while (!connectPending()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);  // well inside the wait for an answer
}

bool hasConnection() {
    MutexLock lock(session().useLock);
    return session().connection != nullptr;
}

class Connect : public testing::Test {
protected:
    void SetUp() override { TcpSocket::defaultWaitMillis = 5000; }
    void TearDown() override {
        closeViewer();
        platform::AddressList::setStandIn(nullptr);
        // What an abandoned look-up still runs finishes before the process does.
        while (platform::AddressList::pending() > 0) std::this_thread::sleep_for(5ms);
    }
};

}  // namespace

// The connect that gets no answer ends as soon as the destory or the second keepActive
// comes; nothing it used is released under it; only the second keepActive's connection
// stays. Each case once on a dead address and once on a silent controller (the connect went
// through, the version never comes).
TEST_F(Connect, ADestoryOrANewerKeepActiveEndsAConnectInProgress) {
    sim::ControllerSim live(sim::SimOptions{});
    const int livePort = live.start();
    ASSERT_GT(livePort, 0);
    RawListener dead("127.0.0.1", 0, true);
    ASSERT_TRUE(dead.ok()) << "could not fill a loopback listener's accept queue";
    RawListener silent("127.0.0.1", 0);
    ASSERT_TRUE(silent.ok());
    for (const int port : {dead.port(), silent.port()}) {
        for (const bool byDestory : {true, false}) {
            SCOPED_TRACE(std::string(port == dead.port() ? "dead address, " : "silent controller, ") +
                         (byDestory ? "destory" : "second keepActive"));
            testing_support::DiagCapture diagnostics;
            auto first = std::async(std::launch::async, [port] { return keepActive("127.0.0.1", port); });
            waitUntilPending();
            bool second = false;
            if (byDestory) {
                closeViewer();
            } else {
                second = keepActive("127.0.0.1", livePort).ok;
            }
            ASSERT_EQ(first.wait_for(2s), std::future_status::ready);
            const Outcome o = first.get();
            const std::string out = diagnostics.out();
            EXPECT_FALSE(o.ok);
            EXPECT_LT(o.took, 2s);
            const std::string by = byDestory ? "RemoteVideo.destory" : "a newer keepActive";
            EXPECT_EQ(o.line, "[keepActive] 127.0.0.1 port " + std::to_string(port) + ": the connect was ended by " + by);
            EXPECT_NE(out.find("[keepActive] the connect to 127.0.0.1 port " + std::to_string(port) + " was ended by " + by +
                               "\n"),
                      std::string::npos)
                << out;
            EXPECT_EQ(second, !byDestory);
            EXPECT_EQ(hasConnection(), !byDestory);
            closeViewer();
            // The next connect to the silent controller must find room in its queue.
            if (port == silent.port()) ::close(silent.acceptOne());
        }
    }
}

// A RemoteVideo.init on a third thread while keepActive connects finds no connection to set
// a viewer up on, and the checks of the others race with nothing of the connect.
TEST_F(Connect, NothingUsesAConnectionBeforeItsHandshakeWentThrough) {
    RawListener silent("127.0.0.1", 0);
    ASSERT_TRUE(silent.ok());
    testing_support::DiagCapture diagnostics;
    auto connecting = std::async(std::launch::async, [&] { return keepActive("127.0.0.1", silent.port()); });
    waitUntilPending();
    std::atomic<bool> stop{false};
    std::thread others([&] {
        while (!stop.load()) {
            SessionUse use;
            EXPECT_FALSE(ViewerSetUp(use));
            EXPECT_FALSE(entry::loginMayBeTried(use));
        }
    });
    std::this_thread::sleep_for(100ms);
    stop = true;
    others.join();
    closeViewer();
    EXPECT_FALSE(connecting.get().ok);
    const std::string out = diagnostics.out();
    EXPECT_NE(out.find("[RemoteVideo.init] no connection: the viewer is not set up"), std::string::npos);
}

// The socket wait bounds the whole of keepActive and of checkValidUser: a controller that
// sends a byte now and then inside the wait does not stretch them.
TEST_F(Connect, OneDeadlineForAWholeSetUpCall) {
    TcpSocket::defaultWaitMillis = 400;
    RawListener slow("127.0.0.1", 0);
    ASSERT_TRUE(slow.ok());
    testing_support::Background peer([&] {
        const int fd = slow.acceptOne();
        // Twelve bytes of version, one every 100 ms: each within the wait, 1.2 s in all.
        for (int i = 0; i < 12; ++i) {
            const uint8_t b = static_cast<uint8_t>("RFB 003.008\n"[i]);
            if (::send(fd, &b, 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(100ms);
        }
        ::close(fd);
    });
    const Outcome o = keepActive("127.0.0.1", slow.port());
    EXPECT_FALSE(o.ok);
    EXPECT_LT(o.took, 800ms);
    EXPECT_EQ(o.line, "[keepActive] 127.0.0.1 port " + std::to_string(slow.port()) +
                          ": no answer within the 400 ms limit, in the version exchange");
}

TEST_F(Connect, TheLoginHasOneDeadlineToo) {
    TcpSocket::defaultWaitMillis = 400;
    RawListener slow("127.0.0.1", 0);
    ASSERT_TRUE(slow.ok());
    testing_support::Background peer([&] {
        const int fd = slow.acceptOne();
        testing_support::send(fd, std::vector<uint8_t>{'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n', 1, 16});
        // The 24-byte preamble, a byte every 100 ms.
        for (int i = 0; i < 24; ++i) {
            const uint8_t b = 0;
            if (::send(fd, &b, 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(100ms);
        }
        ::close(fd);
    });
    ASSERT_TRUE(keepActive("127.0.0.1", slow.port()).ok);
    const Outcome o = checkValidUser("admin", "pw");
    closeViewer();  // the peer's next byte then finds the connection gone
    EXPECT_FALSE(o.ok);
    EXPECT_LT(o.took, 800ms);
    EXPECT_EQ(o.line, "[checkValidUser] no answer within the 400 ms limit, in the login");
}

namespace {

// A name server that does not answer until the test lets it.
std::mutex resolverLock;
std::condition_variable resolverGo;
bool resolverMayAnswer = false;

std::vector<std::string> stalledResolver(const char*) {
    std::unique_lock<std::mutex> lock(resolverLock);
    resolverGo.wait(lock, [] { return resolverMayAnswer; });
    return {"127.0.0.1"};
}

void letTheResolverAnswer() {
    std::lock_guard<std::mutex> lock(resolverLock);
    resolverMayAnswer = true;
    resolverGo.notify_all();
}

}  // namespace

// The name look-up is inside the deadline, and a destory ends the wait for it at once; the
// look-up left behind finishes on its own thread and frees what it found.
void stallTheResolver() {
    {
        std::lock_guard<std::mutex> lock(resolverLock);
        resolverMayAnswer = false;
    }
    platform::AddressList::setStandIn(stalledResolver);
}

TEST_F(Connect, ANameServerThatDoesNotAnswerIsWaitedForNoLongerThanTheDeadline) {
    stallTheResolver();
    TcpSocket::defaultWaitMillis = 300;
    testing_support::DiagCapture diagnostics;
    const Outcome timedOut = keepActive("controller.example", 5900);
    EXPECT_FALSE(timedOut.ok);
    EXPECT_LT(timedOut.took, 800ms);
    EXPECT_EQ(timedOut.line, "[keepActive] controller.example port 5900: the name was not resolved within 300 ms");
    EXPECT_EQ(diagnostics.err(), "getaddrinfo: no answer within 300 ms\n");

    TcpSocket::defaultWaitMillis = 5000;
    auto ended = std::async(std::launch::async, [] { return keepActive("controller.example", 5900); });
    waitUntilPending();
    closeViewer();
    ASSERT_EQ(ended.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(ended.get().line, "[keepActive] controller.example port 5900: the connect was ended by RemoteVideo.destory");
    EXPECT_EQ(platform::AddressList::pending(), 2);
    letTheResolverAnswer();
}

TEST_F(Connect, LookUpsThatNeverFinishAreNotPiledUpWithoutBound) {
    stallTheResolver();
    TcpSocket::defaultWaitMillis = 20;
    testing_support::DiagCapture diagnostics;
    for (int i = 0; i < platform::AddressList::kMaxPending; ++i) keepActive("controller.example", 5900);
    EXPECT_EQ(platform::AddressList::pending(), platform::AddressList::kMaxPending);
    const Outcome o = keepActive("controller.example", 5900);
    EXPECT_EQ(o.line,
              "[keepActive] controller.example port 5900: 8 earlier name look-ups have not finished; no "
              "further one is started");
    letTheResolverAnswer();
}

struct FailureCase {
    const char* name;
    sim::SimOptions options;
    bool login;        // the line is checkValidUser's
    std::string line;  // after "[keepActive] 127.0.0.1 port N: " or "[checkValidUser] "
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

sim::SimOptions with(std::function<void(sim::SimOptions&)> change) {
    sim::SimOptions o;
    o.listen = {"127.0.0.1"};
    change(o);
    return o;
}

class FailureLine : public Connect, public testing::WithParamInterface<FailureCase> {};

// What a host reads after each kind of refusal: the controller's own words where it gave
// some, and never the password, even when the controller repeats it.
TEST_P(FailureLine, SaysWhatFailedAndWhy) {
    const FailureCase& c = GetParam();
    sim::ControllerSim controller(c.options);
    const int port = controller.start();
    ASSERT_GT(port, 0);
    testing_support::DiagCapture diagnostics;
    Outcome o = keepActive("127.0.0.1", port);
    if (c.login) {
        ASSERT_TRUE(o.ok) << o.line;
        o = checkValidUser("admin", "s3cret-pw");
    }
    EXPECT_FALSE(o.ok);
    const std::string prefix = c.login ? "[checkValidUser] " : "[keepActive] 127.0.0.1 port " + std::to_string(port) + ": ";
    EXPECT_EQ(o.line, prefix + c.line);
    EXPECT_EQ(o.line.find("s3cret-pw"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Connect, FailureLine,
    testing::Values(
        FailureCase{"NotRfb", with([](auto& o) { o.versionText = "SSH-2.0-OpenSSH_9.2p1\r\n"; }), false,
                    "not an RFB server: it sent \"SSH-2.0-Open\", in the version exchange"},
        FailureCase{"BinaryBytes", with([](auto& o) { o.versionText = std::string("\x16\x03\x01\"\\", 5); }), false,
                    "not an RFB server: it sent \"\\x16\\x03\\x01\\x22\\x5C\\x00\\x00\\x00\\x00\\x00\\x00\\x00\", in the "
                    "version exchange"},
        FailureCase{"OtherVersion", with([](auto& o) { o.versionText = "RFB 003.007\n"; }), false,
                    "the controller speaks RFB 003.007, this viewer 003.008, in the version exchange"},
        FailureCase{"NoSecurityType", with([](auto& o) { o.securityTypes = {}; }), false,
                    "the controller offers no security type: \"no security type available\", in the choice of the "
                    "security type"},
        FailureCase{"LoginRefused", with([](auto& o) {
                        o.refuseAll = true;
                        o.refuseReason = "password s3cret-pw is wrong for admin";
                    }),
                    true, "the controller refused the login: \"password (password) is wrong for admin\""},
        FailureCase{"LoginRefusedWithoutReason", with([](auto& o) {
                        o.refuseAll = true;
                        o.refuseReason = "";
                    }),
                    true, "the controller refused the login (result 1, no reason given)"}),
    [](const testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

TEST_F(Connect, SocketFailuresInTheSystemsWords) {
    int closed;
    {
        RawListener gone("127.0.0.1", 0);
        closed = gone.port();
    }
    testing_support::DiagCapture diagnostics;
    EXPECT_EQ(keepActive("127.0.0.1", closed).line,
              "[keepActive] 127.0.0.1 port " + std::to_string(closed) + ": " + platform::socketErrorText(ECONNREFUSED));
    RawListener closing("127.0.0.1", 0);
    ASSERT_TRUE(closing.ok());
    testing_support::Background peer([&] { ::close(closing.acceptOne()); });
    EXPECT_EQ(keepActive("127.0.0.1", closing.port()).line,
              "[keepActive] 127.0.0.1 port " + std::to_string(closing.port()) +
                  ": the controller closed the connection, in the version exchange");
    // A call that went through clears the line.
    sim::ControllerSim live(sim::SimOptions{});
    const int port = live.start();
    EXPECT_FALSE(failure::last().empty());
    EXPECT_TRUE(keepActive("127.0.0.1", port).ok);
    EXPECT_EQ(failure::last(), "");
}

// Two RemoteVideo.init at once: the second is refused while the first sets up, and so is a
// keepActive that would take the first one's connection.
TEST_F(Connect, OneViewerSetUpAtATime) {
    sim::ControllerSim live(sim::SimOptions{});
    const int port = live.start();
    ASSERT_TRUE(keepActive("127.0.0.1", port).ok);
    {
        SessionUse use;
        testing_support::DiagCapture diagnostics;
        EXPECT_FALSE(ViewerSetUp(use)) << "before the login";
        EXPECT_EQ(diagnostics.out(),
                  "[RemoteVideo.init] not logged in (call RMConnection.checkValidUser first): the viewer is not set up\n");
    }
    ASSERT_TRUE(checkValidUser("admin", "pw").ok);
    SessionUse use;
    const ViewerSetUp first(use);
    ASSERT_TRUE(first);
    testing_support::DiagCapture diagnostics;
    EXPECT_FALSE(ViewerSetUp(use));
    EXPECT_FALSE(keepActive("127.0.0.1", port).ok);
    EXPECT_EQ(diagnostics.out(),
              "[RemoteVideo.init] another RemoteVideo.init is setting the viewer up; this one is refused\n"
              "[keepActive] the viewer is bound to the current connection; destroy it first\n");
}
