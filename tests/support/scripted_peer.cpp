#include "scripted_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {

SocketPair makeSocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    return {fds[0], fds[1]};
}

Link::Link() {
    SocketPair p = makeSocketPair();
    auto socket = remotevideo::TcpSocket::adopt(p.viewer);
    socket->setWaitMillis(2000);
    channel = std::make_unique<remotevideo::SocketChannel>(std::move(socket));
    controller = p.controller;
}

Link::~Link() { closeController(); }

void Link::closeController() {
    if (controller >= 0) ::close(controller);
    controller = -1;
}

std::vector<uint8_t> drain(int fd, int idleMillis) {
    std::vector<uint8_t> out;
    uint8_t buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, idleMillis) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

void send(int fd, const std::vector<uint8_t>& bytes, bool byByte) {
    sim::PeerStream peer(fd);
    if (!byByte) {
        peer.write(bytes);
        return;
    }
    for (uint8_t b : bytes) peer.write(&b, 1);
}

}  // namespace testing_support
