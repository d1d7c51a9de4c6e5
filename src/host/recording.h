// Session recording: the entry points that open and close the recording files and set
// the states that the frame pump turns into socket settings between frames.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "host/session_states.h"
#include "platform/file.h"

namespace remotevideo {

class CaptureWriter;

// The session record's recording part.
struct RecordingState {
    std::atomic<CaptureState> captureState{CaptureState::Idle};
    // The capture file with its index, open while a capture is requested or running.
    std::unique_ptr<CaptureWriter> capture;
    std::string capturePath;  // any length the platform takes
    // How often a running capture asks the controller for a whole frame, for seeking (0: never).
    static constexpr int32_t kDefaultWholeFrameMillis = 10000;
    std::atomic<int32_t> wholeFrameMillis{kDefaultWholeFrameMillis};
    // A busy screen gets one sooner: once the records since the last whole frame add up to
    // this many bytes, so that a player never decodes more than about this much to reach a
    // moment (some 50 ms of decoding at 1920x1200), for about 4 % more on disk.
    static constexpr int64_t kWholeFrameBytes = int64_t{8} << 20;
    std::chrono::steady_clock::time_point lastWholeFrame;  // the frame pump's alone
    int64_t bytesAtWholeFrame = 0;                         // the capture's size then; the pump's alone
    // One start of a capture, and one load, at a time.
    std::mutex startLock;
    std::mutex loadLock;
    std::atomic<int32_t> playbackLoaded{0};
    std::atomic<PlaybackState> playbackState{PlaybackState::None};
    platform::OwnedFile playbackFile;  // guarded by the session's useLock
    // Where the next rewind takes the playback file: 0, or a record's offset a seek asked for.
    std::atomic<int64_t> playbackRestart{0};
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
// Seek: the next pass reads on from the record at `offset` of the playback file (a whole
// frame's, from the recording's index). False for a negative offset or with nothing loaded.
bool seek(int64_t offset);
// How often a capture asks for a whole frame, in seconds; 0 never. False for a negative value.
bool setWholeFrameInterval(int32_t seconds);

// Why the last capture failed (the line without its newline), empty when it did not: the
// one place the reason is kept. noteCaptureFailure replaces it; a new capture clears it.
std::string captureFailure();
void noteCaptureFailure(const std::string& line);

}  // namespace remotevideo::recording
