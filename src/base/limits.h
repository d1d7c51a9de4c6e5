// Limits that more than one layer sizes its fields by.
#pragma once

namespace remotevideo {

// The controller's host name or address, NUL-terminated: 51 bytes hold an IPv6 address
// literal (45 at most) and a short host name; keepActive refuses a longer one rather than cut it.
constexpr int kHostFieldSize = 52;

}  // namespace remotevideo
