/*
 * Prints printf-style diagnostics and words an entry point's failure line from the exception being
 * handled.
 */
#include "base/diag.h"

#include <cstdarg>
#include <cstdio>
#include <new>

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

void diagCaught(const char* entry) noexcept {
    try {
        // Rethrows the exception being handled so the clauses below can sort it by type; with
        // none, this calls std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        diagOut("[%s] failed: out of memory\n", entry);
    } catch (...) {
        diagOut("[%s] failed\n", entry);
    }
}

}  // namespace remotevideo
