// The simulated controller: listens on the loopback addresses (or those it is given) and
// serves each viewer connection on a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "handshake.h"
#include "live_session.h"
#include "peer_net.h"
#include "sim_options.h"

namespace sim {

class ControllerSim {
public:
    explicit ControllerSim(SimOptions options) : options_(std::move(options)) {}
    ~ControllerSim() { stop(); }
    ControllerSim(const ControllerSim&) = delete;
    ControllerSim& operator=(const ControllerSim&) = delete;

    // Binds port (0 picks a free port) on every address of the options' `listen`, or on
    // 127.0.0.1 and, where the machine has it, ::1, and starts accepting. Returns the port,
    // or -1 when it cannot listen.
    int start(uint16_t port = 0);
    // The addresses listened on, as numeric text.
    const std::vector<std::string>& listening() const { return listening_; }
    // Closes the listener and every open connection, and waits for their threads.
    void stop();

    struct Stats {
        int connections = 0;
        int loginsAccepted = 0;
        int loginsRefused = 0;
        std::string lastUser;
        // The counters of the last live session that ended.
        SessionCounters lastSession;
    };
    Stats stats() const;

private:
    int listenOn(const std::string& address, uint16_t port);
    void closeListeners();
    void acceptLoop(peer_net::SocketHandle listener);
    void serve(peer_net::SocketHandle connection);

    SimOptions options_;
    std::vector<peer_net::SocketHandle> listeners_;
    std::vector<std::string> listening_;
    std::atomic<bool> running_{false};
    std::vector<std::thread> acceptThreads_;
    mutable std::mutex mutex_;
    std::vector<std::thread> sessions_;
    std::vector<peer_net::SocketHandle> connections_;
    Stats stats_;
};

}  // namespace sim
