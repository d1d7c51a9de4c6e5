// The one guard of the library's entry points: every JNI entry point, and every entry
// function below it that goes on after a failure, runs its body through guarded(), so
// that no C++ exception of any type reaches the virtual machine.
#pragma once

#include <utility>

#include "base/diag.h"
#include "base/errmsg.h"

namespace remotevideo {

// Runs an entry point's body. What it throws stays on this side: a transport, playback or
// decoder failure is reported with its code and reason, anything else as "[entry] failed"
// (": out of memory" only for std::bad_alloc), and the entry point returns the fallback.
template <typename Body, typename Result = decltype(std::declval<Body&>()())>
Result guarded(const char* entry, Body&& body, Result fallback) noexcept {
    try {
        return body();
    } catch (const ErrMsg& e) {
        diagOut("[%s] Error Code: %d\tReason: %s\n", entry, e.code, e.reason);
    } catch (...) {
        diagCaught(entry);
    }
    return fallback;
}

template <typename Body>
void guardedVoid(const char* entry, Body&& body) noexcept {
    guarded(entry, [&] { body(); return 0; }, 0);
}

}  // namespace remotevideo
