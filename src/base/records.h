// Fixed-size records that the entry points hand to the protocol.
#pragma once

#include <cstdint>

#include "base/limits.h"

namespace remotevideo {

// The area and mode of the next framebuffer update request.
struct UpdateRequest {
    int32_t x = 0;
    int32_t y = 0;
    // 639 by 479, so that the first 640 by 480 frame counts as a change of resolution.
    int32_t width = 639;
    int32_t height = 479;
    int32_t incremental = 0;
    int32_t spare = 0;
};

struct ConnectParams {
    static constexpr int kHostSize = kHostFieldSize;
    char host[kHostSize] = {};
    int32_t port = 0;
};

struct LoginRecord {
    // The login message's fixed fields: the controller reads exactly 24 bytes of each, so
    // at most 23 bytes of text and a NUL.
    static constexpr int kFieldSize = 24;
    // As long as an ErrMsg reason: one diagnostic line. A longer refusal text is read
    // whole and cut to it.
    static constexpr int kReasonSize = 64;
    char userName[kFieldSize] = {};
    char password[kFieldSize] = {};
    char reason[kReasonSize] = {};
};

static_assert(sizeof(ConnectParams) == 56);
static_assert(sizeof(LoginRecord) == 112);
static_assert(sizeof(UpdateRequest) == 24);

}  // namespace remotevideo
