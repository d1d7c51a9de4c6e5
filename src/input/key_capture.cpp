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

uint32_t heldBit(uint32_t virtualKey) { return virtualKey == kLeftWindowsKey ? 1u : 2u; }

// Whether the host got the key. Called from the hook's thread or an entry point: nothing
// may leave.
bool report(HostEvents& host, int32_t down) {
    try {
        return host.genKeyEvent(0, down);
    } catch (...) {
        return false;
    }
}

// Once the hook no longer swallows them, the releases of the keys still held go to the
// local system: the host hears of them here instead, or the keys stay down on the server.
void releaseHeldKeys() {
    Session& s = session();
    const uint32_t held = s.heldWindowsKeys.exchange(0);
    HostEvents* host = s.hostEvents;
    if (host == nullptr) return;
    for (uint32_t bit : {1u, 2u})
        if ((held & bit) != 0) report(*host, 0);
}

// The loop proper, once this thread holds the only loop slot.
void runClaimedLoop(Session& s) {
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
    while (s.catchRunning.load() == kCatchLoopRunning) platform::pumpKeyboardMessage();  // -1: wait again
    platform::ThreadId expected = me;
    s.catchLoopThread.compare_exchange_strong(expected, 0);
    // Nobody pumps for the hook now: the system hands the keys to the local desktop.
    releaseHeldKeys();
}

}  // namespace

void setKeyCapture(int32_t on) {
    // Sequentially consistent with the hook's note of a held key: either this sees the
    // key held, or the hook sees forwarding off and releases the key itself.
    session().catchKeys.store(on);
    if (on == kCatchKeysOff) releaseHeldKeys();
}

intptr_t keyboardHookProc(const platform::HookEvent& e) {
    Session& s = session();
    platform::HookHandle hook = s.keyboardHook.load();
    if (e.code < 0 || s.catchKeys.load(std::memory_order_relaxed) == kCatchKeysOff ||
        (e.virtualKey != kLeftWindowsKey && e.virtualKey != kRightWindowsKey))
        return platform::callNextHook(hook, e);
    // Without a host to report to, the key would be lost: leave it to the local system.
    HostEvents* host = s.hostEvents;
    if (host == nullptr) return platform::callNextHook(hook, e);
    // A key the host could not be told of is the local system's.
    if (e.message == platform::kKeyDown) {
        if (!report(*host, 1)) return platform::callNextHook(hook, e);
        // Noted after the press went out, so that no release can overtake it.
        s.heldWindowsKeys.fetch_or(heldBit(e.virtualKey));
        if (s.catchKeys.load() == kCatchKeysOff) releaseHeldKeys();  // forwarding went off meanwhile
    }
    if (e.message == platform::kKeyUp) {
        s.heldWindowsKeys.fetch_and(~heldBit(e.virtualKey));
        if (!report(*host, 0)) return platform::callNextHook(hook, e);
    }
    return 1;  // swallowed, also in its system-key form (Alt held), which is not reported
}

void runKeyCaptureLoop() {
    Session& s = session();
    if (s.catchLoopActive.exchange(true)) {
        diagOut("[catchLoop] a capture loop is already running; this one returns\n");
        return;
    }
    runClaimedLoop(s);
    s.catchLoopActive.store(false);
}

void stopKeyCapture() {
    Session& s = session();
    s.catchRunning.store(kCatchLoopStopped);
    if (platform::ThreadId loop = s.catchLoopThread.load(); loop != 0) platform::wakeKeyboardLoop(loop);
}

void removeKeyCaptureHook() { unhook(session().keyboardHook.exchange(nullptr)); }

}  // namespace remotevideo
