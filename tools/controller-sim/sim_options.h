// What the simulated controller announces and accepts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace sim {

struct SimOptions {
    // Numeric addresses to listen on. Empty: 127.0.0.1 and, where the machine has it, ::1.
    std::vector<std::string> listen;
    // Exactly 12 bytes are sent; a shorter text is zero-filled.
    std::string versionText = "RFB 003.008\n";
    // Offered in this order. Empty: the RFB 3.8 failure form with `securityFailure`.
    std::vector<uint8_t> securityTypes = {16};
    std::string securityFailure = "no security type available";

    // Accepted credentials. Unset: any login is accepted.
    std::optional<std::string> user;
    std::optional<std::string> password;
    // Sent with result 1 when a login is refused.
    std::string refuseReason = "Invalid user name or password";
    // Refuse every login, whatever its credentials.
    bool refuseAll = false;

    uint16_t width = 1024;
    uint16_t height = 768;

    // The live screen. After every `resizeEvery` frames (0: never) the screen takes the
    // next size of `resolutions` (the first is width x height).
    std::vector<std::pair<uint16_t, uint16_t>> resolutions;
    int resizeEvery = 0;
    // Cursor mode announced in every update; with 1 the viewer asks for cursor messages.
    int32_t cursorMode = 0;
    // Scene steps a second; an incremental request waits for the next step. 0: a step per request.
    int sceneRate = 60;
    // Video encoding of the updates: 87, 88 or 89.
    uint32_t encoding = 87;
    bool subsample420 = false;  // 87 only; 88 is always 4:2:0
    int lumaSelector = 4;       // 88 takes selectors up to 7
    int chromaSelector = 4;
    int hermonDepth = 16;  // 89: bits per pixel, 8 or 16
    // 89: another viewer holds the console, so every update is the 1x1 rectangle that says so.
    bool consoleBusy = false;
    // A PNG picture for the desktop background (empty: a plain gradient).
    std::string background;
    // Every framebuffer update sent is appended to this file, as a recording holds it
    // (empty: none). With `sceneDump`, the picture of each frame sent is written as a PNG:
    // to that path, or, where it holds "%d", to the path with the frame's number.
    std::string record;
    // Each input or session-control message received is described in one line of this
    // file (empty: none).
    std::string inputLog;
    // Status replies ask the viewer to encipher its pointer events.
    bool encipherPointer = false;
    // After this many frames, update requests go unanswered (0: never), for time-outs.
    int stallAfter = 0;
    // Update requests that have arrived by the time an update is due are answered together
    // by that one update (whole when any of them was), as many RFB servers do; otherwise
    // each request gets an update of its own.
    bool mergeRequests = false;
    std::string sceneDump;
    std::string desktopName = "remote console";
    int32_t viewerConfigType = 2;
    std::array<uint8_t, 4> viewerConfigBytes = {1, 0, 0, 0};
};

}  // namespace sim
