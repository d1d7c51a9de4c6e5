#include "controller_sim.h"

#include "live_session.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace sim {

// A listening socket on the numeric address and port; the bound port, or -1.
int ControllerSim::listenOn(const std::string& address, uint16_t port) {
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int bound = -1;
    if (fd >= 0) {
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The IPv6 listener takes IPv6 alone, so that 127.0.0.1 can be a listener of its own.
        if (found->ai_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, 8) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            bound = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                                     : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
        }
    }
    ::freeaddrinfo(found);
    if (bound < 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    listenFds_.push_back(fd);
    listening_.push_back(address);
    return bound;
}

int ControllerSim::start(uint16_t port) {
    const bool bothLoopbacks = options_.listen.empty();
    const std::vector<std::string> addresses = bothLoopbacks ? std::vector<std::string>{"127.0.0.1", "::1"} : options_.listen;
    int bound = -1;
    for (const std::string& address : addresses) {
        const int p = listenOn(address, bound < 0 ? port : static_cast<uint16_t>(bound));
        // A machine without IPv6 loopback still gets the IPv4 one by default.
        if (p < 0 && bothLoopbacks && address == "::1" && bound > 0) continue;
        if (p < 0) {
            for (int fd : listenFds_) ::close(fd);
            listenFds_.clear();
            listening_.clear();
            return -1;
        }
        bound = p;
    }
    running_ = true;
    for (int fd : listenFds_) acceptThreads_.emplace_back([this, fd] { acceptLoop(fd); });
    return bound;
}

void ControllerSim::stop() {
    if (!running_.exchange(false)) return;
    for (int fd : listenFds_) ::shutdown(fd, SHUT_RDWR);
    for (auto& t : acceptThreads_) t.join();
    acceptThreads_.clear();
    for (int fd : listenFds_) ::close(fd);
    listenFds_.clear();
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

void ControllerSim::acceptLoop(int listenFd) {
    while (running_) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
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
