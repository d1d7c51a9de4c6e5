#include "input/key_capture.h"

#include "base/diag.h"

namespace remotevideo {

namespace {

constexpr uint32_t kLeftWindowsKey = 0x5B;
constexpr uint32_t kRightWindowsKey = 0x5C;

void unhook(platform::HookHandle hook) {
    if (hook != nullptr && !platform::removeKeyboardHook(hook))
        diagOut("Keyboard unhook error: %d\n", static_cast<int>(platform::lastError()));
}

uint32_t heldBit(uint32_t virtualKey) { return virtualKey == kLeftWindowsKey ? kLeftWindowsBit : kRightWindowsBit; }

// The state of the loop whose hook is in: the hook procedure takes no argument of ours.
std::atomic<KeyCaptureState*> hookState{nullptr};

// From the hook, or doCatch's thread: nothing may leave into the system's call.
void queue(KeyCaptureState& s, QueuedKey key) {
    KeyCaptureState::Handover& h = s.handover;
    try {
        {
            std::lock_guard<std::mutex> g(h.mutex);
            if (!h.loopRuns) return;
            h.keys.push_back(key);
        }
        h.changed.notify_all();
    } catch (...) {
    }
}

// Whether the host got the key. The hook swallowed it for the host, so a key it could not
// be told of is lost: a line says so. Nothing may leave the loop's thread.
bool report(HostEvents& host, int32_t down) {
    bool made = false;
    try {
        made = host.genKeyEvent(0, down);
    } catch (...) {
    }
    if (!made)
        diagOut("[genKeyEvent] the host could not be called; a Windows key %s is lost\n", down == 1 ? "press" : "release");
    return made;
}

// Once the hook no longer swallows them, the releases of the keys still held go to the
// local system: the host hears of them here instead, or the keys stay down on the server.
void releaseHeldKeys(KeyCaptureState& s) {
    const uint32_t held = s.heldWindowsKeys.exchange(0);
    HostEvents* host = s.host;
    if (host == nullptr) return;  // no viewer (destory came): nobody is left to hold the key
    for (uint32_t bit : {kLeftWindowsBit, kRightWindowsBit})
        if ((held & bit) != 0) report(*host, 0);
}

// On the loop's thread, in the order the hook queued them.
void reportKey(KeyCaptureState& s, QueuedKey key) {
    if (key.bit == 0) {
        releaseHeldKeys(s);
        return;
    }
    HostEvents* host = s.host;
    if (key.down == 1) {
        if (host == nullptr) return;
        // A press the host did not get is not held: its release is not reported either,
        // so neither side keeps the key down. The local system does not get it late.
        if (!report(*host, 1)) return;
        s.heldWindowsKeys.fetch_or(key.bit);
        if (s.catchKeys.load() == KeyForwarding::Off) releaseHeldKeys(s);  // forwarding went off meanwhile
    } else if ((s.heldWindowsKeys.fetch_and(~key.bit) & key.bit) != 0 && host != nullptr) {
        // Its press was reported unless forwarding went off since, which released it then.
        report(*host, 0);
    }
}

// Takes what the hook queued and reports it, the lock released meanwhile so that the hook
// never waits for the host. Returns with the lock held.
void reportQueuedKeys(KeyCaptureState& s, std::unique_lock<std::mutex>& lock) {
    KeyCaptureState::Handover& h = s.handover;
    while (!h.keys.empty()) {
        std::deque<QueuedKey> keys;
        keys.swap(h.keys);
        h.reporting = true;
        lock.unlock();
        for (QueuedKey key : keys) reportKey(s, key);
        lock.lock();
        h.reporting = false;
        h.changed.notify_all();
    }
}

// A keystroke that the local system gets, its release too.
intptr_t passOn(KeyCaptureState& s, const platform::HookEvent& e, platform::HookHandle hook, uint32_t bit,
               bool press) {
    if (press) s.passedWindowsKeys.fetch_or(bit);
    return platform::callNextHook(hook, e);
}

// The hook's own thread: installs, pumps for the hook until the loop ends, and removes it.
void runHookThread(void* state) {
    KeyCaptureState& s = *static_cast<KeyCaptureState*>(state);
    KeyCaptureState::Handover& h = s.handover;
    platform::HookHandle hook = platform::installKeyboardHook(keyboardHookProc);
    const uint32_t error = hook == nullptr ? platform::lastError() : 0;
    // One hook at a time: the one an earlier loop left goes once the new one is in.
    unhook(s.keyboardHook.exchange(hook));
    if (hook != nullptr) s.hookThread.store(platform::currentThread());
    {
        std::lock_guard<std::mutex> g(h.mutex);
        h.hookThreadStarted = true;
        h.hook = hook;
        h.installError = error;
    }
    h.changed.notify_all();
    if (hook == nullptr) return;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(h.mutex);
            if (h.hookThreadStop) break;
        }
        platform::pumpKeyboardMessage();  // -1: wait again
    }
    // Nobody pumps for the hook now, and keys would wait for it.
    platform::HookHandle ours = hook;
    if (s.keyboardHook.compare_exchange_strong(ours, nullptr)) unhook(hook);
}

// The loop proper, once this thread holds the only loop slot.
void runClaimedLoop(KeyCaptureState& s) {
    KeyCaptureState::Handover& h = s.handover;
    // Keys pressed before the hook was in are the local system's.
    s.swallowedWindowsKeys.store(0);
    s.passedWindowsKeys.store(0);
    {
        std::lock_guard<std::mutex> g(h.mutex);
        h.keys.clear();
        h.loopRuns = true;
        h.hookThreadStarted = false;
        h.hookThreadStop = false;
    }
    hookState.store(&s);
    platform::HookThread thread = platform::startHookThread(runHookThread, &s);
    std::unique_lock<std::mutex> lock(h.mutex);
    if (thread != nullptr) h.changed.wait(lock, [&] { return h.hookThreadStarted; });
    if (thread == nullptr || h.hook == nullptr) {
        const uint32_t error = thread == nullptr ? platform::lastError() : h.installError;
        h.loopRuns = false;
        lock.unlock();
        if (thread != nullptr) platform::joinHookThread(thread);
        diagOut("Keyboard hook error: %d\n", static_cast<int>(error));
        return;
    }
    const platform::ThreadId hookThread = s.hookThread.load();
    // stopKeyCapture sets the flag and then notifies under the lock, so it is never missed.
    for (;;) {
        h.changed.wait(lock, [&] { return !h.keys.empty() || s.catchRunning.load() != CatchLoop::Running; });
        reportQueuedKeys(s, lock);
        if (s.catchRunning.load() != CatchLoop::Running) break;
    }
    h.hookThreadStop = true;
    lock.unlock();
    platform::wakeKeyboardLoop(hookThread);
    platform::joinHookThread(thread);
    s.hookThread.store(0);
    KeyCaptureState* ours = &s;
    hookState.compare_exchange_strong(ours, nullptr);
    lock.lock();
    // What the hook took before it went, then the releases of the keys still held.
    h.keys.push_back(QueuedKey{0, 0});
    reportQueuedKeys(s, lock);
    h.loopRuns = false;
    h.changed.notify_all();
}

}  // namespace

void setKeyCapture(KeyCaptureState& s, int32_t on) {
    s.catchKeys.store(on != 0 ? KeyForwarding::On : KeyForwarding::Off);
    // The loop releases the keys still held, after the keys queued before.
    if (on == 0) queue(s, QueuedKey{0, 0});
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
    const bool forwarding = s.catchKeys.load(std::memory_order_relaxed) != KeyForwarding::Off;
    if ((s.swallowedWindowsKeys.load() & bit) == 0) {
        // A release without a press that we saw (it came before the hook) is the local
        // system's; so is a key without a host to report to, or one the host cannot be told of.
        if (!press || !forwarding || host == nullptr || !host->canGenKeyEvent())
            return passOn(s, e, hook, bit, press);
        s.swallowedWindowsKeys.fetch_or(bit);
    }
    if (e.message == platform::kKeyDown && forwarding) queue(s, QueuedKey{bit, 1});  // a repeat too
    if (!press) {
        s.swallowedWindowsKeys.fetch_and(~bit);
        if (e.message == platform::kKeyUp) queue(s, QueuedKey{bit, 0});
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
    s.catchRunning.store(CatchLoop::Stopped);
    KeyCaptureState::Handover& h = s.handover;
    { std::lock_guard<std::mutex> g(h.mutex); }
    h.changed.notify_all();
}

void waitForReportedKeys(KeyCaptureState& s) {
    KeyCaptureState::Handover& h = s.handover;
    std::unique_lock<std::mutex> lock(h.mutex);
    h.changed.wait(lock, [&] { return !h.loopRuns || (h.keys.empty() && !h.reporting); });
}

void removeKeyCaptureHook(KeyCaptureState& s) { unhook(s.keyboardHook.exchange(nullptr)); }

}  // namespace remotevideo
