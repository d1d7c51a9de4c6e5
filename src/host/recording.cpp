#include "host/recording.h"

#include <cstdio>
#include <mutex>

#include "base/diag.h"
#include "host/session.h"
#include "platform/file.h"
#include "transport/capture_index.h"

namespace remotevideo::recording {

bool startCapture(const char* path) {
    Session& s = session();
    // The capture file is handed between this thread and the frame pump's by the state:
    // acquire what the pump released with Idle, release the file with StartRequested.
    if (s.recording.captureState.load(std::memory_order_acquire) != CaptureState::Idle) return false;
    if (s.recording.captureFile != nullptr) {
        diagOut("captureFile != NULL\n");
        return false;
    }
    s.recording.capturePath = path;
    s.recording.captureFile = platform::openFile(s.recording.capturePath.c_str(), platform::FileMode::WriteBinary);
    if (s.recording.captureFile == nullptr) {
        diagOut("captureFile == NULL\n");
        return false;
    }
    s.recording.captureIndex = CaptureIndex::create(CaptureIndex::pathFor(s.recording.capturePath));
    if (s.recording.captureIndex == nullptr) {
        diagOut("capture index not written: it cannot be opened beside the capture file\n");
    }
    s.recording.captureState.store(CaptureState::StartRequested, std::memory_order_release);
    return true;
}

bool stopCapture() {
    CaptureState recording = CaptureState::Recording;
    return session().recording.captureState.compare_exchange_strong(recording, CaptureState::StopRequested,
                                                          std::memory_order_relaxed);
}

bool load(const char* path) {
    Session& s = session();
    if (s.recording.playbackLoaded.load(std::memory_order_relaxed) != 0) return false;
    {
        MutexLock lock(s.useLock);
        if (s.recording.playbackFile != nullptr) return false;
    }
    s.recording.playbackPath = path;
    std::FILE* file = platform::openFile(s.recording.playbackPath.c_str(), platform::FileMode::ReadBinary);
    replacePlaybackFile(file);
    const bool loaded = file != nullptr;
    s.recording.playbackState.store(loaded ? PlaybackState::Playing : PlaybackState::None, std::memory_order_relaxed);
    s.recording.playbackLoaded.store(loaded ? 1 : 0, std::memory_order_relaxed);
    return loaded;
}

// A frame-pump pass that is reading the file goes on with it; it is closed when that pass has left.
bool unload() {
    Session& s = session();
    if (s.recording.playbackLoaded.load(std::memory_order_relaxed) == 0) return false;
    {
        MutexLock lock(s.useLock);
        if (s.recording.playbackFile == nullptr) return false;
    }
    s.recording.playbackLoaded.store(0, std::memory_order_relaxed);
    s.recording.playbackState.store(PlaybackState::None, std::memory_order_relaxed);
    replacePlaybackFile(nullptr);
    return true;
}

bool stop() {
    session().recording.playbackState.store(PlaybackState::RewindRequested, std::memory_order_relaxed);
    return true;
}

}  // namespace remotevideo::recording
