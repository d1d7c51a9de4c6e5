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

void wakeLoop(KeyCaptureState& s) {
    if (platform::WakeEvent wake = s.loopWake.load(); wake != nullptr) platform::signalWakeEvent(wake);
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

// Releases to the host the keys among these that it holds.
void releaseKeys(KeyCaptureState& s, uint32_t keys) {
    const uint32_t held = s.heldWindowsKeys.fetch_and(~keys) & keys;
    HostEvents* host = s.host;
    if (host == nullptr) return;  // no viewer (destory came): nobody is left to hold the key
    for (uint32_t bit : {kLeftWindowsBit, kRightWindowsBit})
        if ((held & bit) != 0) report(*host, 0);
}

// On the loop's thread, in the order the hook queued them.
void reportKey(KeyCaptureState& s, QueuedKey key) {
    if (key.down != 1) {
        // Its press was reported unless forwarding went off since, which released it then.
        releaseKeys(s, key.bit);
        return;
    }
    HostEvents* host = s.host;
    if (host == nullptr) return;
    // A press the host did not get is not held: its release is not reported either, so
    // neither side keeps the key down. The local system does not get it late.
    if (!report(*host, 1)) return;
    s.heldWindowsKeys.fetch_or(key.bit);
    if (s.catchKeys.load() == KeyForwarding::Off) releaseKeys(s, ~0u);  // forwarding went off meanwhile
}

// Tells the host what the hook queued, then answers the release requests made before.
void reportPending(KeyCaptureState& s) {
    KeyCaptureState::Control& c = s.control;
    const uint32_t releases = s.releaseRequests.load();
    QueuedKey key{};
    while (s.keys.pop(key)) reportKey(s, key);
    if (const uint32_t lost = s.overflowReleases.exchange(0); lost != 0) releaseKeys(s, lost);
    bool release;
    {
        MutexLock g(c.mutex);
        release = c.answeredReleases != releases;
    }
    if (release) releaseKeys(s, ~0u);
    {
        MutexLock g(c.mutex);
        c.reportedKeys = s.keys.popped();
        c.answeredReleases = releases;
    }
    c.changed.notify_all();
}

// A keystroke that the local system gets, its release too.
intptr_t passOn(KeyCaptureState& s, const platform::HookEvent& e, platform::HookHandle hook, uint32_t bit, bool press) {
    if (press) s.passedWindowsKeys.fetch_or(bit);
    return platform::callNextHook(hook, e);
}

// On the hook thread: the session was locked or the desktop switched away. The hook no
// longer sees the keys, nor so their releases: what the host holds is released now, and
// the next press starts a keystroke afresh.
void sessionSwitched(void* state) {
    KeyCaptureState& s = *static_cast<KeyCaptureState*>(state);
    s.swallowedWindowsKeys.store(0);
    s.passedWindowsKeys.store(0);
    s.releaseRequests.fetch_add(1);
    wakeLoop(s);
}

// A new hook in first, then the old one out: no key goes past both meanwhile, and none
// comes to either while this thread is not pumping.
void installAgain(KeyCaptureState& s) {
    platform::HookHandle hook = platform::installKeyboardHook(keyboardHookProc);
    if (hook == nullptr) {
        diagOut("Keyboard hook error: %d\n", static_cast<int>(platform::lastError()));
        return;
    }
    unhook(s.keyboardHook.exchange(hook));
}

// The hook's own thread: installs, pumps for the hook until the loop ends, and removes it.
void runHookThread(void* state) {
    KeyCaptureState& s = *static_cast<KeyCaptureState*>(state);
    KeyCaptureState::Control& c = s.control;
    platform::raiseThreadPriority();
    platform::HookHandle hook = platform::installKeyboardHook(keyboardHookProc);
    const uint32_t error = hook == nullptr ? platform::lastError() : 0;
    s.keyboardHook.store(hook);
    platform::SessionWatch watch = hook != nullptr ? platform::watchSessionSwitches(sessionSwitched, &s) : nullptr;
    {
        MutexLock g(c.mutex);
        c.threadStarted = true;
        c.hook = hook;
        c.installError = error;
        if (hook != nullptr) c.threadId = platform::currentThread();
    }
    c.changed.notify_all();
    if (hook == nullptr) return;
    s.hookThread.store(platform::currentThread());
    // A wake-up after the test is waiting in the queue for the pump.
    while (!s.hookThreadStop.load()) {
        if (s.reinstallHook.exchange(false)) installAgain(s);
        platform::pumpKeyboardMessage();  // -1: wait again
    }
    // Nobody pumps for the hook now, and keys would wait for it.
    platform::unwatchSessionSwitches(watch);
    unhook(s.keyboardHook.exchange(nullptr));
}

// Ends the hook thread of this loop and waits until it has: the one who takes its handle
// joins it (the loop, or destory), the other waits for that. Nothing when a later loop runs.
void endHookThread(KeyCaptureState& s, uint32_t loop) {
    KeyCaptureState::Control& c = s.control;
    UniqueLock lock(c.mutex);
    if (c.loop != loop) return;
    s.hookThreadStop.store(true);
    if (c.threadId != 0) platform::wakeKeyboardLoop(c.threadId);
    platform::HookThread thread = c.thread;
    c.thread = nullptr;
    if (thread == nullptr) {
        while (c.threadRuns && c.loop == loop) c.changed.wait(lock.forWait());
        return;
    }
    lock.unlock();
    platform::joinHookThread(thread);
    lock.lock();
    c.threadRuns = false;
    c.threadId = 0;
    s.hookThread.store(0);
    lock.unlock();
    c.changed.notify_all();
}

// Every way out of a loop: the hook thread ends (and with it the hook), the keys it kept
// and those still held reach the host as far as they can, and the slot is free again.
class LoopEnd {
public:
    LoopEnd(KeyCaptureState& s, uint32_t loop) : s_(s), loop_(loop) {}
    LoopEnd(const LoopEnd&) = delete;
    LoopEnd& operator=(const LoopEnd&) = delete;
    ~LoopEnd() {
        KeyCaptureState::Control& c = s_.control;
        try {
            endHookThread(s_, loop_);
        } catch (...) {
        }
        KeyCaptureState* ours = &s_;
        hookState.compare_exchange_strong(ours, nullptr);
        try {
            reportPending(s_);
            releaseKeys(s_, ~0u);
        } catch (...) {
        }
        QueuedKey key{};
        while (s_.keys.pop(key)) {
        }
        s_.heldWindowsKeys.store(0);
        try {
            MutexLock g(c.mutex);
            c.active = false;
            c.stop = false;
            c.reportedKeys = s_.keys.popped();
        } catch (...) {
        }
        c.changed.notify_all();
    }

private:
    KeyCaptureState& s_;
    const uint32_t loop_;
};

// The loop proper, once this thread holds the only loop slot; LoopEnd cleans up after it.
void runClaimedLoop(KeyCaptureState& s) {
    KeyCaptureState::Control& c = s.control;
    // Keys pressed before the hook was in are the local system's.
    s.swallowedWindowsKeys.store(0);
    s.passedWindowsKeys.store(0);
    s.overflowReleases.store(0);
    s.reinstallHook.store(false);
    UniqueLock lock(c.mutex);
    c.answeredReleases = s.releaseRequests.load();  // made with no loop to answer them
    if (s.loopWake.load() == nullptr) {
        platform::WakeEvent wake = platform::makeWakeEvent();
        if (wake == nullptr) {
            const uint32_t error = platform::lastError();
            lock.unlock();
            diagOut("Keyboard hook error: %d\n", static_cast<int>(error));
            return;
        }
        s.loopWake.store(wake);
    }
    if (c.stop) return;  // a destory came before the thread started
    hookState.store(&s);
    s.hookThreadStop.store(false);
    c.threadStarted = false;
    c.thread = platform::startHookThread(runHookThread, &s);
    if (c.thread == nullptr) {
        const uint32_t error = platform::lastError();
        lock.unlock();
        diagOut("Keyboard hook error: %d\n", static_cast<int>(error));
        return;
    }
    c.threadRuns = true;
    while (!c.threadStarted) c.changed.wait(lock.forWait());
    if (c.hook == nullptr) {
        const uint32_t error = c.installError;
        lock.unlock();
        diagOut("Keyboard hook error: %d\n", static_cast<int>(error));
        return;
    }
    // stopKeyCapture sets the flag and then signals, so it is never missed.
    while (!c.stop) {
        lock.unlock();
        platform::waitWakeEvent(s.loopWake.load());
        reportPending(s);
        lock.lock();
    }
}

}  // namespace

KeyCaptureState::~KeyCaptureState() {
    if (platform::WakeEvent wake = loopWake.load(); wake != nullptr) platform::closeWakeEvent(wake);
}

void setKeyCapture(KeyCaptureState& s, int32_t on) {
    s.catchKeys.store(on != 0 ? KeyForwarding::On : KeyForwarding::Off);
    KeyCaptureState::Control& c = s.control;
    MutexLock g(c.mutex);
    if (!c.active) return;
    if (on != 0) {
        s.reinstallHook.store(true);
        if (c.threadId != 0) platform::wakeKeyboardLoop(c.threadId);
    } else {
        // The loop releases the keys still held, after the keys queued before.
        s.releaseRequests.fetch_add(1);
        wakeLoop(s);
    }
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
    const bool forwarding = s.catchKeys.load(std::memory_order_relaxed) != KeyForwarding::Off;
    if ((s.swallowedWindowsKeys.load() & bit) == 0) {
        // A release without a press that we saw (it came before the hook) is the local
        // system's; so is a key without a host to report to, or one the host cannot be told of.
        HostEvents* host = s.host;
        if (!press || !forwarding || host == nullptr || !host->canGenKeyEvent()) return passOn(s, e, hook, bit, press);
        // With no room to queue it, the press is the local system's rather than nobody's.
        if (e.message == platform::kKeyDown && !s.keys.push(QueuedKey{bit, 1})) return passOn(s, e, hook, bit, press);
        s.swallowedWindowsKeys.fetch_or(bit);
    } else if (press) {
        if (e.message == platform::kKeyDown && forwarding) s.keys.push(QueuedKey{bit, 1});  // a repeat: lost when full
    } else {
        // Its system-key form too (Alt went down meanwhile): the host holds a reported press
        // until it hears of the release.
        s.swallowedWindowsKeys.fetch_and(~bit);
        if (!s.keys.push(QueuedKey{bit, 0})) s.overflowReleases.fetch_or(bit);
    }
    wakeLoop(s);
    return 1;  // swallowed; a press in its system-key form (Alt held) is not reported
}

void runKeyCaptureLoop(KeyCaptureState& s) {
    uint32_t loop;
    {
        MutexLock g(s.control.mutex);
        if (s.control.active) {
            diagOut("[catchLoop] a capture loop is already running; this one returns\n");
            return;
        }
        s.control.active = true;
        s.control.stop = false;
        loop = ++s.control.loop;
    }
    LoopEnd end(s, loop);
    runClaimedLoop(s);
}

void stopKeyCapture(KeyCaptureState& s) {
    {
        MutexLock g(s.control.mutex);
        if (!s.control.active) return;
        s.control.stop = true;
    }
    wakeLoop(s);
}

void endKeyCapture(KeyCaptureState& s) {
    uint32_t loop;
    {
        MutexLock g(s.control.mutex);
        if (!s.control.active) return;
        s.control.stop = true;
        loop = s.control.loop;
    }
    wakeLoop(s);
    endHookThread(s, loop);
}

}  // namespace remotevideo
