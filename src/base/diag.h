// Diagnostic lines. Each is one line, flushed at once, so that the host's console shows
// it even when the process dies right after. A host may take them instead (captureLines):
// they then wait in a bounded queue for takeLine, and nothing is printed.
#pragma once

#include <string>

namespace remotevideo {

// To standard output, then flush.
void diagOut(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// To standard error (unbuffered).
void diagErr(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Only inside a catch handler: "[entry] failed", with ": out of memory" only when what was
// caught is a std::bad_alloc, so that no other fault passes for one.
void diagCaught(const char* entry) noexcept;

namespace diag {

// On: every later line goes to the queue instead of its stream. Off: printed again; what is
// queued stays for takeLine.
void captureLines(bool on) noexcept;
bool capturing() noexcept;
// The oldest queued line without its line breaks, waiting up to waitMillis for one; false
// when none came. A queue that overflowed first yields a line that counts the lines lost.
bool takeLine(std::string& line, int waitMillis);
// How many lines the queue holds before it drops new ones.
constexpr size_t kQueueLines = 1000;

}  // namespace diag

}  // namespace remotevideo
