// The local keyboard capture: while the host asks for it, the Windows logo keys are kept
// from the local system and reported to the host through genKeyEvent.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/host_events.h"
#include "base/mutex.h"
#include "platform/keyboard_hook.h"

namespace remotevideo {

// Whether the Windows keys go to the host: RemoteVideo.doCatch's value, any but 0 is On.
enum class KeyForwarding : int32_t { Off = 0, On = 1 };

// The two Windows keys as bits of the key sets below.
constexpr uint32_t kLeftWindowsBit = 1;
constexpr uint32_t kRightWindowsBit = 2;

// What the hook swallowed, for the loop's thread to report: a press (1) or a release (0)
// of one Windows key.
struct QueuedKey {
    uint32_t bit;
    int32_t down;
};

// From the hook to the loop: one producer (the hook, on its own thread), one consumer (the
// loop), a fixed number of slots. The hook neither waits nor allocates, since the whole
// desktop's keyboard waits for it and the system drops a hook that keeps it waiting.
class KeyRing {
public:
    static constexpr uint32_t kSlots = 256;
    // False when full.
    bool push(QueuedKey key) {
        const uint32_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) == kSlots) return false;
        slots_[head % kSlots] = key;
        head_.store(head + 1, std::memory_order_seq_cst);
        return true;
    }
    bool pop(QueuedKey& key) {
        const uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_seq_cst)) return false;
        key = slots_[tail % kSlots];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    // How many were pushed and popped so far (they wrap).
    uint32_t pushed() const { return head_.load(std::memory_order_seq_cst); }
    uint32_t popped() const { return tail_.load(std::memory_order_acquire); }

private:
    std::array<QueuedKey, kSlots> slots_{};
    std::atomic<uint32_t> head_{0};
    std::atomic<uint32_t> tail_{0};
};

// The session record's capture part: written by the entry points on host threads, by the
// hook on the capture's own thread and by the loop.
struct KeyCaptureState {
    explicit KeyCaptureState(const HostEventsLink& hostLink) : host(hostLink) {}
    ~KeyCaptureState();
    KeyCaptureState(const KeyCaptureState&) = delete;
    KeyCaptureState& operator=(const KeyCaptureState&) = delete;

    // Where genKeyEvent goes.
    const HostEventsLink& host;
    std::atomic<KeyForwarding> catchKeys{KeyForwarding::Off};
    // The hook that the running loop's hook thread has in, and that thread once it pumps
    // (0: none).
    std::atomic<platform::HookHandle> keyboardHook{nullptr};
    std::atomic<platform::ThreadId> hookThread{0};
    // The Windows keys whose press the loop reported and whose release it has not: released
    // to the host when forwarding goes off, the session is locked or the loop ends. The loop's.
    std::atomic<uint32_t> heldWindowsKeys{0};
    // The fate of each Windows key's keystroke, decided at its press for its repeats and
    // release too: swallowed, or passed to the local system. The hook thread's; cleared when
    // a loop starts and when the desktop switches away.
    std::atomic<uint32_t> swallowedWindowsKeys{0};
    std::atomic<uint32_t> passedWindowsKeys{0};

    KeyRing keys;
    // Releases of swallowed keystrokes that found the ring full: reported after it.
    std::atomic<uint32_t> overflowReleases{0};
    // Asks for the release of the keys held (doCatch(0), a session switch), counted; the
    // loop answers all asked before it took the ring's keys.
    std::atomic<uint32_t> releaseRequests{0};
    // Set by doCatch(1): the hook thread installs its hook again.
    std::atomic<bool> reinstallHook{false};
    // The loop's wake-up, made by the first loop and kept.
    std::atomic<platform::WakeEvent> loopWake{nullptr};

    // The loops' bookkeeping, under the lock: never taken by the hook.
    struct Control {
        Mutex mutex;
        std::condition_variable changed;
        bool active GUARDED_BY(mutex) = false;  // a loop runs; a second one is refused
        bool stop GUARDED_BY(mutex) = false;    // the running loop is to end: stopCatch or destory
        uint32_t loop GUARDED_BY(mutex) = 0;    // counts the loops, so that a stop meant for one ends no later one
        // The hook thread: its handle until one joins it (the loop, or destory), its id once
        // it can take a wake-up, and whether it runs.
        platform::HookThread thread GUARDED_BY(mutex) = nullptr;
        platform::ThreadId threadId GUARDED_BY(mutex) = 0;
        bool threadRuns GUARDED_BY(mutex) = false;
        bool threadStarted GUARDED_BY(mutex) = false;  // the install has been tried: its hook, or the error
        platform::HookHandle hook GUARDED_BY(mutex) = nullptr;
        uint32_t installError GUARDED_BY(mutex) = 0;
        // How far the loop has told the host: keys taken from the ring, release requests.
        uint32_t reportedKeys GUARDED_BY(mutex) = 0;
        uint32_t answeredReleases GUARDED_BY(mutex) = 0;
    } control;
    std::atomic<bool> hookThreadStop{false};
};

// RemoteVideo.doCatch: not 0 switches forwarding on and has the running loop's hook thread
// install its hook again (the system removes a hook silently that was once too slow); 0
// has the loop release the keys held.
void setKeyCapture(KeyCaptureState& state, int32_t on);
// RemoteVideo.catchLoop: starts a thread that installs the hook and pumps messages for it;
// reports to the host, on the calling thread, the keys that the hook kept, until
// stopKeyCapture or endKeyCapture; then has the hook thread remove its hook and end, and
// releases the keys still held. Returns at once when the install fails (one line says
// why). While another loop runs it returns at once with a line. Whichever way it leaves,
// the hook thread has ended and a later loop may run.
void runKeyCaptureLoop(KeyCaptureState& state);
// RemoteVideo.stopCatch: ends the running loop and wakes it; without one, nothing.
void stopKeyCapture(KeyCaptureState& state);
// For RemoteVideo.destory: ends the running loop as stopKeyCapture does, and returns once its
// hook thread has removed the hook and ended.
void endKeyCapture(KeyCaptureState& state);
// Returns once the running loop has told the host of every key the hook kept so far, and
// of the releases asked for so far (at once when no loop runs).
void waitForReportedKeys(KeyCaptureState& state);

// The hook procedure, on the state of the loop that installed it.
intptr_t keyboardHookProc(const platform::HookEvent& event);

}  // namespace remotevideo
