// The simulated controller: the core's connections and login, and for each logged-in
// viewer a live session of the scene in the options' encoding.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "controller_core.h"
#include "live_session.h"
#include "sim_options.h"

namespace sim {

class ControllerSim {
public:
    explicit ControllerSim(SimOptions options);
    // Before the members the live sessions write to go.
    ~ControllerSim() { stop(); }
    ControllerSim(const ControllerSim&) = delete;
    ControllerSim& operator=(const ControllerSim&) = delete;

    // As the core's, but refuses, with a line, an encoding the simulator cannot make.
    int start(uint16_t port = 0);
    const std::vector<std::string>& listening() const { return core_.listening(); }
    void stop() { core_.stop(); }

    struct Stats : ControllerCore::Stats {
        // The counters of the last live session that ended.
        SessionCounters lastSession;
    };
    Stats stats() const;

private:
    mutable std::mutex mutex_;
    SessionCounters lastSession_;
    ControllerCore core_;
};

}  // namespace sim
