/*
 * Starts and ends capture and playback by opening files and setting states in the shared session.
 * No records are read or written here: capture start, capture stop and playback rewind are left as
 * requests in the session's state. Loading and unloading playback, by contrast, swap the file at
 * once.
 */
#include "transport/recording.h"

#include <cstdio>
#include <mutex>

#include "host/diag.h"
#include "host/session.h"
#include "platform/file.h"
#include "transport/capture_index.h"

namespace remotevideo::recording {

bool startCapture(const char* path) {
    Session& s = session();
    if (s.captureState.load(std::memory_order_relaxed) != CaptureState::Idle) return false;
    // An idle state is not enough: a file still held from an earlier capture also refuses the
    // start, so its handle is not overwritten.
    if (s.captureFile != nullptr) {
        diagOut("captureFile != NULL\n");
        return false;
    }
    s.capturePath = path;
    s.captureFile = platform::openFile(s.capturePath.c_str(), platform::FileMode::WriteBinary);
    if (s.captureFile == nullptr) {
        diagOut("captureFile == NULL\n");
        return false;
    }
    s.captureIndex = CaptureIndex::create(CaptureIndex::pathFor(s.capturePath));
    // A missing index does not stop the capture, so code using captureIndex must accept null.
    if (s.captureIndex == nullptr) diagOut("capture index not written: it cannot be opened beside the capture file\n");
    // The request is made last, so a failed open leaves the state at Idle and a later start can
    // succeed.
    s.captureState.store(CaptureState::StartRequested, std::memory_order_relaxed);
    return true;
}

bool stopCapture() {
    // The exchange succeeds only from Recording. A stop that comes while the state is still
    // StartRequested returns false and leaves that request standing.
    CaptureState recording = CaptureState::Recording;
    return session().captureState.compare_exchange_strong(recording, CaptureState::StopRequested,
                                                          std::memory_order_relaxed);
}

bool load(const char* path) {
    Session& s = session();
    if (s.playbackLoaded.load(std::memory_order_relaxed) != 0) return false;
    {
        std::lock_guard<std::mutex> lock(s.useLock);
        if (s.playbackFile != nullptr) return false;
    }
    s.playbackPath = path;
    std::FILE* file = platform::openFile(s.playbackPath.c_str(), platform::FileMode::ReadBinary);
    // A failed open hands over null, and the two stores below then record that nothing is loaded.
    replacePlaybackFile(file);
    const bool loaded = file != nullptr;
    s.playbackState.store(loaded ? PlaybackState::Playing : PlaybackState::None, std::memory_order_relaxed);
    s.playbackLoaded.store(loaded ? 1 : 0, std::memory_order_relaxed);
    return loaded;
}

// A frame-pump pass that is reading the file goes on with it; it is closed when that pass has left.
bool unload() {
    Session& s = session();
    if (s.playbackLoaded.load(std::memory_order_relaxed) == 0) return false;
    {
        std::lock_guard<std::mutex> lock(s.useLock);
        if (s.playbackFile == nullptr) return false;
    }
    s.playbackLoaded.store(0, std::memory_order_relaxed);
    s.playbackState.store(PlaybackState::None, std::memory_order_relaxed);
    replacePlaybackFile(nullptr);
    return true;
}

bool stop() {
    // Unlike unload, this leaves the file and the loaded flag as they are.
    session().playbackState.store(PlaybackState::RewindRequested, std::memory_order_relaxed);
    return true;
}

}  // namespace remotevideo::recording
