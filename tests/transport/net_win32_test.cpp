// The transport on Windows sockets, against a loopback peer that the test runs itself.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/errmsg.h"
#include "platform/net.h"
#include "transport/socket_channel.h"
#include "diag_capture.h"

using namespace remotevideo;

namespace {

// A listening socket on 127.0.0.1 with a port of the system's choice.
class LoopbackPeer {
public:
    LoopbackPeer() {
        platform::startNetworking();
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "loopback listener: error " << ::WSAGetLastError();
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackPeer() {
        closeConnection();
        stopListening();
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int port() const { return port_; }
    void accept() { connection_ = ::accept(listener_, nullptr, nullptr); }
    void stopListening() {
        if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
        listener_ = INVALID_SOCKET;
    }
    void closeConnection() {
        if (connection_ != INVALID_SOCKET) ::closesocket(connection_);
        connection_ = INVALID_SOCKET;
    }
    void send(const std::vector<uint8_t>& bytes, bool byByte = false) {
        if (!byByte) {
            ASSERT_EQ(::send(connection_, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0),
                      static_cast<int>(bytes.size()));
            return;
        }
        for (uint8_t b : bytes) {
            ASSERT_EQ(::send(connection_, reinterpret_cast<const char*>(&b), 1, 0), 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::vector<uint8_t> receive(size_t n) {
        std::vector<uint8_t> out(n);
        size_t got = 0;
        while (got < n) {
            int r = ::recv(connection_, reinterpret_cast<char*>(out.data() + got), static_cast<int>(n - got), 0);
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        out.resize(got);
        return out;
    }

private:
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET connection_ = INVALID_SOCKET;
    int port_ = 0;
};

// A channel connected to the peer, with a short wait limit.
struct Connected {
    LoopbackPeer peer;
    SocketChannel channel{"127.0.0.1", peer.port()};
    Connected() {
        channel.socket().setWaitMillis(2000);
        EXPECT_TRUE(channel.socket().connect());
        peer.accept();
    }
};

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

}  // namespace

TEST(WindowsSockets, ConnectsWithNoDelayAndCarriesBothDirections) {
    Connected c;
    SOCKET s = static_cast<SOCKET>(c.channel.socket().handle());
    BOOL noDelay = FALSE;
    int len = sizeof noDelay;
    ASSERT_EQ(::getsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&noDelay), &len), 0);
    EXPECT_TRUE(noDelay);

    // Byte by byte, each within the limit: no time-out, and nothing read ahead.
    c.peer.send({1, 2, 3, 4, 5}, true);
    uint8_t got[4] = {};
    c.channel.readExact({got, 4});
    EXPECT_EQ(std::vector<uint8_t>(got, got + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(c.channel.readU8(), 5);

    // A message bigger than the output buffer goes out whole and in order.
    std::vector<uint8_t> big(3000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    {
        SocketChannel::Message m(c.channel);
        c.channel.writeU16(0xABCD);
        c.channel.writeBytes(big);
        c.channel.flush();
    }
    std::vector<uint8_t> expected{0xAB, 0xCD};
    expected.insert(expected.end(), big.begin(), big.end());
    EXPECT_EQ(c.peer.receive(expected.size()), expected);
}

TEST(WindowsSockets, SilencePeerCloseAndAVanishedSocketAreTheirErrors) {
    {
        Connected c;
        c.channel.socket().setWaitMillis(50);
        ErrMsg e = readFailure(c.channel, 1);
        EXPECT_EQ(e.code, -2);
        EXPECT_STREQ(e.reason, "Socket Read Timeout\n");
    }
    {
        Connected c;
        c.peer.send({9, 9});
        c.peer.closeConnection();
        ErrMsg e = readFailure(c.channel, 3);  // two bytes arrive, then the close
        EXPECT_EQ(e.code, -1);
        EXPECT_STREQ(e.reason, "Read: Socket closed\n");
    }
    {
        // The wait itself fails on a handle that is no longer a socket.
        Connected c;
        ::closesocket(static_cast<SOCKET>(c.channel.socket().handle()));
        ErrMsg e = readFailure(c.channel, 1);
        EXPECT_EQ(e.code, -1);
        EXPECT_STREQ(e.reason, "Socket Read Failed\n");
        uint8_t b = 0;
        try {
            c.channel.socket().write({&b, 1});
            ADD_FAILURE() << "write did not throw";
        } catch (const ErrMsg& w) {
            EXPECT_EQ(w.code, -1);
            EXPECT_STREQ(w.reason, "Socket Write Failed\n");
        }
    }
}

TEST(WindowsSockets, WriteToAClosedPeerFailsOnceTheResetArrives) {
    Connected c;
    c.peer.closeConnection();
    uint8_t b = 0;
    ErrMsg failure{};
    // TCP takes the first sends after the close; the peer's reset fails a later one.
    for (int i = 0; i < 200 && failure.code == 0; ++i) {
        try {
            c.channel.socket().write({&b, 1});
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } catch (const ErrMsg& e) {
            failure = e;
        }
    }
    EXPECT_EQ(failure.code, -1);
    EXPECT_STREQ(failure.reason, "Write: Socket closed\n");
}

TEST(WindowsSockets, RefusedAndUnresolvableHostsFailWithTheirLines) {
    int closedPort;
    {
        LoopbackPeer gone;
        closedPort = gone.port();
    }
    {
        SocketChannel channel("127.0.0.1", closedPort);
        testing_support::DiagCapture diagnostics;
        EXPECT_FALSE(channel.socket().connect());
        std::string out = diagnostics.out();
        EXPECT_EQ(out.rfind("connect failed sd:", 0), 0u) << out;
        EXPECT_EQ(channel.socket().handle(), platform::kInvalidSocket);
    }
    {
        SocketChannel channel("host.invalid", 5900);
        testing_support::DiagCapture diagnostics;
        EXPECT_FALSE(channel.socket().connect());
        std::string err = diagnostics.err();
        EXPECT_EQ(err.rfind("getaddrinfo: ", 0), 0u) << err;
        EXPECT_GT(err.size(), std::string("getaddrinfo: \n").size()) << "no system text";
    }
    // The system's texts for resolver codes.
    const std::string notFound = platform::AddressList::errorText(WSAHOST_NOT_FOUND);
    const std::string noType = platform::AddressList::errorText(WSATYPE_NOT_FOUND);
    EXPECT_FALSE(notFound.empty());
    EXPECT_NE(notFound, noType);
    EXPECT_NE(notFound.back(), '\n');
}

TEST(WindowsSockets, EveryResolvedAddressIsTriedUntilOneAccepts) {
    LoopbackPeer live;
    int closedPort;
    {
        LoopbackPeer gone;
        closedPort = gone.port();
    }
    // Nothing listens on 127.0.0.2 at the live port: refused, then 127.0.0.1 answers.
    platform::AddressList::setStandIn([](const char*) { return std::vector<std::string>{"127.0.0.2", "127.0.0.1"}; });
    {
        SocketChannel channel("controller.example", live.port());
        channel.socket().setWaitMillis(5000);
        EXPECT_TRUE(channel.socket().connect());
        live.accept();
    }
    {
        SocketChannel channel("controller.example", closedPort);
        channel.socket().setWaitMillis(5000);
        testing_support::DiagCapture diagnostics;
        EXPECT_FALSE(channel.socket().connect());
        const std::string out = diagnostics.out();
        EXPECT_EQ(out.rfind("connect failed sd:", 0), 0u) << out;
        EXPECT_EQ(out.find("connect failed", 1), std::string::npos) << "one line for all addresses: " << out;
    }
    platform::AddressList::setStandIn(nullptr);
}

// A child process started while connected does not get the socket, as on POSIX.
TEST(WindowsSockets, AreNotInheritedByChildProcesses) {
    Connected c;
    DWORD flags = 0;
    ASSERT_TRUE(::GetHandleInformation(reinterpret_cast<HANDLE>(c.channel.socket().handle()), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
}
