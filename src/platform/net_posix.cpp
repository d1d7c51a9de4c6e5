#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/net.h"
#include "platform/resolved_address.h"

namespace remotevideo::platform {

void startNetworking() {}

const char* AddressList::errorText(int code) { return ::gai_strerror(code); }

SocketHandle openSocket(const ResolvedAddress* a) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    return fd < 0 ? kInvalidSocket : fd;
}

bool connectSocket(SocketHandle s, const ResolvedAddress* a) {
    int rc;
    do {
        rc = ::connect(static_cast<int>(s), a->ai_addr, a->ai_addrlen);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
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

long receiveSome(SocketHandle s, void* buffer, size_t length) {
    ssize_t n;
    do {
        n = ::recv(static_cast<int>(s), buffer, length, 0);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

long sendSome(SocketHandle s, const void* buffer, size_t length) {
    ssize_t n;
    do {
        // MSG_NOSIGNAL: a vanished peer is an error result, not a SIGPIPE in the host process.
        n = ::send(static_cast<int>(s), buffer, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

void closeSocket(SocketHandle s) {
    if (s == kInvalidSocket) return;
    ::shutdown(static_cast<int>(s), SHUT_RDWR);
    ::close(static_cast<int>(s));
}

}  // namespace remotevideo::platform
