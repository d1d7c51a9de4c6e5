// The simulated controller without its screen: listens on the loopback addresses (or those
// it is given), serves each viewer's handshake and login on a thread of its own, and hands a
// logged-in viewer to the live part it was given. It needs no video, so that a test of a low
// layer can talk to it; `ControllerSim` puts the live screen on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peer_net.h"
#include "peer_stream.h"
#include "sim_options.h"

namespace sim {

class ControllerCore {
public:
    // Serves a logged-in viewer until it hangs up (PeerClosed ends it). Runs on the
    // connection's thread.
    using Live = std::function<void(PeerStream&, const SimOptions&)>;

    // Without a live part a logged-in viewer's messages are read and dropped.
    explicit ControllerCore(SimOptions options, Live live = {}) : options_(std::move(options)), live_(std::move(live)) {}
    ~ControllerCore() { stop(); }
    ControllerCore(const ControllerCore&) = delete;
    ControllerCore& operator=(const ControllerCore&) = delete;

    // Binds port (0 picks a free port) on every address of the options' `listen`, or on
    // 127.0.0.1 and, where the machine has it, ::1, and starts accepting. Returns the port,
    // or -1 when it cannot listen.
    int start(uint16_t port = 0);
    // The addresses listened on, as numeric text.
    const std::vector<std::string>& listening() const { return listening_; }
    // Closes the listener and every open connection, and waits for their threads.
    void stop();
    const SimOptions& options() const { return options_; }

    struct Stats {
        int connections = 0;
        int loginsAccepted = 0;
        int loginsRefused = 0;
        std::string lastUser;
    };
    Stats stats() const;

private:
    int listenOn(const std::string& address, uint16_t port);
    void closeListeners();
    void acceptLoop(peer_net::SocketHandle listener);
    void serve(peer_net::SocketHandle connection);

    const SimOptions options_;
    const Live live_;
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
