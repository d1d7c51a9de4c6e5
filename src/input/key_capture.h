// The local keyboard capture: while the host asks for it, the Windows logo keys are kept
// from the local system and reported to the host through genKeyEvent.
#pragma once

#include <cstdint>

#include "platform/keyboard_hook.h"

namespace remotevideo {

// RemoteVideo.doCatch: not 0 switches forwarding on.
void setKeyCapture(int32_t on);
// RemoteVideo.catchLoop: installs the hook, replacing one that an earlier loop left, and
// pumps the thread's messages until stopKeyCapture, reporting to the host the keys that the
// hook kept; removes its hook as it ends. Returns at once when the install
// fails (one line says why) or the capture was stopped before. While another loop runs
// it returns at once with a line: stopKeyCapture wakes one loop only.
void runKeyCaptureLoop();
// RemoteVideo.stopCatch: ends the loop and wakes it, so it does not wait for the next key.
void stopKeyCapture();
// For RemoteVideo.destory: removes the installed hook, if any; a failure is printed.
void removeKeyCaptureHook();

// The hook procedure.
intptr_t keyboardHookProc(const platform::HookEvent& event);

}  // namespace remotevideo
