// Blocking exact reads and whole writes on one connected socket, from the controller's
// side of the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "bytes.h"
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

}  // namespace sim
