// For tests of the key capture: waits until the running loop has told the host of every
// key the hook kept so far, and of the releases asked for so far (at once when no loop runs).
#pragma once

#include <cstdint>

#include "base/mutex.h"
#include "input/key_capture.h"

namespace testing_support {

inline void waitForReportedKeys(remotevideo::KeyCaptureState& s) {
    remotevideo::KeyCaptureState::Control& c = s.control;
    remotevideo::UniqueLock lock(c.mutex);
    const uint32_t keys = s.keys.pushed();
    const uint32_t releases = s.releaseRequests.load();
    while (c.active &&
           (static_cast<int32_t>(c.reportedKeys - keys) < 0 || static_cast<int32_t>(c.answeredReleases - releases) < 0)) {
        c.changed.wait(lock.forWait());
    }
}

}  // namespace testing_support
