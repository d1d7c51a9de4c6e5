#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "controller_core.h"
#include "base/char_bytes.h"
#include "base/errmsg.h"
#include "raw_listener.h"
#include "scripted_peer.h"
#include "transport/capture_file.h"
#include "transport/socket_channel.h"
#include "diag_capture.h"

using namespace remotevideo;
using testing_support::Background;
using testing_support::Link;
using testing_support::RawListener;

namespace {

// Byte i is seed + 7 * i modulo 256, so seed 3 gives 3, 10, 17. As 7 is odd, no value repeats
// within 256 bytes, and a lost, doubled or shifted byte shows up in a comparison. Different seeds
// tell two sources in one test apart.
std::vector<uint8_t> pattern(size_t n, uint8_t seed = 0) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// Hands the thrown error back by value, so that the caller can check its fields outside a catch
// block. ADD_FAILURE is used because FAIL() returns without a value and would not compile here;
// without a throw the caller goes on with an empty ErrMsg.
ErrMsg readFailure(SocketChannel& channel, size_t n) {
    std::vector<uint8_t> buf(n);
    try {
        channel.readExact({buf.data(), n});
    } catch (const ErrMsg& e) {
        return e;
    }
    ADD_FAILURE() << "readExact of " << n << " bytes did not throw";
    return {};
}

std::vector<uint8_t> fileBytes(std::FILE* f) {
    // Bytes still in the stream's buffer have to be written out, and the position moved back,
    // before the same stream can be read from its start.
    std::fflush(f);
    std::rewind(f);
    std::vector<uint8_t> out;
    // An int, not a char: a data byte of 0xFF must stay distinct from EOF.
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
        // The first write already has to throw. With gtest's default settings FAIL() below returns
        // from the test rather than throwing, so the catch cannot swallow it.
        link.channel->socket().write({&b, 1});
        FAIL() << "write did not throw";
    } catch (const ErrMsg& e) {
        EXPECT_EQ(e.code, -1);
        EXPECT_STREQ(e.reason, "Write: Socket closed\n");
    }
}

TEST(TcpSocket, ByteByByteWithinTheLimitNeverTimesOut) {
    Link link;
    // Twelve bytes at 40 ms each take at least 480 ms, more than this limit. The read can succeed
    // only if the limit applies to each wait for more bytes and not to the whole readExact.
    link.channel->socket().setWaitMillis(300);
    const auto sent = pattern(12);
    Background peer([&] {
        for (uint8_t b : sent) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            testing_support::send(link.controller, {b});
        }
    });
    std::vector<uint8_t> got(sent.size());
    link.channel->readExact(got);
    EXPECT_EQ(got, sent);
}

// A wait for the next message keeps to the host's limits: where the socket's wait limit or
// deadline is the shorter, it leaves the waiting to the read, which reports the time-out.
TEST(TcpSocket, AWaitForDataLongerThanTheHostsLimitsIsLeftToTheRead) {
    Link link;
    EXPECT_FALSE(link.channel->awaitData(50));  // a silent controller, within the limits
    link.channel->socket().setWaitMillis(50);
    // Nothing has been sent, so true does not mean that data is there: 60 s exceeds the 50 ms
    // limit, and the caller is told to go on to the read.
    EXPECT_TRUE(link.channel->awaitData(60000));
    // Raised out of the way, so that the deadline set next is the only limit shorter than the
    // wait.
    link.channel->socket().setWaitMillis(60000);
    link.channel->socket().setDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(50), 50);
    EXPECT_TRUE(link.channel->awaitData(60000));
    uint8_t b = 0;
    EXPECT_THROW(link.channel->readExact({&b, 1}), ErrMsg);
}

TEST(TcpSocket, UnresolvableHostFailsWithoutThrowing) {
    // The .invalid top-level domain is reserved and never resolves, so no real host can answer.
    TcpSocket s("no-such-host.invalid", 5900);
    testing_support::DiagCapture diagnostics;
    EXPECT_FALSE(s.connect());
    // rfind with position 0 can match only at the start, which makes this a "begins with" test.
    EXPECT_EQ(diagnostics.err().rfind("getaddrinfo: ", 0), 0u);
    EXPECT_EQ(s.handle(), platform::kInvalidSocket);
}

TEST(TcpSocket, RefusedConnectionPrintsAndFails) {
    int port;
    {
        // The controller lives only in this scope: it supplies a port number that was just in use,
        // and is destroyed before the connect below, so nothing listens there.
        sim::ControllerCore closed(sim::SimOptions{});
        port = closed.start();
        ASSERT_GT(port, 0);
    }
    TcpSocket s("127.0.0.1", port);
    testing_support::DiagCapture diagnostics;
    EXPECT_FALSE(s.connect());
    EXPECT_NE(diagnostics.out().find("connect failed sd:"), std::string::npos);
}

TEST(TcpSocket, ASocketThatNeverConnectedFailsAtOnce) {
    // Not a time-out after the whole wait: there is nothing to wait for.
    SocketChannel channel(std::make_unique<TcpSocket>("127.0.0.1", 1));
    EXPECT_FALSE(channel.socket().connect());
    EXPECT_EQ(readFailure(channel, 1).code, ErrMsg::kSocketFailure);
    SocketChannel::Message m(channel);
    // Stands outside the try block: queueing the byte must not throw, only the flush may.
    channel.writeU8(1);
    try {
        channel.flush();
        ADD_FAILURE() << "flush on a socket that never connected did not throw";
    } catch (const ErrMsg& e) {
        EXPECT_EQ(e.code, ErrMsg::kSocketFailure);
    }
}

TEST(TcpSocket, ConnectsToAListener) {
    sim::ControllerCore controller(sim::SimOptions{});
    int port = controller.start();
    ASSERT_GT(port, 0);
    SocketChannel channel("localhost", port);
    ASSERT_TRUE(channel.socket().connect());
    // The greeting is exactly 12 bytes with no terminating zero, so the string below is built with
    // an explicit length.
    char version[12];
    channel.readExact(charBytes(version, sizeof version));
    EXPECT_EQ(std::string(version, 12), "RFB 003.008\n");
}

TEST(TcpSocket, CaptureTeeCopiesExactlyWhatWasRead) {
    Link link;
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    const auto writer = CaptureWriter::adopt(capture, "the capture");
    writer->beginRecord(0);
    link.channel->setCapture(true, writer.get());
    const auto sent = pattern(300, 3);
    Background peer([&] {
        // Short pieces, so that receives return less than was asked.
        for (size_t i = 0; i < sent.size(); i += 37) {
            // The last piece is shorter: eight pieces of 37 make 296 bytes, and std::min keeps the
            // ninth to the remaining 4.
            std::vector<uint8_t> piece(sent.begin() + static_cast<long>(i),
                                       sent.begin() + static_cast<long>(std::min(sent.size(), i + 37)));
            testing_support::send(link.controller, piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<uint8_t> got(250);
    link.channel->readExact(got);
    // After the join all 300 bytes have been sent, so the 50 missing from the file were left out
    // because nobody read them, not because they came late.
    peer.join();
    link.channel->setCapture(false, nullptr);
    ASSERT_TRUE(writer->endRecord(false));
    got.insert(got.begin(), 0);          // the record's type byte
    EXPECT_EQ(fileBytes(capture), got);  // the 50 bytes not read are not in the file
}

// Bytes that one receive brought beyond a field wait for the next read, also across a
// playback, which reads its file exactly and leaves them alone.
TEST(TcpSocket, BytesReceivedAheadWaitThroughAPlayback) {
    Link link;
    const auto sent = pattern(100, 5);
    // All 100 bytes go out in one send, so the receive behind the 10-byte read can bring more than
    // was asked for.
    testing_support::send(link.controller, sent);
    std::vector<uint8_t> got(10);
    link.channel->readExact(got);
    EXPECT_EQ(got, std::vector<uint8_t>(sent.begin(), sent.begin() + 10));

    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const auto played = pattern(6, 77);
    std::fwrite(played.data(), 1, played.size(), f);
    // C requires a reposition between writing a stream and reading it, and playback has to begin
    // at the first byte.
    std::rewind(f);
    link.channel->socket().setPlayback(true, f);
    std::vector<uint8_t> fromFile(6);
    link.channel->readExact(fromFile);
    EXPECT_EQ(fromFile, played);
    EXPECT_EQ(readFailure(*link.channel, 1).code, -4);  // the file's end, not the buffered bytes
    // Playback is switched off before the file is closed, so the later read comes from the network
    // side and not from a closed stream.
    link.channel->socket().setPlayback(false, nullptr);
    std::fclose(f);

    // 10 bytes were read before the playback, so exactly 90 are left; a byte lost or taken by the
    // playback would make this read fail or differ.
    std::vector<uint8_t> rest(90);
    link.channel->readExact(rest);
    EXPECT_EQ(rest, std::vector<uint8_t>(sent.begin() + 10, sent.end()));
}

// One file and the reads made from it. All reads but the last must fit in fileSize together, and
// reads must hold at least one entry, since the test takes its back().
struct PlaybackCase {
    const char* name;
    size_t fileSize;
    std::vector<size_t> reads;  // readExact sizes; the last one fails
    int32_t code;
    const char* reason;
};
// gtest finds this overload by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const PlaybackCase& c, std::ostream* os) { *os << c.name; }

class Playback : public testing::TestWithParam<PlaybackCase> {};

TEST_P(Playback, EndsWithTheRightCode) {
    const PlaybackCase& c = GetParam();
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const auto content = pattern(c.fileSize, 9);
    // An empty vector may return a null data pointer, so the empty-file case skips the write.
    if (!content.empty()) std::fwrite(content.data(), 1, content.size(), f);
    std::rewind(f);
    Link link;  // the network end stays silent: playback must not touch it
    // Should playback touch the silent network after all, the read ends after 50 ms with the
    // time-out code instead of hanging.
    link.channel->socket().setWaitMillis(50);
    link.channel->socket().setPlayback(true, f);
    std::vector<uint8_t> all;
    for (size_t i = 0; i + 1 < c.reads.size(); ++i) {
        std::vector<uint8_t> buf(c.reads[i]);
        link.channel->readExact(buf);
        all.insert(all.end(), buf.begin(), buf.end());
    }
    EXPECT_EQ(all, std::vector<uint8_t>(content.begin(), content.begin() + static_cast<long>(all.size())));
    ErrMsg e = readFailure(*link.channel, c.reads.back());
    EXPECT_EQ(e.code, c.code);
    EXPECT_STREQ(e.reason, c.reason);
    std::fclose(f);
}

// The code depends on where the file ends. With 10 bytes, reads of 4 and 6 use it up and the next
// finds nothing: -4. Reads of 4 and 8 leave the second with 6 of its 8 bytes: -5. An empty file
// counts as a clean end. The lambda makes each name part of the test's name, so names must be
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(TcpSocket, Playback,
                         testing::Values(PlaybackCase{"EndsAtAMessageBoundary", 10, {4, 6, 1}, -4, "Read: File closed\n"},
                                         PlaybackCase{"EndsInsideARead", 10, {4, 8}, -5, "Read: File maybe curropted\n"},
                                         PlaybackCase{"EmptyFile", 0, {1}, -4, "Read: File closed\n"}),
                         [](const testing::TestParamInfo<PlaybackCase>& i) { return std::string(i.param.name); });

namespace {

std::vector<std::string> standInAnswer;

// The stand-in resolver answers every name with standInAnswer, whatever the machine's
// /etc/hosts says.
class ConnectAddresses : public testing::Test {
protected:
    void SetUp() override {
        platform::AddressList::setStandIn([](const char*) { return standInAnswer; });
    }
    void TearDown() override { platform::AddressList::setStandIn(nullptr); }

    static int countOf(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

}  // namespace

TEST_F(ConnectAddresses, ARefusedAddressIsPassedForTheNextOne) {
    RawListener live("127.0.0.1", 0);
    ASSERT_TRUE(live.ok());
    // 127.0.0.2 is loopback too, but nothing listens there: a refusal, as from ::1 when the
    // controller answers on IPv4 alone.
    standInAnswer = {"127.0.0.2", "127.0.0.1"};
    TcpSocket s("controller.example", live.port());
    testing_support::DiagCapture diagnostics;
    EXPECT_TRUE(s.connect());
    // The refusal of the first address must stay silent, since the connection as a whole
    // succeeded.
    EXPECT_EQ(diagnostics.out(), "");
    EXPECT_NE(s.handle(), platform::kInvalidSocket);
}

TEST_F(ConnectAddresses, EveryAddressRefusedIsOneLineAndFalse) {
    int port;
    {
        RawListener gone("127.0.0.1", 0);
        port = gone.port();
    }
    standInAnswer = {"127.0.0.2", "127.0.0.3", "127.0.0.1"};
    TcpSocket s("controller.example", port);
    testing_support::DiagCapture diagnostics;
    EXPECT_FALSE(s.connect());
    const std::string out = diagnostics.out();
    EXPECT_EQ(countOf(out, "connect failed sd:"), 1) << out;
    EXPECT_EQ(s.handle(), platform::kInvalidSocket);
}

TEST_F(ConnectAddresses, NoAddressAtAllIsAResolverFailure) {
    standInAnswer = {};
    TcpSocket s("controller.example", 5900);
    testing_support::DiagCapture diagnostics;
    EXPECT_FALSE(s.connect());
    EXPECT_EQ(diagnostics.err().rfind("getaddrinfo: ", 0), 0u);
}

TEST_F(ConnectAddresses, DeadAddressesTogetherTakeTheWaitLimitOnce) {
    // With its accept queue full, the listener leaves new connections unanswered instead of
    // refusing them, so connect() has to run into its wait limit.
    RawListener dead("127.0.0.1", 0, true);
    ASSERT_TRUE(dead.ok()) << "could not fill a loopback listener's accept queue";
    standInAnswer = {"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1"};
    TcpSocket s("controller.example", dead.port());
    s.setWaitMillis(1000);
    testing_support::DiagCapture diagnostics;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.connect());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(countOf(diagnostics.out(), "connect failed sd:"), 1);
    // One limit for all four, not one each (4 s), and far from the kernel's SYN retries.
    EXPECT_LT(took, std::chrono::milliseconds(2500));
    // The lower bound shows that connect() really waited, with 100 ms of slack; an immediate
    // refusal would also return false.
    EXPECT_GE(took, std::chrono::milliseconds(900));
}

TEST_F(ConnectAddresses, ADeadFirstAddressLeavesTimeForTheNext) {
    RawListener dead("127.0.0.1", 0, true);
    ASSERT_TRUE(dead.ok()) << "could not fill a loopback listener's accept queue";
    // The same port on another loopback address, because a TcpSocket takes one port for all the
    // addresses its host name yields.
    RawListener live("127.0.0.2", dead.port());
    ASSERT_TRUE(live.ok());
    standInAnswer = {"127.0.0.1", "127.0.0.2"};
    TcpSocket s("controller.example", dead.port());
    s.setWaitMillis(1000);
    // Succeeds only if the unanswered first address does not use up the whole 1000 ms.
    EXPECT_TRUE(s.connect());
}

TEST(TcpSocket, ReachesTheSimulatorOnEitherLoopback) {
    sim::ControllerCore controller(sim::SimOptions{});
    const int port = controller.start();
    ASSERT_GT(port, 0);
    const auto& on = controller.listening();
    ASSERT_FALSE(on.empty());
    EXPECT_EQ(on.front(), "127.0.0.1");
    if (std::find(on.begin(), on.end(), "::1") == on.end()) {
        // Only a machine without IPv6 loopback may leave it out.
        int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, so the port is 0 and the system picks a free one: a bind failure then points to
        // the address and not to a port in use.
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        EXPECT_TRUE(fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            << "::1 works but is not listened on";
        if (fd >= 0) ::close(fd);
        return;
    }
    // Both address families must reach the same controller on the same port, and the greeting
    // proves that it is the one answering.
    for (const char* host : {"127.0.0.1", "::1"}) {
        SocketChannel channel(host, port);
        ASSERT_TRUE(channel.socket().connect()) << host;
        char version[12];
        channel.readExact(charBytes(version, sizeof version));
        EXPECT_EQ(std::string(version, 12), "RFB 003.008\n") << host;
    }
}

TEST(TcpSocket, TheSimulatorListensWhereItIsTold) {
    sim::SimOptions options;
    options.listen = {"127.0.0.2"};
    sim::ControllerCore controller(options);
    const int port = controller.start();
    ASSERT_GT(port, 0);
    EXPECT_EQ(controller.listening(), std::vector<std::string>{"127.0.0.2"});
    SocketChannel there("127.0.0.2", port);
    EXPECT_TRUE(there.socket().connect());
    // Same port, different loopback address: a refusal here shows that the simulator bound only
    // the address it was given and not all of them.
    SocketChannel elsewhere("127.0.0.1", port);
    testing_support::DiagCapture diagnostics;
    EXPECT_FALSE(elsewhere.socket().connect());
}
