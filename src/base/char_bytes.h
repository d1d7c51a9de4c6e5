// Text fields as the bytes the wire carries: the channel reads and writes spans of bytes,
// and the protocol keeps its texts as chars.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace remotevideo {

inline std::span<uint8_t> charBytes(char* text, size_t n) { return {reinterpret_cast<uint8_t*>(text), n}; }
inline std::span<const uint8_t> charBytes(const char* text, size_t n) { return {reinterpret_cast<const uint8_t*>(text), n}; }

}  // namespace remotevideo
