// The one guard of the library's entry points: every JNI entry point, and every entry
// function below it that goes on after a failure, runs its body through guarded(), so
// that no C++ exception of any type reaches the virtual machine.
#pragma once

#include <utility>

#include "base/diag.h"
#include "base/errmsg.h"

namespace remotevideo {

// What an entry point does after an ErrMsg's line beyond returning its fallback: nothing.
struct NoErrorHook {
    void operator()(const ErrMsg&) const noexcept {}
};

// Runs an entry point's body. What it throws stays on this side: a transport, playback or
// decoder failure is reported with its code and reason, then handed to onError (the frame
// pump tells the host through it); anything else is "[entry] failed" (": out of memory" only
// for std::bad_alloc), and so is what onError throws. The entry point returns the fallback.
template <typename Body, typename Result = decltype(std::declval<Body&>()()), typename OnError = NoErrorHook>
Result guarded(const char* entry, Body&& body, Result fallback, OnError&& onError = OnError{}) noexcept {
    try {
        return body();
    } catch (const ErrMsg& e) {
        diagOut("[%s] Error Code: %d\tReason: %s\n", entry, e.code, e.reason);
        try {
            onError(e);
        } catch (...) {
            diagCaught(entry);
        }
    } catch (...) {
        diagCaught(entry);
    }
    return fallback;
}

template <typename Body, typename OnError = NoErrorHook>
void guardedVoid(const char* entry, Body&& body, OnError&& onError = OnError{}) noexcept {
    guarded(
        entry,
        [&] {
            body();
            return 0;
        },
        0, std::forward<OnError>(onError));
}

}  // namespace remotevideo
