// A listening socket for connect tests, also one that never answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace testing_support {

// A listening socket on addr:port (port 0: any), for the connect tests. With `fullQueue`
// its accept queue is filled by connections nobody accepts, so that further SYNs are
// dropped and a connect to it waits like one to a host that never answers.
class RawListener {
public:
    RawListener(const char* addr, int port, bool fullQueue = false) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, addr, &a.sin_addr);
        socklen_t len = sizeof a;
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 0) == 0 &&
              ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0;
        port_ = ntohs(a.sin_port);
        if (ok_ && fullQueue) fill(a);
    }
    ~RawListener() {
        for (int fd : fillers_) ::close(fd);
        ::close(fd_);
    }
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    bool ok() const { return ok_; }
    int port() const { return port_; }
    // The next connection (the caller closes it), or -1.
    int acceptOne() { return ::accept(fd_, nullptr, nullptr); }

private:
    // Connects until one connection stays pending: the queue is full from then on.
    void fill(const sockaddr_in& a) {
        for (int i = 0; i < 64; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            fillers_.push_back(fd);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) continue;
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 200) == 0) return;
        }
        ok_ = false;
    }

    int fd_ = -1;
    int port_ = 0;
    bool ok_ = false;
    std::vector<int> fillers_;
};

}  // namespace testing_support
