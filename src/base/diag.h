// Diagnostic lines. Each is one line, flushed at once, so that the host's console shows
// it even when the process dies right after.
#pragma once

namespace remotevideo {

// To standard output, then flush.
void diagOut(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// To standard error (unbuffered).
void diagErr(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Only inside a catch handler: "[entry] failed", with ": out of memory" only when what was
// caught is a std::bad_alloc, so that no other fault passes for one.
void diagCaught(const char* entry) noexcept;

}  // namespace remotevideo
