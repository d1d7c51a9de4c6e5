// A channel on the viewer end of an in-process link, and the controller's end for reading
// what the components send.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client_messages.h"
#include "base/host_events.h"
#include "peer_stream.h"
#include "scripted_peer.h"
#include "session/privilege.h"

namespace testing_support {

struct Wire {
    Link link;
    sim::PeerStream peer{link.controller};
    // What a component gets beside the channel: the host link (null unless a test binds
    // one) and the viewer-configuration store.
    remotevideo::HostEventsLink host{nullptr};
    remotevideo::ViewerConfig config;

    remotevideo::SocketChannel& channel() { return *link.channel; }

    // Everything sent so far (waits briefly for stragglers).
    std::vector<uint8_t> sent() { return drain(link.controller, 30); }
    // The controller sends bytes for the viewer to read.
    void serve(const std::vector<uint8_t>& bytes) { peer.write(bytes); }
    sim::ClientMessage next(const sim::EventCipherKey* key = nullptr) { return sim::readClientMessage(peer, key).message; }
};

inline std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<uint8_t> zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

}  // namespace testing_support
