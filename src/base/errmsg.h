// The one exception type of the library: a transport, playback or decoder failure.
// Thrown by value and caught only at the entry points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace remotevideo {

struct ErrMsg {
    // Codes in use.
    static constexpr int32_t kSocketFailure = -1;
    static constexpr int32_t kSocketTimeout = -2;
    static constexpr int32_t kMultiSession = -3;
    static constexpr int32_t kPlaybackEnd = -4;
    static constexpr int32_t kPlaybackDamaged = -5;

    // One diagnostic line; a longer text is cut, never overrun.
    static constexpr size_t kReasonSize = 64;

    int32_t code = 0;
    char reason[kReasonSize] = {};

    ErrMsg() = default;
    ErrMsg(int32_t c, const char* text) : code(c) {
        // Bounded copy: the reason always ends with a NUL inside its 64 bytes.
        std::strncpy(reason, text, sizeof reason - 1);
        reason[sizeof reason - 1] = '\0';
    }
};

}  // namespace remotevideo
