// The local keyboard capture: while the host asks for it, the Windows logo keys are kept
// from the local system and reported to the host through genKeyEvent.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/host_events.h"
#include "platform/keyboard_hook.h"

namespace remotevideo {

// RemoteVideo.doCatch's value: anything but kCatchKeysOff forwards the Windows keys.
constexpr int32_t kCatchKeysOff = 0;
constexpr int32_t kCatchKeysOn = 1;

// catchRunning: the capture loop pumps messages while it is kCatchLoopRunning. stopCatch
// sets kCatchLoopStopped, and nothing sets it back.
constexpr int32_t kCatchLoopStopped = 0;
constexpr int32_t kCatchLoopRunning = 1;

// The session record's capture part: written by the entry points on host threads and by
// the hook, so every field is atomic.
struct KeyCaptureState {
    explicit KeyCaptureState(const HostEventsLink& hostLink) : host(hostLink) {}

    // Where genKeyEvent goes.
    const HostEventsLink& host;
    std::atomic<int32_t> catchKeys{kCatchKeysOff};
    std::atomic<int32_t> catchRunning{kCatchLoopRunning};
    // The hook of the last catchLoop, and the thread that pumps for it (0: none), which
    // stopCatch wakes. Sequentially consistent with catchRunning.
    std::atomic<void*> keyboardHook{nullptr};
    std::atomic<uint32_t> catchLoopThread{0};
    // Set while a catchLoop runs: a second one is refused, since stopCatch wakes only one.
    std::atomic<bool> catchLoopActive{false};
    // The Windows keys (bit 0 left, bit 1 right) whose press the hook reported and whose
    // release it has not: released to the host when forwarding goes off or the loop ends.
    std::atomic<uint32_t> heldWindowsKeys{0};
    // The fate of each Windows key's keystroke (same bits), decided at its press for its
    // repeats and release too: swallowed, or passed to the local system. The hook's alone;
    // cleared when a loop starts.
    std::atomic<uint32_t> swallowedWindowsKeys{0};
    std::atomic<uint32_t> passedWindowsKeys{0};
};

// RemoteVideo.doCatch: not 0 switches forwarding on.
void setKeyCapture(KeyCaptureState& state, int32_t on);
// RemoteVideo.catchLoop: installs the hook, replacing one that an earlier loop left, and
// pumps the thread's messages until stopKeyCapture, reporting to the host the keys that the
// hook kept; removes its hook as it ends. Returns at once when the install
// fails (one line says why) or the capture was stopped before. While another loop runs
// it returns at once with a line: stopKeyCapture wakes one loop only.
void runKeyCaptureLoop(KeyCaptureState& state);
// RemoteVideo.stopCatch: ends the loop and wakes it, so it does not wait for the next key.
void stopKeyCapture(KeyCaptureState& state);
// For RemoteVideo.destory: removes the installed hook, if any; a failure is printed.
void removeKeyCaptureHook(KeyCaptureState& state);

// The hook procedure, on the state of the loop that installed it.
intptr_t keyboardHookProc(const platform::HookEvent& event);

}  // namespace remotevideo
