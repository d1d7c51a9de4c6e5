#include "scripted_peer.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <stdexcept>

#include "platform/net.h"

namespace testing_support {

#ifdef _WIN32
// No socket pairs on Windows: a loopback connection through a listener that lives only
// for the accept. Without Nagle's delay, byte-by-byte sends leave at once.
SocketPair makeSocketPair() {
    remotevideo::platform::startNetworking();
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    SOCKET viewer = INVALID_SOCKET;
    SOCKET controller = INVALID_SOCKET;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(listener, 1) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        viewer = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (::connect(viewer, reinterpret_cast<sockaddr*>(&a), len) == 0) controller = ::accept(listener, nullptr, nullptr);
    }
    ::closesocket(listener);
    if (controller == INVALID_SOCKET) {
        if (viewer != INVALID_SOCKET) ::closesocket(viewer);
        throw std::runtime_error("loopback pair");
    }
    BOOL on = TRUE;
    for (SOCKET s : {viewer, controller})
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // Handles are small numbers in practice; the tests keep them as ints.
    return {static_cast<int>(viewer), static_cast<int>(controller)};
}

static void closePeer(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }

static bool waitReadable(int fd, int millis) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(static_cast<SOCKET>(fd), &set);
    timeval tv{millis / 1000, (millis % 1000) * 1000};
    return ::select(0, &set, nullptr, nullptr, &tv) > 0;
}

static long receiveSome(int fd, uint8_t* buf, int n) { return ::recv(static_cast<SOCKET>(fd), reinterpret_cast<char*>(buf), n, 0); }
#else
SocketPair makeSocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    return {fds[0], fds[1]};
}

static void closePeer(int fd) { ::close(fd); }

static bool waitReadable(int fd, int millis) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, millis) > 0;
}

static long receiveSome(int fd, uint8_t* buf, int n) { return static_cast<long>(::recv(fd, buf, static_cast<size_t>(n), 0)); }
#endif

Link::Link() {
    SocketPair p = makeSocketPair();
    auto socket = remotevideo::TcpSocket::adopt(p.viewer);
    socket->setWaitMillis(2000);
    channel = std::make_unique<remotevideo::SocketChannel>(std::move(socket));
    controller = p.controller;
}

Link::~Link() { closeController(); }

void Link::closeController() {
    if (controller >= 0) closePeer(controller);
    controller = -1;
}

std::vector<uint8_t> drain(int fd, int idleMillis) {
    std::vector<uint8_t> out;
    uint8_t buf[4096];
    for (;;) {
        if (!waitReadable(fd, idleMillis)) break;
        long n = receiveSome(fd, buf, static_cast<int>(sizeof buf));
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

void send(int fd, const std::vector<uint8_t>& bytes, bool byByte) {
    sim::PeerStream peer(fd);
    if (!byByte) {
        peer.write(bytes);
        return;
    }
    for (uint8_t b : bytes) peer.write(&b, 1);
}

}  // namespace testing_support
