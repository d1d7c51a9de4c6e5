/*
 * Writes printf-style diagnostics to standard output or standard error and flushes after each
 * call, so a line does not wait in the buffer.
 */
#include "host/diag.h"

#include <cstdarg>
#include <cstdio>

namespace remotevideo {

void diagOut(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
    std::fflush(stdout);
}

void diagErr(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fflush(stderr);
}

}  // namespace remotevideo
