// The local keyboard capture: while the host asks for it, the Windows logo keys are kept
// from the local system and reported to the host through genKeyEvent.
#pragma once

#include <cstdint>

#include "platform/keyboard_hook.h"

namespace remotevideo {

// RemoteVideo.doCatch: not 0 switches forwarding on.
void setKeyCapture(int32_t on);
// RemoteVideo.catchLoop: starts a thread that installs the hook, replacing one that an
// earlier loop left, and pumps messages for it; reports to the host, on the calling thread,
// the keys that the hook kept, until stopKeyCapture; then has the hook thread remove its
// hook and end. Returns at once when the install fails (one line says why) or the capture
// was stopped before. While another loop runs it returns at once with a line:
// stopKeyCapture wakes one loop only.
void runKeyCaptureLoop();
// RemoteVideo.stopCatch: ends the loop and wakes it, so it does not wait for the next key.
void stopKeyCapture();
// Returns once the running loop has told the host of every key the hook kept so far, and
// of the releases that a doCatch(0) made (at once when no loop runs).
void waitForReportedKeys();
// For RemoteVideo.destory: removes the installed hook, if any; a failure is printed.
void removeKeyCaptureHook();

// The hook procedure.
intptr_t keyboardHookProc(const platform::HookEvent& event);

}  // namespace remotevideo
