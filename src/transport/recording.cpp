#include "transport/recording.h"

#include <cstdio>

#include "host/diag.h"
#include "host/session.h"

namespace remotevideo::recording {

bool startCapture(const char* path) {
    Session& s = session();
    if (s.captureState.load(std::memory_order_relaxed) != 0) return false;
    if (s.captureFile != nullptr) {
        diagOut("captureFile != NULL\n");
        return false;
    }
    s.capturePath = path;
    s.captureFile = std::fopen(s.capturePath.c_str(), "wb");
    if (s.captureFile == nullptr) {
        diagOut("captureFile == NULL\n");
        return false;
    }
    s.captureState.store(1, std::memory_order_relaxed);
    return true;
}

bool stopCapture() {
    int32_t recording = 2;
    return session().captureState.compare_exchange_strong(recording, -1, std::memory_order_relaxed);
}

bool load(const char* path) {
    Session& s = session();
    if (s.playbackLoaded.load(std::memory_order_relaxed) != 0 || s.playbackFile != nullptr) return false;
    s.playbackPath = path;
    s.playbackFile = std::fopen(s.playbackPath.c_str(), "rb");
    const int32_t loaded = s.playbackFile != nullptr ? 1 : 0;
    s.playbackState.store(loaded, std::memory_order_relaxed);
    s.playbackLoaded.store(loaded, std::memory_order_relaxed);
    return loaded == 1;
}

bool unload() {
    Session& s = session();
    if (s.playbackLoaded.load(std::memory_order_relaxed) == 0 || s.playbackFile == nullptr) return false;
    s.playbackLoaded.store(0, std::memory_order_relaxed);
    s.playbackState.store(0, std::memory_order_relaxed);
    std::fclose(s.playbackFile);
    s.playbackFile = nullptr;
    return true;
}

bool stop() {
    session().playbackState.store(2, std::memory_order_relaxed);
    return true;
}

}  // namespace remotevideo::recording
