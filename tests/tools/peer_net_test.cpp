// The peers' socket calls that are more than one system call: the read with a time limit,
// the drain, and the whole sends and receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "peer_net.h"
#include "random_bytes.h"
#include "scripted_peer.h"

using testing_support::Background;

namespace {

// Both ends of a fresh pair, closed at the end.
struct Pair {
    peer_net::SocketPair ends = peer_net::connectedPair();
    Pair() {
        if (ends.viewer == peer_net::kInvalidSocket) ADD_FAILURE() << "no socket pair";
    }
    ~Pair() {
        closeViewer();
        peer_net::closeSocket(ends.controller);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;
    void closeViewer() {
        peer_net::closeSocket(ends.viewer);
        ends.viewer = peer_net::kInvalidSocket;
    }
};

}  // namespace

TEST(PeerNet, ReceiveWithinReadsWhatCameOrReportsTheLimit) {
    struct Case {
        std::string name;
        std::vector<uint8_t> sent;
        bool closed;
        long result;
    } cases[] = {
        {"nothing sent: the limit passes", {}, false, -1},
        {"bytes sent: they are read", {1, 2, 3}, false, 3},
        {"the peer closed: the end of the stream", {}, true, 0},
        {"bytes and then the close: the bytes first", {9}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        ASSERT_TRUE(peer_net::sendAll(p.ends.viewer, c.sent));
        if (c.closed) p.closeViewer();
        uint8_t buffer[8] = {};
        // A short limit where it is to pass, room for a slow loopback where it is not.
        const long n = peer_net::receiveWithin(p.ends.controller, buffer, c.result < 0 ? 50 : 2000);
        EXPECT_EQ(n, c.result);
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + std::max(n, 0L)), c.sent);
    }
}

TEST(PeerNet, DrainTakesEveryPieceUntilThePeerCloses) {
    Pair p;
    const std::vector<std::vector<uint8_t>> pieces = {{1}, {2, 3}, std::vector<uint8_t>(5000, 4)};
    std::vector<uint8_t> expected;
    for (const auto& piece : pieces) expected.insert(expected.end(), piece.begin(), piece.end());
    Background viewer([&] {
        // Gaps well inside the idle limit: one drain takes them all.
        for (const auto& piece : pieces) {
            peer_net::sendAll(p.ends.viewer, piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        p.closeViewer();
    });
    EXPECT_EQ(peer_net::drain(p.ends.controller, 2000), expected);
}

TEST(PeerNet, DrainWithoutIdleTimeTakesWhatArrivedAndReturns) {
    Pair p;
    const std::vector<uint8_t> sent = {5, 6, 7};
    ASSERT_TRUE(peer_net::sendAll(p.ends.viewer, sent));
    ASSERT_EQ(remotevideo::platform::waitReadable(p.ends.controller, 2000), remotevideo::platform::WaitResult::Ready);
    // The peer stays open: a drain that waited for more would not return.
    EXPECT_EQ(peer_net::drain(p.ends.controller, 0), sent);
}

TEST(PeerNet, WholeSendsAndReceivesCarryMoreThanTheSocketHolds) {
    Pair p;
    std::mt19937 rng(7);
    const std::vector<uint8_t> sent = testing_support::randomBytes(rng, size_t{4} << 20);
    std::vector<uint8_t> got(sent.size());
    bool received = false;
    Background controller([&] { received = peer_net::receiveAll(p.ends.controller, got); });
    EXPECT_TRUE(peer_net::sendAll(p.ends.viewer, sent));
    controller.join();
    EXPECT_TRUE(received);
    EXPECT_TRUE(got == sent);
}

TEST(PeerNet, ReceiveAllFailsWhenThePeerClosesFirst) {
    Pair p;
    const uint8_t four[4] = {1, 2, 3, 4};
    ASSERT_TRUE(peer_net::sendAll(p.ends.viewer, four));
    p.closeViewer();
    uint8_t ten[10];
    EXPECT_FALSE(peer_net::receiveAll(p.ends.controller, ten));
}
