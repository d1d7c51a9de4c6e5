// The controller's end of an in-process connection, for tests that script the wire.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "peer_stream.h"
#include "transport/socket_channel.h"

namespace testing_support {

// A connected pair of stream sockets: `viewer` for the library, `controller` for the test.
struct SocketPair {
    int viewer = -1;
    int controller = -1;
};
SocketPair makeSocketPair();

// A channel on the viewer end of a fresh pair, with a short wait limit.
struct Link {
    std::unique_ptr<remotevideo::SocketChannel> channel;
    int controller = -1;  // owned: closed by the destructor
    Link();
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    // Takes the channel away (to hand it to a protocol object).
    std::unique_ptr<remotevideo::SocketChannel> release() { return std::move(channel); }
    void closeController();
};

// Every byte that arrives on fd until the other end closes or `idleMillis` pass without data.
std::vector<uint8_t> drain(int fd, int idleMillis = 200);

// Writes bytes to fd, one send each when byByte, else all at once.
void send(int fd, const std::vector<uint8_t>& bytes, bool byByte = false);

// Runs a function on its own thread; joined at destruction.
class Background {
public:
    explicit Background(std::function<void()> f) : thread_(std::move(f)) {}
    ~Background() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

}  // namespace testing_support
