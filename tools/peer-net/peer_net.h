// The socket calls of the library's peers: the simulated controller, the tests' scripted
// controller, the pump benchmark and the fuzz links. What the library has itself comes
// from platform/net.h; listening, accepting and the in-process pair are the peers' alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/net.h"

namespace peer_net {

using remotevideo::platform::closeSocket;
using remotevideo::platform::kInvalidSocket;
using remotevideo::platform::receiveSome;
using remotevideo::platform::sendSome;
using remotevideo::platform::setNoDelay;
using remotevideo::platform::shutdownSocket;
using remotevideo::platform::SocketHandle;

// A listening socket and the port it is bound to; socket is kInvalidSocket when it failed.
struct Listener {
    SocketHandle socket = kInvalidSocket;
    int port = -1;
};
// Listens on a numeric address (IPv4 or IPv6) and port; port 0 takes a free one. An IPv6
// listener takes IPv6 alone, so that the IPv4 address can have a listener of its own.
Listener listenOn(const std::string& address, uint16_t port, int backlog);
// Waits for the next connection; kInvalidSocket when the listener failed or was shut down.
SocketHandle acceptConnection(SocketHandle listener);

// Two connected stream sockets in this process: `viewer` for the library, `controller` for
// its peer. Both kInvalidSocket when the system refused them.
struct SocketPair {
    SocketHandle viewer = kInvalidSocket;
    SocketHandle controller = kInvalidSocket;
};
SocketPair connectedPair();

// Every byte, in as many sends as the system takes; false when the link broke.
bool sendAll(SocketHandle s, std::span<const uint8_t> bytes);
// Exactly as many bytes as buffer holds; false when the peer closed or the link broke first.
bool receiveAll(SocketHandle s, std::span<uint8_t> buffer);
// One receive that waits at most timeoutMillis for data: the byte count, 0 for a closed
// peer, or -1 for a time-out or an error.
long receiveWithin(SocketHandle s, std::span<uint8_t> buffer, int timeoutMillis);
// Every byte that arrives until the peer closes or idleMillis pass without data (0: what
// has arrived already).
std::vector<uint8_t> drain(SocketHandle s, int idleMillis);

// Shuts down the sending direction alone: the peer reads the end of the stream and can
// still be read from.
void finishSending(SocketHandle s);
// Sends that take what fits and never wait for room.
void setNonBlocking(SocketHandle s);
// The system's send buffer, asked for `bytes`; failures are ignored.
void setSendBuffer(SocketHandle s, int bytes);

}  // namespace peer_net
