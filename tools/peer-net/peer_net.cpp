/*
 * Supplies the socket operations that the peers need on Windows and on POSIX systems: listening,
 * accepting, making a connected pair, and moving whole buffers. Each branch of the platform switch
 * defines the same functions, so a change to one usually needs its counterpart. Failures come back
 * as kInvalidSocket, false or -1, or are ignored for mere settings. Sockets handed out belong to
 * the caller, who must close them.
 */
#include "peer_net.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fcntl.h>
#endif

#include "platform/resolved_address.h"

namespace peer_net {

namespace platform = remotevideo::platform;

namespace {

#ifdef _WIN32
using Native = SOCKET;
#else
using Native = int;
#endif

Native native(SocketHandle s) { return static_cast<Native>(s); }

void setFlag(SocketHandle s, int level, int option) {
    int on = 1;
    (void)::setsockopt(native(s), level, option, reinterpret_cast<const char*>(&on), sizeof on);
}

// A numeric address and port as the resolver gives them, without asking any name service.
class NumericAddress {
public:
    // The numeric flags make a host name fail here instead of being looked up.
    NumericAddress(const std::string& address, uint16_t port, bool passive) {
        addrinfo hints{};
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
        hints.ai_socktype = SOCK_STREAM;
        // After a failure the result pointer is not to be relied on, so it is set to null; get()
        // then tells callers that the address was unusable.
        if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found_) != 0) found_ = nullptr;
    }
    ~NumericAddress() {
        if (found_ != nullptr) ::freeaddrinfo(found_);
    }
    // The object owns the resolver's list, and a copy would free it a second time.
    NumericAddress(const NumericAddress&) = delete;
    NumericAddress& operator=(const NumericAddress&) = delete;

    // The pointer is valid only while this object lives.
    const platform::ResolvedAddress* get() const { return static_cast<const platform::ResolvedAddress*>(found_); }

private:
    addrinfo* found_ = nullptr;
};

}  // namespace

Listener listenOn(const std::string& address, uint16_t port, int backlog) {
    // Must come first: on Windows getaddrinfo and the socket calls fail until Winsock has been
    // started.
    platform::startNetworking();
    const NumericAddress a(address, port, true);
    if (a.get() == nullptr) return {};
    const SocketHandle s = platform::openSocket(a.get());
    if (s == kInvalidSocket) return {};
#ifndef _WIN32
    // A restarted simulator gets its port back while the last run's connections linger.
    // Windows would let a second listener take the port instead, so it goes without.
    setFlag(s, SOL_SOCKET, SO_REUSEADDR);
#endif
    // Has to be set before bind; a bound socket no longer takes the change.
    if (a.get()->ai_family == AF_INET6) setFlag(s, IPPROTO_IPV6, IPV6_V6ONLY);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // The steps run in this order and stop at the first failure. getsockname comes after bind
    // because only then is the port known when port 0 was asked for.
    if (::bind(native(s), a.get()->ai_addr, static_cast<socklen_t>(a.get()->ai_addrlen)) != 0 ||
        ::listen(native(s), backlog) != 0 || ::getsockname(native(s), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        closeSocket(s);
        return {};
    }
    const uint16_t p = bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                                                   : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port;
    // The port is stored in network byte order. Port 5900 is the bytes 17 0C in hexadecimal, which
    // a little-endian machine would read as 3095 without ntohs.
    return {s, ntohs(p)};
}

#ifdef _WIN32
SocketHandle acceptConnection(SocketHandle listener) {
    const SOCKET s = ::accept(native(listener), nullptr, nullptr);
    return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

// No socket pairs on Windows: a loopback connection through a listener that lives only
// for the accept. Without Nagle's delay, byte-by-byte sends leave at once.
SocketPair connectedPair() {
    const Listener listener = listenOn("127.0.0.1", 0, 1);
    if (listener.socket == kInvalidSocket) return {};
    SocketPair pair;
    const NumericAddress a("127.0.0.1", static_cast<uint16_t>(listener.port), false);
    if (a.get() != nullptr) pair.viewer = platform::openSocket(a.get());
    int error = 0;
    // One thread can do both ends: the connection completes into the listener's backlog, and
    // accept picks it up afterwards.
    if (pair.viewer != kInvalidSocket &&
        platform::connectSocket(pair.viewer, a.get(), 10000, nullptr, &error) == platform::ConnectResult::Connected)
        pair.controller = acceptConnection(listener.socket);
    closeSocket(listener.socket);
    // A half-made pair is given up, so callers get two sockets or none.
    if (pair.controller == kInvalidSocket) {
        closeSocket(pair.viewer);
        return {};
    }
    setNoDelay(pair.viewer);
    setNoDelay(pair.controller);
    return pair;
}

void finishSending(SocketHandle s) { ::shutdown(native(s), SD_SEND); }

void setNonBlocking(SocketHandle s) {
    u_long on = 1;
    (void)::ioctlsocket(native(s), FIONBIO, &on);
}
#else
SocketHandle acceptConnection(SocketHandle listener) {
    // Setting close-on-exec within the accept leaves no moment in which another thread's fork and
    // exec could pass the socket on to a child process.
    const int s = ::accept4(native(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return s < 0 ? kInvalidSocket : s;
}

SocketPair connectedPair() {
    int fds[2];
    // A Unix-domain pair needs no port or listener, and has no Nagle delay to switch off.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
    return {fds[0], fds[1]};
}

void finishSending(SocketHandle s) { ::shutdown(native(s), SHUT_WR); }

void setNonBlocking(SocketHandle s) {
    // The present flags are read first so that the others survive; if that fails, nothing is
    // changed.
    const int flags = ::fcntl(native(s), F_GETFL);
    if (flags >= 0) (void)::fcntl(native(s), F_SETFL, flags | O_NONBLOCK);
}
#endif

void setSendBuffer(SocketHandle s, int bytes) {
    (void)::setsockopt(native(s), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

// One send may take only part: if 4 of 10 bytes go, the loop carries on with the last 6. On false,
// some bytes may already have left. An empty span succeeds without touching the socket.
bool sendAll(SocketHandle s, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const long sent = platform::sendSome(s, bytes);
        if (sent <= 0) return false;
        bytes = bytes.subspan(static_cast<size_t>(sent));
    }
    return true;
}

// Asks for no more than is still missing, so later bytes stay in the socket for the next read. On
// false, the front of the buffer may already be overwritten.
bool receiveAll(SocketHandle s, std::span<uint8_t> buffer) {
    while (!buffer.empty()) {
        const long got = platform::receiveSome(s, buffer);
        if (got <= 0) return false;
        buffer = buffer.subspan(static_cast<size_t>(got));
    }
    return true;
}

long receiveWithin(SocketHandle s, std::span<uint8_t> buffer, int timeoutMillis) {
    if (platform::waitReadable(s, timeoutMillis) != platform::WaitResult::Ready) return -1;
    return platform::receiveSome(s, buffer);
}

// The idle time starts afresh with each receive, so a steady sender can keep this running far
// longer than idleMillis. An error ends it just as a close does, and what was gathered is
// returned.
std::vector<uint8_t> drain(SocketHandle s, int idleMillis) {
    std::vector<uint8_t> out;
    uint8_t buffer[4096];
    for (;;) {
        const long n = receiveWithin(s, buffer, idleMillis);
        if (n <= 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

}  // namespace peer_net
