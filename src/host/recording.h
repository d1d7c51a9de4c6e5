// Session recording: the entry points that open and close the recording files and set
// the states that the frame pump turns into socket settings between frames.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "host/session_states.h"

namespace remotevideo {

class CaptureIndex;

// The session record's recording part.
struct RecordingState {
    std::atomic<CaptureState> captureState{CaptureState::Idle};
    std::FILE* captureFile = nullptr;
    std::string capturePath;  // any length the platform takes
    // The index beside the capture file, open as long as the capture file; null when it
    // could not be made (the capture goes on without it).
    std::unique_ptr<CaptureIndex> captureIndex;
    std::atomic<int32_t> playbackLoaded{0};
    std::atomic<PlaybackState> playbackState{PlaybackState::None};
    std::FILE* playbackFile = nullptr;  // guarded by the session's useLock
    std::string playbackPath;
};

}  // namespace remotevideo

namespace remotevideo::recording {

// The paths are UTF-8.

bool startCapture(const char* path);
bool stopCapture();
bool load(const char* path);
bool unload();
// Rewind: the next frame-pump pass starts the playback file again.
bool stop();

}  // namespace remotevideo::recording
