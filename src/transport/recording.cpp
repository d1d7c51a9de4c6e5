#include "transport/recording.h"

#include <cstdio>

#include "host/diag.h"
#include "host/session.h"

namespace remotevideo::recording {

bool startCapture(const char* path) {
    Session& s = session();
    if (s.captureState.load(std::memory_order_relaxed) != CaptureState::Idle) return false;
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
    s.captureState.store(CaptureState::StartRequested, std::memory_order_relaxed);
    return true;
}

bool stopCapture() {
    CaptureState recording = CaptureState::Recording;
    return session().captureState.compare_exchange_strong(recording, CaptureState::StopRequested,
                                                          std::memory_order_relaxed);
}

bool load(const char* path) {
    Session& s = session();
    if (s.playbackLoaded.load(std::memory_order_relaxed) != 0 || s.playbackFile != nullptr) return false;
    s.playbackPath = path;
    s.playbackFile = std::fopen(s.playbackPath.c_str(), "rb");
    const bool loaded = s.playbackFile != nullptr;
    s.playbackState.store(loaded ? PlaybackState::Playing : PlaybackState::None, std::memory_order_relaxed);
    s.playbackLoaded.store(loaded ? 1 : 0, std::memory_order_relaxed);
    return loaded;
}

bool unload() {
    Session& s = session();
    if (s.playbackLoaded.load(std::memory_order_relaxed) == 0 || s.playbackFile == nullptr) return false;
    s.playbackLoaded.store(0, std::memory_order_relaxed);
    s.playbackState.store(PlaybackState::None, std::memory_order_relaxed);
    std::fclose(s.playbackFile);
    s.playbackFile = nullptr;
    return true;
}

bool stop() {
    session().playbackState.store(PlaybackState::RewindRequested, std::memory_order_relaxed);
    return true;
}

}  // namespace remotevideo::recording
