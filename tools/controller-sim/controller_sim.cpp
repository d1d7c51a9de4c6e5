/*
 * Puts live video on the core: each viewer that logs in gets a LiveSession on its connection's
 * thread. Those threads write the counters that stats() reads, so mutex_ guards them.
 */
#include "controller_sim.h"

#include <cstdio>

#include "video/encodings.h"

namespace sim {

ControllerSim::ControllerSim(SimOptions options)
    : core_(std::move(options), [this](PeerStream& peer, const SimOptions& o) {
          LiveSession live(peer, o);
          try {
              live.run();
          } catch (const PeerClosed&) {
              std::lock_guard<std::mutex> g(mutex_);
              lastSession_ = live.counters();
              // Passed on after the counters are saved, since the core's live part ends with
              // PeerClosed.
              throw;
          }
      }) {}

int ControllerSim::start(uint16_t port) {
    const uint32_t encoding = core_.options().encoding;
    if (!remotevideo::encoding::known(encoding)) {
        std::fprintf(stderr, "controller-sim: cannot make encoding %u (87, 88 or 89)\n", static_cast<unsigned>(encoding));
        return -1;
    }
    return core_.start(port);
}

ControllerSim::Stats ControllerSim::stats() const {
    std::lock_guard<std::mutex> g(mutex_);
    return {core_.stats(), lastSession_};
}

}  // namespace sim
