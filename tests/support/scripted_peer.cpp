/*
 * Builds in-process connections whose viewer end goes to a SocketChannel, while the controller end
 * stays a bare descriptor that the test reads, writes and closes.
 */
#include "scripted_peer.h"

#include <stdexcept>

#include "peer_net.h"

namespace testing_support {

// Handles are small numbers in practice; the tests keep them as ints.
SocketPair makeSocketPair() {
    const peer_net::SocketPair p = peer_net::connectedPair();
    if (p.viewer == peer_net::kInvalidSocket) throw std::runtime_error("no socket pair");
    return {static_cast<int>(p.viewer), static_cast<int>(p.controller)};
}

Link::Link() {
    SocketPair p = makeSocketPair();
    auto socket = remotevideo::TcpSocket::adopt(p.viewer);
    // Has to come before the next line, which moves the socket into the channel and leaves this
    // pointer empty.
    socket->setWaitMillis(2000);
    channel = std::make_unique<remotevideo::SocketChannel>(std::move(socket));
    controller = p.controller;
}

Link::~Link() { closeController(); }

void Link::closeController() {
    if (controller >= 0) peer_net::closeSocket(controller);
    // With -1 stored, the destructor can follow an early close without closing a number since
    // reused elsewhere.
    controller = -1;
}

std::vector<uint8_t> drain(int fd, int idleMillis) { return peer_net::drain(fd, idleMillis); }

void send(int fd, const std::vector<uint8_t>& bytes, bool byByte) {
    sim::PeerStream peer(fd);
    if (!byByte) {
        peer.write(bytes);
        return;
    }
    for (uint8_t b : bytes) peer.write({&b, 1});
}

}  // namespace testing_support
