// The local keyboard capture: while the host asks for it, the Windows logo keys are kept
// from the local system and reported to the host through genKeyEvent.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "base/host_events.h"
#include "platform/keyboard_hook.h"

namespace remotevideo {

// Whether the Windows keys go to the host: RemoteVideo.doCatch's value, any but 0 is On.
enum class KeyForwarding : int32_t { Off = 0, On = 1 };

// The capture loop runs while Running. stopCatch sets Stopped, and nothing sets it back.
enum class CatchLoop : int32_t { Stopped = 0, Running = 1 };

// The two Windows keys as bits of the key sets below.
constexpr uint32_t kLeftWindowsBit = 1;
constexpr uint32_t kRightWindowsBit = 2;

// What the hook swallowed, for the loop's thread to report: a press (1) or a release (0)
// of one Windows key, or (bit 0) forwarding switched off, which releases the keys held.
struct QueuedKey {
    uint32_t bit;
    int32_t down;
};

// The session record's capture part: written by the entry points on host threads, by the
// hook on the capture's own thread and by the loop.
struct KeyCaptureState {
    explicit KeyCaptureState(const HostEventsLink& hostLink) : host(hostLink) {}

    // Where genKeyEvent goes.
    const HostEventsLink& host;
    std::atomic<KeyForwarding> catchKeys{KeyForwarding::Off};
    std::atomic<CatchLoop> catchRunning{CatchLoop::Running};
    // The hook of the last catchLoop, and the capture's own thread that pumps for it
    // (0: none), which the loop wakes as it ends.
    std::atomic<platform::HookHandle> keyboardHook{nullptr};
    std::atomic<platform::ThreadId> hookThread{0};
    // Set while a catchLoop runs: a second one is refused, since stopCatch wakes only one.
    std::atomic<bool> catchLoopActive{false};
    // The Windows keys whose press the loop reported and whose release it has not: released
    // to the host when forwarding goes off or the loop ends. The loop's alone.
    std::atomic<uint32_t> heldWindowsKeys{0};
    // The fate of each Windows key's keystroke, decided at its press for its repeats and
    // release too: swallowed, or passed to the local system. The hook's alone; cleared when
    // a loop starts.
    std::atomic<uint32_t> swallowedWindowsKeys{0};
    std::atomic<uint32_t> passedWindowsKeys{0};

    // Between the hook's thread and the loop's, under the lock. The hook only decides and
    // queues, since the whole desktop's keyboard waits for it (and the system drops a hook
    // that keeps it waiting too long); the loop tells the host, however long that takes.
    struct Handover {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<QueuedKey> keys;
        bool loopRuns = false;   // keys are queued only while a loop takes them
        bool reporting = false;  // the loop is telling the host of keys it took
        // The hook thread's start, which the loop waits for: its hook, or the install's error.
        bool hookThreadStarted = false;
        platform::HookHandle hook = nullptr;
        uint32_t installError = 0;
        bool hookThreadStop = false;  // set by the loop as it ends
    } handover;
};

// RemoteVideo.doCatch: not 0 switches forwarding on.
void setKeyCapture(KeyCaptureState& state, int32_t on);
// RemoteVideo.catchLoop: starts a thread that installs the hook, replacing one that an
// earlier loop left, and pumps messages for it; reports to the host, on the calling thread,
// the keys that the hook kept, until stopKeyCapture; then has the hook thread remove its
// hook and end. Returns at once when the install fails (one line says why) or the capture
// was stopped before. While another loop runs it returns at once with a line:
// stopKeyCapture wakes one loop only.
void runKeyCaptureLoop(KeyCaptureState& state);
// RemoteVideo.stopCatch: ends the loop and wakes it, so it does not wait for the next key.
void stopKeyCapture(KeyCaptureState& state);
// For RemoteVideo.destory: removes the installed hook, if any; a failure is printed.
void removeKeyCaptureHook(KeyCaptureState& state);
// Returns once the running loop has told the host of every key the hook kept so far, and
// of the releases that a doCatch(0) made (at once when no loop runs).
void waitForReportedKeys(KeyCaptureState& state);

// The hook procedure, on the state of the loop that installed it.
intptr_t keyboardHookProc(const platform::HookEvent& event);

}  // namespace remotevideo
