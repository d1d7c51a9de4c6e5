#include "input/key_capture.h"

#include <deque>
#include <mutex>
#include <utility>

#include "base/diag.h"
#include "base/host_events.h"

namespace remotevideo {

namespace {

constexpr uint32_t kLeftWindowsKey = 0x5B;
constexpr uint32_t kRightWindowsKey = 0x5C;

void unhook(platform::HookHandle hook) {
    if (hook != nullptr && !platform::removeKeyboardHook(hook))
        diagOut("Keyboard unhook error: %d\n", static_cast<int>(platform::lastError()));
}

// The state of the loop whose hook is in: the hook procedure takes no argument of ours.
std::atomic<KeyCaptureState*> hookState{nullptr};

uint32_t heldBit(uint32_t virtualKey) { return virtualKey == kLeftWindowsKey ? 1u : 2u; }

// The keys the hook swallowed, for the loop's thread to report: the hook itself only
// decides, since the whole desktop's keyboard waits for it (and the system drops a hook
// that keeps it waiting too long).
struct PendingKeys {
    std::mutex mutex;
    std::deque<std::pair<uint32_t, int32_t>> keys;  // held bit, 1 press or 0 release
};
PendingKeys& pendingKeys() {
    static PendingKeys* const p = new PendingKeys;
    return *p;
}

void queueKey(uint32_t bit, int32_t down) {
    PendingKeys& p = pendingKeys();
    {
        std::lock_guard<std::mutex> g(p.mutex);
        p.keys.emplace_back(bit, down);
    }
    // The hook runs inside the loop's wait: end the wait, so that the loop reports the key.
    platform::wakeKeyboardLoop(platform::currentThread());
}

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
void releaseHeldKeys(KeyCaptureState& s) {
    const uint32_t held = s.heldWindowsKeys.exchange(0);
    HostEvents* host = s.host;
    if (host == nullptr) return;
    for (uint32_t bit : {1u, 2u})
        if ((held & bit) != 0) report(*host, 0);
}

// The loop's thread reports what the hook queued, in order.
void reportQueuedKeys(KeyCaptureState& s) {
    PendingKeys& p = pendingKeys();
    std::deque<std::pair<uint32_t, int32_t>> keys;
    {
        std::lock_guard<std::mutex> g(p.mutex);
        keys.swap(p.keys);
    }
    for (auto [bit, down] : keys) {
        HostEvents* host = s.host;
        if (down == 1) {
            if (host == nullptr || !report(*host, 1)) continue;
            // Noted after the press went out, so that no release can overtake it.
            s.heldWindowsKeys.fetch_or(bit);
            if (s.catchKeys.load() == kCatchKeysOff) releaseHeldKeys(s);  // forwarding went off meanwhile
        } else if ((s.heldWindowsKeys.fetch_and(~bit) & bit) != 0 && host != nullptr) {
            // Its press was reported unless forwarding went off since, which released it then.
            report(*host, 0);
        }
    }
}

// A keystroke that the local system gets, its release too.
intptr_t passOn(KeyCaptureState& s, const platform::HookEvent& e, platform::HookHandle hook, uint32_t bit,
               bool press) {
    if (press) s.passedWindowsKeys.fetch_or(bit);
    return platform::callNextHook(hook, e);
}

// The loop proper, once this thread holds the only loop slot.
void runClaimedLoop(KeyCaptureState& s) {
    // Keys pressed before the hook was in are the local system's.
    s.swallowedWindowsKeys.store(0);
    s.passedWindowsKeys.store(0);
    hookState.store(&s);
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
    while (s.catchRunning.load() == kCatchLoopRunning) {
        platform::pumpKeyboardMessage();  // -1: wait again
        reportQueuedKeys(s);
    }
    // Nobody pumps for the hook now, and keys would wait for it: it goes on this thread.
    platform::HookHandle ours = hook;
    if (s.keyboardHook.compare_exchange_strong(ours, nullptr)) unhook(hook);
    reportQueuedKeys(s);
    platform::ThreadId expected = me;
    s.catchLoopThread.compare_exchange_strong(expected, 0);
    releaseHeldKeys(s);
}

}  // namespace

void setKeyCapture(KeyCaptureState& s, int32_t on) {
    // Sequentially consistent with the hook's note of a held key: either this sees the
    // key held, or the hook sees forwarding off and releases the key itself.
    s.catchKeys.store(on);
    if (on == kCatchKeysOff) releaseHeldKeys(s);
}

intptr_t keyboardHookProc(const platform::HookEvent& e) {
    KeyCaptureState* state = hookState.load();
    if (state == nullptr) return platform::callNextHook(nullptr, e);
    KeyCaptureState& s = *state;
    platform::HookHandle hook = s.keyboardHook.load();
    if (e.code < 0 || (e.virtualKey != kLeftWindowsKey && e.virtualKey != kRightWindowsKey))
        return platform::callNextHook(hook, e);
    const uint32_t bit = heldBit(e.virtualKey);
    const bool press = e.message == platform::kKeyDown || e.message == platform::kSysKeyDown;
    // Decided per keystroke, at its press: a release that went another way than its press
    // would leave the key down locally (Win+letter, Win+L) or on the server.
    if ((s.passedWindowsKeys.load() & bit) != 0) {
        if (!press) s.passedWindowsKeys.fetch_and(~bit);
        return platform::callNextHook(hook, e);
    }
    HostEvents* host = s.host;
    const bool forwarding = s.catchKeys.load(std::memory_order_relaxed) != kCatchKeysOff;
    if ((s.swallowedWindowsKeys.load() & bit) == 0) {
        // A release without a press that we saw (it came before the hook) is the local
        // system's; so is a key without a host to report to, or one the host cannot be told of.
        if (!press || !forwarding || host == nullptr || !host->canGenKeyEvent())
            return passOn(s, e, hook, bit, press);
        s.swallowedWindowsKeys.fetch_or(bit);
    }
    if (e.message == platform::kKeyDown && forwarding) queueKey(bit, 1);  // a repeat too
    if (!press) {
        s.swallowedWindowsKeys.fetch_and(~bit);
        if (e.message == platform::kKeyUp) queueKey(bit, 0);
    }
    return 1;  // swallowed, also in its system-key form (Alt held), which is not reported
}

void runKeyCaptureLoop(KeyCaptureState& s) {
    if (s.catchLoopActive.exchange(true)) {
        diagOut("[catchLoop] a capture loop is already running; this one returns\n");
        return;
    }
    runClaimedLoop(s);
    s.catchLoopActive.store(false);
}

void stopKeyCapture(KeyCaptureState& s) {
    s.catchRunning.store(kCatchLoopStopped);
    if (platform::ThreadId loop = s.catchLoopThread.load(); loop != 0) platform::wakeKeyboardLoop(loop);
}

void removeKeyCaptureHook(KeyCaptureState& s) { unhook(s.keyboardHook.exchange(nullptr)); }

}  // namespace remotevideo
