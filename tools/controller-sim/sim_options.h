// What the simulated controller announces and accepts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct SimOptions {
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
    std::string desktopName = "remote console";
    int32_t viewerConfigType = 2;
    std::array<uint8_t, 4> viewerConfigBytes = {1, 0, 0, 0};
};

}  // namespace sim
