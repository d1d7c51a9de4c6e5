// The state values of the session record's recording part.
#pragma once

#include <cstdint>

namespace remotevideo {

// RecordingState::captureState. A capture runs Idle -> StartRequested (the file is open) ->
// Recording (the frame pump switched the tee on) -> StopRequested -> Idle (file closed).
enum class CaptureState : int32_t {
    StopRequested = -1,
    Idle = 0,
    StartRequested = 1,
    Recording = 2,
};

// RecordingState::playbackState, meaningful while playbackLoaded is 1.
enum class PlaybackState : int32_t {
    None = 0,
    Playing = 1,
    RewindRequested = 2,  // the next pass seeks to the first record and plays again
};

}  // namespace remotevideo
