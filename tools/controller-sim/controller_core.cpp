/*
 * Runs the simulated controller's network side: one accept thread for each listening address and
 * one session thread for each connection, which does the handshake and then hands over to the live
 * part if one is set. The mutex guards the statistics, the open connections and the session
 * threads. stop() ends it all by shutting sockets down, which wakes the threads blocked on them,
 * and then joining.
 */
#include "controller_core.h"

#include <algorithm>
#include <string>

#include "handshake.h"

namespace sim {

// Listens on the numeric address and port; the bound port, or -1.
int ControllerCore::listenOn(const std::string& address, uint16_t port) {
    const peer_net::Listener listener = peer_net::listenOn(address, port, 8);
    if (listener.socket == peer_net::kInvalidSocket) return -1;
    listeners_.push_back(listener.socket);
    listening_.push_back(address);
    return listener.port;
}

void ControllerCore::closeListeners() {
    for (peer_net::SocketHandle s : listeners_) peer_net::closeSocket(s);
    listeners_.clear();
}

int ControllerCore::start(uint16_t port) {
    const bool bothLoopbacks = options_.listen.empty();
    const std::vector<std::string> addresses =
        bothLoopbacks ? std::vector<std::string>{"127.0.0.1", "::1"} : options_.listen;
    int bound = -1;
    for (const std::string& address : addresses) {
        // The first address takes the requested port and the later ones the port it got, so all
        // share one number even when the first was left to the system with port 0.
        const int p = listenOn(address, bound < 0 ? port : static_cast<uint16_t>(bound));
        // A machine without IPv6 loopback still gets the IPv4 one by default.
        if (p < 0 && bothLoopbacks && address == "::1" && bound > 0) continue;
        if (p < 0) {
            closeListeners();
            listening_.clear();
            return -1;
        }
        bound = p;
    }
    // Set before the threads start, as acceptLoop() would otherwise find it false and leave at
    // once.
    running_ = true;
    for (peer_net::SocketHandle s : listeners_) acceptThreads_.emplace_back([this, s] { acceptLoop(s); });
    return bound;
}

void ControllerCore::stop() {
    if (!running_.exchange(false)) return;
    // A shut-down listener wakes its accept.
    for (peer_net::SocketHandle s : listeners_) peer_net::shutdownSocket(s);
    for (auto& t : acceptThreads_) t.join();
    acceptThreads_.clear();
    closeListeners();
    // With the accept threads joined no session can be added, so the swap takes them all. They are
    // joined outside the lock because serve() needs it to finish.
    std::vector<std::thread> sessions;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (peer_net::SocketHandle s : connections_) peer_net::shutdownSocket(s);
        sessions.swap(sessions_);
    }
    for (auto& t : sessions) t.join();
}

ControllerCore::Stats ControllerCore::stats() const {
    std::lock_guard<std::mutex> g(mutex_);
    return stats_;
}

void ControllerCore::acceptLoop(peer_net::SocketHandle listener) {
    while (running_) {
        const peer_net::SocketHandle s = peer_net::acceptConnection(listener);
        if (s == peer_net::kInvalidSocket) {
            if (!running_) break;
            continue;
        }
        peer_net::setNoDelay(s);
        // Held until the thread is stored, so a short session cannot try to remove its connection
        // before it is listed.
        std::lock_guard<std::mutex> g(mutex_);
        ++stats_.connections;
        connections_.push_back(s);
        sessions_.emplace_back([this, s] { serve(s); });
    }
}

void ControllerCore::serve(peer_net::SocketHandle connection) {
    PeerStream peer(connection);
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
            // When this returns the connection stays open, and the loop after it discards input
            // until PeerClosed ends the session. Another exception type escaping from here would
            // end the process.
            if (live_) live_(peer, options_);
            for (;;) peer.readU8();  // no live part: the viewer's messages go unanswered
        }
    } catch (const PeerClosed&) {
    }
    // Removal and close share one lock, so stop() never shuts down a handle that is already closed
    // and perhaps reused.
    std::lock_guard<std::mutex> g(mutex_);
    connections_.erase(std::remove(connections_.begin(), connections_.end(), connection), connections_.end());
    peer_net::closeSocket(connection);
}

}  // namespace sim
