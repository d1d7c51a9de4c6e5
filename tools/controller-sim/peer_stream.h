// Blocking exact reads and whole writes on one connected socket, from the controller's
// side of the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/char_bytes.h"
#include "peer_net.h"

namespace sim {

// The viewer went away or the link broke: ends the session quietly.
struct PeerClosed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class PeerStream {
public:
    explicit PeerStream(peer_net::SocketHandle socket) : socket_(socket) {}

    void readExact(std::span<uint8_t> buffer);
    // Whether the viewer has sent bytes not yet read.
    bool readable() const;
    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32();

    void write(std::span<const uint8_t> bytes);

private:
    peer_net::SocketHandle socket_;
};

// Big-endian message building.
class Bytes {
public:
    Bytes& u8(uint8_t v) {
        b_.push_back(v);
        return *this;
    }
    Bytes& u16(uint16_t v) { return u8(static_cast<uint8_t>(v >> 8)).u8(static_cast<uint8_t>(v)); }
    Bytes& u32(uint32_t v) { return u16(static_cast<uint16_t>(v >> 16)).u16(static_cast<uint16_t>(v)); }
    Bytes& raw(std::span<const uint8_t> bytes) {
        b_.insert(b_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Bytes& text(const std::string& s) { return raw(remotevideo::charBytes(s.data(), s.size())); }
    // A text in a zero-filled field of exactly n bytes (cut if longer).
    Bytes& field(const std::string& s, size_t n) {
        for (size_t i = 0; i < n; ++i) u8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return b_; }

private:
    std::vector<uint8_t> b_;
};

}  // namespace sim
