// The state values of the session record's recording and keyboard-capture fields.
#pragma once

#include <cstdint>

namespace remotevideo {

// Session::captureState. A capture runs Idle -> StartRequested (the file is open) ->
// Recording (the frame pump switched the tee on) -> StopRequested -> Idle (file closed).
enum class CaptureState : int32_t {
    StopRequested = -1,
    Idle = 0,
    StartRequested = 1,
    Recording = 2,
};

// Session::playbackState, meaningful while playbackLoaded is 1.
enum class PlaybackState : int32_t {
    None = 0,
    Playing = 1,
    RewindRequested = 2,  // the next pass seeks to the first record and plays again
};

// Session::catchKeys holds the host's doCatch value: anything but kCatchKeysOff forwards
// the Windows keys.
constexpr int32_t kCatchKeysOff = 0;
constexpr int32_t kCatchKeysOn = 1;

// Session::catchRunning: the capture loop pumps messages while it is kCatchLoopRunning.
// stopCatch sets kCatchLoopStopped, and nothing sets it back.
constexpr int32_t kCatchLoopStopped = 0;
constexpr int32_t kCatchLoopRunning = 1;

}  // namespace remotevideo
