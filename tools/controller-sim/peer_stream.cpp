/*
 * Moves raw bytes and big-endian integers over one socket and turns a failed transfer into a
 * PeerClosed exception, so callers can read field after field without checking each result.
 */
#include "peer_stream.h"

#include "base/byte_order.h"

namespace sim {

void PeerStream::readExact(std::span<uint8_t> buffer) {
    if (!peer_net::receiveAll(socket_, buffer)) throw PeerClosed("viewer closed the connection");
}

// Polls: the zero time-out makes it answer at once.
bool PeerStream::readable() const {
    return remotevideo::platform::waitReadable(socket_, 0) == remotevideo::platform::WaitResult::Ready;
}

uint8_t PeerStream::readU8() {
    uint8_t v;
    readExact({&v, 1});
    return v;
}

uint16_t PeerStream::readU16() {
    uint8_t b[2];
    readExact(b);
    return remotevideo::loadBE16(b);
}

uint32_t PeerStream::readU32() {
    uint8_t b[4];
    readExact(b);
    return remotevideo::loadBE32(b);
}

void PeerStream::write(std::span<const uint8_t> bytes) {
    if (!peer_net::sendAll(socket_, bytes)) throw PeerClosed("viewer closed the connection");
}

}  // namespace sim
