// The tests' controls of the keyboard-hook stand-in (systems without the Windows hook).
#pragma once

#include <cstdint>

#include "platform/keyboard_hook_standin.h"

namespace remotevideo::platform::standin {

// Presses or releases a key as the system would: the installed hooks see it, newest
// first, on the thread that pumps messages. Returns what became of it; NotDelivered when
// hooks are installed and no thread pumped within waitMillis.
KeyFate feedKey(uintptr_t message, uint32_t virtualKey, int waitMillis = 2000);
// The next install fails with this error number.
void failNextInstall(uint32_t error);
int installedHooks();
// The system removes every hook without a word, as it does one that kept the desktop
// waiting past its time-out.
void dropHooksSilently();
// The session is locked or the desktop switches away: each watching thread hears of it in
// its pump.
void switchSession();
// The next wake-up wait of a capture loop throws once it is woken.
void failNextWakeWait();

}  // namespace remotevideo::platform::standin
