// Fixed-size records that the entry points hand to the protocol.
#pragma once

#include <cstdint>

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
    static constexpr int kHostSize = 52;  // NUL-terminated: at most 51 bytes of text
    char host[kHostSize] = {};
    int32_t port = 0;
};

struct LoginRecord {
    static constexpr int kFieldSize = 24;  // NUL-terminated: at most 23 bytes of text
    static constexpr int kReasonSize = 64;
    char userName[kFieldSize] = {};
    char password[kFieldSize] = {};
    char reason[kReasonSize] = {};
};

static_assert(sizeof(ConnectParams) == 56);
static_assert(sizeof(LoginRecord) == 112);
static_assert(sizeof(UpdateRequest) == 24);

}  // namespace remotevideo
