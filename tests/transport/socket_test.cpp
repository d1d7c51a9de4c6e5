#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "host/errmsg.h"
#include "scripted_peer.h"
#include "transport/socket_channel.h"

using namespace remotevideo;
using testing_support::Background;
using testing_support::Link;

namespace {

std::vector<uint8_t> pattern(size_t n, uint8_t seed = 0) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

ErrMsg readFailure(SocketChannel& channel, size_t n) {
    std::vector<uint8_t> buf(n);
    try {
        channel.readExact(buf.data(), n);
    } catch (const ErrMsg& e) {
        return e;
    }
    ADD_FAILURE() << "readExact of " << n << " bytes did not throw";
    return {};
}

std::vector<uint8_t> fileBytes(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::vector<uint8_t> out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
    return out;
}

}  // namespace

TEST(TcpSocket, SilentPeerTimesOutWithLoweredLimit) {
    Link link;
    link.channel->socket().setWaitMillis(50);
    ErrMsg e = readFailure(*link.channel, 1);
    EXPECT_EQ(e.code, -2);
    EXPECT_STREQ(e.reason, "Socket Read Timeout\n");
}

TEST(TcpSocket, ClosedPeerIsSocketClosed) {
    Link link;
    testing_support::send(link.controller, {1, 2});
    link.closeController();
    ErrMsg e = readFailure(*link.channel, 3);  // two bytes arrive, then the close
    EXPECT_EQ(e.code, -1);
    EXPECT_STREQ(e.reason, "Read: Socket closed\n");
}

TEST(TcpSocket, WriteToClosedPeerFails) {
    Link link;
    link.closeController();
    uint8_t b = 0;
    try {
        link.channel->socket().write(&b, 1);
        FAIL() << "write did not throw";
    } catch (const ErrMsg& e) {
        EXPECT_EQ(e.code, -1);
        EXPECT_STREQ(e.reason, "Write: Socket closed\n");
    }
}

TEST(TcpSocket, ByteByByteWithinTheLimitNeverTimesOut) {
    Link link;
    link.channel->socket().setWaitMillis(300);
    const auto sent = pattern(12);
    Background peer([&] {
        for (uint8_t b : sent) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            testing_support::send(link.controller, {b});
        }
    });
    std::vector<uint8_t> got(sent.size());
    link.channel->readExact(got.data(), got.size());
    EXPECT_EQ(got, sent);
}

TEST(TcpSocket, UnresolvableHostFailsWithoutThrowing) {
    TcpSocket s("no-such-host.invalid", 5900);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(s.connect());
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("getaddrinfo: ", 0), 0u);
    EXPECT_EQ(s.handle(), platform::kInvalidSocket);
}

TEST(TcpSocket, RefusedConnectionPrintsAndFails) {
    int port;
    {
        sim::ControllerSim closed(sim::SimOptions{});
        port = closed.start();
        ASSERT_GT(port, 0);
    }
    TcpSocket s("127.0.0.1", port);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(s.connect());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("connect failed sd:"), std::string::npos);
}

TEST(TcpSocket, ASocketThatNeverConnectedFailsAtOnce) {
    // Not a time-out after the whole wait: there is nothing to wait for.
    SocketChannel channel(std::make_unique<TcpSocket>("127.0.0.1", 1));
    EXPECT_FALSE(channel.socket().connect());
    EXPECT_EQ(readFailure(channel, 1).code, ErrMsg::kSocketFailure);
    SocketChannel::Message m(channel);
    channel.writeU8(1);
    try {
        channel.flush();
        ADD_FAILURE() << "flush on a socket that never connected did not throw";
    } catch (const ErrMsg& e) {
        EXPECT_EQ(e.code, ErrMsg::kSocketFailure);
    }
}

TEST(TcpSocket, ConnectsToAListener) {
    sim::ControllerSim controller(sim::SimOptions{});
    int port = controller.start();
    ASSERT_GT(port, 0);
    SocketChannel channel("localhost", port);
    ASSERT_TRUE(channel.socket().connect());
    char version[12];
    channel.readExact(version, sizeof version);
    EXPECT_EQ(std::string(version, 12), "RFB 003.008\n");
}

TEST(TcpSocket, CaptureTeeCopiesExactlyWhatWasRead) {
    Link link;
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    link.channel->socket().setCapture(true, capture);
    const auto sent = pattern(300, 3);
    Background peer([&] {
        // Short pieces, so that receives return less than was asked.
        for (size_t i = 0; i < sent.size(); i += 37) {
            std::vector<uint8_t> piece(sent.begin() + static_cast<long>(i),
                                       sent.begin() + static_cast<long>(std::min(sent.size(), i + 37)));
            testing_support::send(link.controller, piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<uint8_t> got(250);
    link.channel->readExact(got.data(), got.size());
    peer.join();
    EXPECT_EQ(fileBytes(capture), got);  // the 50 bytes not read are not in the file
    link.channel->socket().setCapture(false, nullptr);
    std::fclose(capture);
}

struct PlaybackCase {
    const char* name;
    size_t fileSize;
    std::vector<size_t> reads;  // readExact sizes; the last one fails
    int32_t code;
    const char* reason;
};
void PrintTo(const PlaybackCase& c, std::ostream* os) { *os << c.name; }

class Playback : public testing::TestWithParam<PlaybackCase> {};

TEST_P(Playback, EndsWithTheRightCode) {
    const PlaybackCase& c = GetParam();
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const auto content = pattern(c.fileSize, 9);
    if (!content.empty()) std::fwrite(content.data(), 1, content.size(), f);
    std::rewind(f);
    Link link;  // the network end stays silent: playback must not touch it
    link.channel->socket().setWaitMillis(50);
    link.channel->socket().setPlayback(true, f);
    std::vector<uint8_t> all;
    for (size_t i = 0; i + 1 < c.reads.size(); ++i) {
        std::vector<uint8_t> buf(c.reads[i]);
        link.channel->readExact(buf.data(), buf.size());
        all.insert(all.end(), buf.begin(), buf.end());
    }
    EXPECT_EQ(all, std::vector<uint8_t>(content.begin(), content.begin() + static_cast<long>(all.size())));
    ErrMsg e = readFailure(*link.channel, c.reads.back());
    EXPECT_EQ(e.code, c.code);
    EXPECT_STREQ(e.reason, c.reason);
    std::fclose(f);
}

INSTANTIATE_TEST_SUITE_P(
    TcpSocket, Playback,
    testing::Values(PlaybackCase{"EndsAtAMessageBoundary", 10, {4, 6, 1}, -4, "Read: File closed\n"},
                    PlaybackCase{"EndsInsideARead", 10, {4, 8}, -5, "Read: File maybe curropted\n"},
                    PlaybackCase{"EmptyFile", 0, {1}, -4, "Read: File closed\n"}),
    [](const testing::TestParamInfo<PlaybackCase>& i) { return std::string(i.param.name); });
