#include "controller_sim.h"

#include "live_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace sim {

int ControllerSim::start(uint16_t port) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return -1;
    int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return -1;
    }
    running_ = true;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return ntohs(addr.sin_port);
}

void ControllerSim::stop() {
    if (!running_.exchange(false)) return;
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptThread_.join();
    ::close(listenFd_);
    listenFd_ = -1;
    std::vector<std::thread> sessions;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
        sessions.swap(sessions_);
    }
    for (auto& t : sessions) t.join();
}

ControllerSim::Stats ControllerSim::stats() const {
    std::lock_guard<std::mutex> g(mutex_);
    return stats_;
}

void ControllerSim::acceptLoop() {
    while (running_) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (!running_) break;
            continue;
        }
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::lock_guard<std::mutex> g(mutex_);
        ++stats_.connections;
        openFds_.push_back(fd);
        sessions_.emplace_back([this, fd] { serve(fd); });
    }
}

void ControllerSim::serve(int fd) {
    PeerStream peer(fd);
    try {
        LoginSeen login;
        HandshakeResult r = serveHandshake(peer, options_, login);
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (r == HandshakeResult::LoggedIn || r == HandshakeResult::LoginRefused) stats_.lastUser = login.user;
            if (r == HandshakeResult::LoggedIn) ++stats_.loginsAccepted;
            if (r == HandshakeResult::LoginRefused) ++stats_.loginsRefused;
        }
        if (r == HandshakeResult::LoggedIn) {
            LiveSession live(peer, options_);
            live.run();
        }
    } catch (const PeerClosed&) {
    }
    std::lock_guard<std::mutex> g(mutex_);
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    ::close(fd);
}

}  // namespace sim
