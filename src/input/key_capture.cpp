#include "input/key_capture.h"

#include "host/diag.h"
#include "host/host_events.h"
#include "host/session.h"

namespace remotevideo {

namespace {

constexpr uint32_t kLeftWindowsKey = 0x5B;
constexpr uint32_t kRightWindowsKey = 0x5C;

void unhook(platform::HookHandle hook) {
    if (hook != nullptr && !platform::removeKeyboardHook(hook))
        diagOut("Keyboard unhook error: %d\n", static_cast<int>(platform::lastError()));
}

}  // namespace

void setKeyCapture(int32_t on) { session().catchKeys.store(on, std::memory_order_relaxed); }

intptr_t keyboardHookProc(const platform::HookEvent& e) {
    Session& s = session();
    platform::HookHandle hook = s.keyboardHook.load();
    if (e.code < 0 || s.catchKeys.load(std::memory_order_relaxed) == 0 ||
        (e.virtualKey != kLeftWindowsKey && e.virtualKey != kRightWindowsKey))
        return platform::callNextHook(hook, e);
    // Without a host to report to, the key would be lost: leave it to the local system.
    HostEvents* host = s.hostEvents;
    if (host == nullptr) return platform::callNextHook(hook, e);
    try {
        if (e.message == platform::kKeyDown) host->genKeyEvent(0, 1);
        if (e.message == platform::kKeyUp) host->genKeyEvent(0, 0);
    } catch (...) {
        // The system called us: nothing may leave this frame.
    }
    return 1;  // swallowed, also in its system-key form (Alt held), which is not reported
}

void runKeyCaptureLoop() {
    Session& s = session();
    platform::HookHandle hook = platform::installKeyboardHook(keyboardHookProc);
    // One hook at a time: the one an earlier loop left goes once the new one is in.
    unhook(s.keyboardHook.exchange(hook));
    if (hook == nullptr) {
        diagOut("Keyboard hook error: %d\n", static_cast<int>(platform::lastError()));
        return;
    }
    // Published before the flag is tested, so that stopKeyCapture either sees this thread
    // and wakes it, or the loop sees the flag cleared (both sequentially consistent).
    platform::ThreadId me = platform::currentThread();
    s.catchLoopThread.store(me);
    while (s.catchRunning.load() != 0) platform::pumpKeyboardMessage();  // -1: wait again
    platform::ThreadId expected = me;
    s.catchLoopThread.compare_exchange_strong(expected, 0);
}

void stopKeyCapture() {
    Session& s = session();
    s.catchRunning.store(0);
    if (platform::ThreadId loop = s.catchLoopThread.load(); loop != 0) platform::wakeKeyboardLoop(loop);
}

void removeKeyCaptureHook() { unhook(session().keyboardHook.exchange(nullptr)); }

}  // namespace remotevideo
