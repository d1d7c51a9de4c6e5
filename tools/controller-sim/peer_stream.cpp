#include "peer_stream.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>

#include "base/byte_order.h"

namespace sim {

namespace {

// One receive or send; a negative result with `retry` set means "interrupted, again".
#ifdef _WIN32
// Windows sockets take an int length and know no signals; the descriptor is a SOCKET.
long receiveSome(int fd, uint8_t* p, size_t n, bool& retry) {
    retry = false;
    return ::recv(static_cast<SOCKET>(fd), reinterpret_cast<char*>(p), static_cast<int>(std::min<size_t>(n, INT_MAX)), 0);
}
long sendSome(int fd, const uint8_t* p, size_t n, bool& retry) {
    retry = false;
    return ::send(static_cast<SOCKET>(fd), reinterpret_cast<const char*>(p), static_cast<int>(std::min<size_t>(n, INT_MAX)), 0);
}
#else
long receiveSome(int fd, uint8_t* p, size_t n, bool& retry) {
    ssize_t got = ::recv(fd, p, n, 0);
    retry = got < 0 && errno == EINTR;
    return static_cast<long>(got);
}
long sendSome(int fd, const uint8_t* p, size_t n, bool& retry) {
    ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
    retry = sent < 0 && errno == EINTR;
    return static_cast<long>(sent);
}
#endif

}  // namespace

void PeerStream::readExact(void* p, size_t n) {
    auto* dst = static_cast<uint8_t*>(p);
    while (n > 0) {
        bool retry;
        long got = receiveSome(fd_, dst, n, retry);
        if (retry) continue;
        if (got <= 0) throw PeerClosed("viewer closed the connection");
        dst += got;
        n -= static_cast<size_t>(got);
    }
}

uint8_t PeerStream::readU8() {
    uint8_t v;
    readExact(&v, 1);
    return v;
}

uint16_t PeerStream::readU16() {
    uint8_t b[2];
    readExact(b, 2);
    return remotevideo::loadBE16(b);
}

uint32_t PeerStream::readU32() {
    uint8_t b[4];
    readExact(b, 4);
    return remotevideo::loadBE32(b);
}

void PeerStream::write(const void* p, size_t n) {
    auto* src = static_cast<const uint8_t*>(p);
    while (n > 0) {
        bool retry;
        long sent = sendSome(fd_, src, n, retry);
        if (retry) continue;
        if (sent <= 0) throw PeerClosed("viewer closed the connection");
        src += sent;
        n -= static_cast<size_t>(sent);
    }
}

}  // namespace sim
