// The simulated controller: listens on 127.0.0.1 and serves each viewer connection on a
// thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "handshake.h"
#include "sim_options.h"

namespace sim {

class ControllerSim {
public:
    explicit ControllerSim(SimOptions options) : options_(std::move(options)) {}
    ~ControllerSim() { stop(); }
    ControllerSim(const ControllerSim&) = delete;
    ControllerSim& operator=(const ControllerSim&) = delete;

    // Binds 127.0.0.1:port (0 picks a free port) and starts accepting. Returns the port,
    // or -1 when it cannot listen.
    int start(uint16_t port = 0);
    // Closes the listener and every open connection, and waits for their threads.
    void stop();

    struct Stats {
        int connections = 0;
        int loginsAccepted = 0;
        int loginsRefused = 0;
        std::string lastUser;
    };
    Stats stats() const;

private:
    void acceptLoop();
    void serve(int fd);

    SimOptions options_;
    int listenFd_ = -1;
    std::atomic<bool> running_{false};
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    std::vector<std::thread> sessions_;
    std::vector<int> openFds_;
    Stats stats_;
};

}  // namespace sim
