// Diagnostic lines. Each is one line, flushed at once, so that the host's console shows
// it even when the process dies right after. A host may take them instead (captureLines):
// they then wait in a bounded queue for takeLine, and nothing is printed. Tests take them
// the same way, through a sink of their own (setSink).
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

enum class Stream { out, err };

// What takes the lines in place of standard output and error, as a test installs one.
// take gets each formatted line, its line break included; false prints it after all. It
// runs on the printing thread, never while another line is taken.
class Sink {
public:
    virtual bool take(Stream stream, const char* text) noexcept = 0;

protected:
    ~Sink() = default;
};

// The sink of every later line (nullptr: the streams); returns the one before. Returns once
// no line is in the old one any more. The host's queue, while on, stands in front of it.
Sink* setSink(Sink* sink) noexcept;

}  // namespace diag

}  // namespace remotevideo
