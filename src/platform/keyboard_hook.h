// The system's low-level keyboard hook, the message loop that it needs, and the local
// lock-key state: the Windows calls where the library runs on Windows, and elsewhere a
// stand-in with the same operations that tests can feed key events into
// (keyboard_hook_standin.h).
#pragma once

#include <cstdint>

namespace remotevideo::platform {

using HookHandle = void*;
using ThreadId = uint32_t;

// Keyboard message identifiers.
constexpr uintptr_t kKeyDown = 0x100;
constexpr uintptr_t kKeyUp = 0x101;
constexpr uintptr_t kSysKeyDown = 0x104;
constexpr uintptr_t kSysKeyUp = 0x105;

// One key event as the hook procedure receives it.
struct HookEvent {
    int code = 0;           // negative: the procedure must pass the event on untouched
    uintptr_t message = 0;  // kKeyDown, kKeyUp, kSysKeyDown or kSysKeyUp
    uint32_t virtualKey = 0;
    intptr_t raw = 0;  // the system's own description, handed back to callNextHook
};

// Returns the value the system gets: callNextHook's result to pass the event on, or
// not 0 to swallow it.
using KeyboardHookProc = intptr_t (*)(const HookEvent& event);

// A thread of the library's own for the hook: the hook must answer the desktop's keys at
// once, whatever the host's thread is doing. Null when no thread could be made; lastError
// tells why.
using HookThread = void*;
HookThread startHookThread(void (*body)(void* arg), void* arg);
// Waits until the thread's body has returned, and releases the thread.
void joinHookThread(HookThread thread);

// Installs proc as a low-level keyboard hook for all threads of the desktop. It runs on
// the installing thread while that thread waits in pumpKeyboardMessage. Null on failure;
// lastError tells why.
HookHandle installKeyboardHook(KeyboardHookProc proc);
// Passes the event on to later hooks and the system.
intptr_t callNextHook(HookHandle hook, const HookEvent& event);
// False on failure; lastError tells why.
bool removeKeyboardHook(HookHandle hook);
uint32_t lastError();

// Waits for the next message of the calling thread (the hooks and the session watch run
// meanwhile), then translates and dispatches it. The system's result: -1 when the wait failed.
int pumpKeyboardMessage();
ThreadId currentThread();
// Makes a thread waiting in pumpKeyboardMessage return, with a message that nothing acts
// on. False when the thread has no message queue.
bool wakeKeyboardLoop(ThreadId thread);
// Raises the calling thread's scheduling priority, so that a busy machine does not keep the
// hook from answering the desktop's keys. Best effort: a refusal changes nothing else.
void raiseThreadPriority();

// Calls onSwitch on the calling thread, inside pumpKeyboardMessage, when the session is
// locked, disconnected or logged off, or the input desktop changes (the secure desktop of
// Ctrl+Alt+Del or a UAC prompt): from then on the hook does not see the keys, their
// releases included. Null when nothing could be watched; lastError tells why.
using SessionWatch = void*;
SessionWatch watchSessionSwitches(void (*onSwitch)(void* arg), void* arg);
void unwatchSessionSwitches(SessionWatch watch);

// A wake-up that any thread may give without waiting and one thread waits for: an
// auto-reset event. Null when none could be made; lastError tells why.
using WakeEvent = void*;
WakeEvent makeWakeEvent();
void signalWakeEvent(WakeEvent event);
// Returns once the event was signalled since this last returned.
void waitWakeEvent(WakeEvent event);
void closeWakeEvent(WakeEvent event);

// Whether the lock key with this virtual-key code (20, 144 or 145) is toggled on locally.
bool lockKeyToggled(int virtualKey);

}  // namespace remotevideo::platform
