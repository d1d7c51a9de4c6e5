#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "platform/net.h"
#include "platform/resolved_address.h"

namespace remotevideo::platform {

void startNetworking() {}

const char* AddressList::errorText(int code) { return ::gai_strerror(code); }

SocketHandle openSocket(const ResolvedAddress* a) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    return fd < 0 ? kInvalidSocket : fd;
}

bool startDetachedThread(void (*body)(void*), void* arg) {
    try {
        std::thread(body, arg).detach();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int lastSocketError() { return errno; }

std::string socketErrorText(int code) {
    char text[256] = {};
    // The GNU form returns the text, which need not be in the buffer.
    return ::strerror_r(code, text, sizeof text);
}

// Without blocking, so that a peer that never answers costs the time limit and not the
// kernel's SYN retries (minutes). An abort shuts the socket down, which ends the wait at once
// with ECONNRESET.
ConnectResult connectSocket(SocketHandle s, const ResolvedAddress* a, int timeoutMillis, const ConnectAbort*, int* error) {
    *error = 0;
    const int fd = static_cast<int>(s);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        *error = errno;
        return ConnectResult::Failed;
    }
    ConnectResult result = ConnectResult::Failed;
    // An interrupted connect goes on in the background, like one in progress.
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
        result = ConnectResult::Connected;
    } else if (errno != EINPROGRESS && errno != EINTR) {
        *error = errno;
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
        pollfd p{fd, POLLOUT, 0};
        int rc;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            rc = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
            if (rc >= 0 || errno != EINTR) break;
        }
        if (rc == 0) {
            result = ConnectResult::TimedOut;
        } else if (rc < 0) {
            *error = errno;
        } else {
            int soError = 0;
            socklen_t length = sizeof soError;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0) {
                *error = errno;
            } else if (soError == 0) {
                result = ConnectResult::Connected;
            } else {
                *error = soError;
            }
        }
    }
    if (::fcntl(fd, F_SETFL, flags) != 0) return ConnectResult::Failed;
    return result;
}

void setNoDelay(SocketHandle s) {
    int on = 1;
    (void)::setsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// poll, not select: a descriptor above FD_SETSIZE must not overrun an fd_set.
static WaitResult waitFor(SocketHandle s, short events, int timeoutMillis) {
    // poll ignores a negative descriptor and would wait out the whole time.
    if (s == kInvalidSocket) return WaitResult::Error;
    pollfd p{static_cast<int>(s), events, 0};
    for (;;) {
        int rc = ::poll(&p, 1, timeoutMillis);
        if (rc > 0) {
            // A closed or failed peer is "ready": the receive or send that follows reports it.
            return (p.revents & POLLNVAL) ? WaitResult::Error : WaitResult::Ready;
        }
        if (rc == 0) return WaitResult::Timeout;
        if (errno != EINTR) return WaitResult::Error;
    }
}

WaitResult waitReadable(SocketHandle s, int timeoutMillis) { return waitFor(s, POLLIN, timeoutMillis); }
WaitResult waitWritable(SocketHandle s, int timeoutMillis) { return waitFor(s, POLLOUT, timeoutMillis); }

long receiveSome(SocketHandle s, std::span<uint8_t> buffer) {
    ssize_t n;
    do {
        n = ::recv(static_cast<int>(s), buffer.data(), buffer.size(), 0);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

long sendSome(SocketHandle s, std::span<const uint8_t> bytes) {
    ssize_t n;
    do {
        // MSG_NOSIGNAL: a vanished peer is an error result, not a SIGPIPE in the host process.
        n = ::send(static_cast<int>(s), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

void closeSocket(SocketHandle s) {
    if (s == kInvalidSocket) return;
    shutdownSocket(s);
    ::close(static_cast<int>(s));
}

void shutdownSocket(SocketHandle s) {
    if (s != kInvalidSocket) ::shutdown(static_cast<int>(s), SHUT_RDWR);
}

}  // namespace remotevideo::platform
