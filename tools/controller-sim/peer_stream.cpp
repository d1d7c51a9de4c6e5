#include "peer_stream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace sim {

void PeerStream::readExact(void* p, size_t n) {
    auto* dst = static_cast<uint8_t*>(p);
    while (n > 0) {
        ssize_t got = ::recv(fd_, dst, n, 0);
        if (got < 0 && errno == EINTR) continue;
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
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

uint32_t PeerStream::readU32() {
    uint8_t b[4];
    readExact(b, 4);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

void PeerStream::write(const void* p, size_t n) {
    auto* src = static_cast<const uint8_t*>(p);
    while (n > 0) {
        ssize_t sent = ::send(fd_, src, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) throw PeerClosed("viewer closed the connection");
        src += sent;
        n -= static_cast<size_t>(sent);
    }
}

}  // namespace sim
