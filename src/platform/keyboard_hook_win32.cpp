#include <windows.h>

#include <atomic>

#include "platform/keyboard_hook.h"

namespace remotevideo::platform {

namespace {

// Inside the range that the loop waits for; TranslateMessage ignores it and a thread
// message has no window to go to.
constexpr UINT kWakeMessage = WM_UNICHAR;

std::atomic<KeyboardHookProc> installedProc{nullptr};

LRESULT CALLBACK trampoline(int code, WPARAM message, LPARAM event) {
    HookEvent e;
    e.code = code;
    e.message = message;
    e.raw = event;
    if (code >= 0) e.virtualKey = reinterpret_cast<const KBDLLHOOKSTRUCT*>(event)->vkCode;
    KeyboardHookProc proc = installedProc.load();
    if (proc == nullptr) return CallNextHookEx(nullptr, code, message, event);
    return proc(e);
}

}  // namespace

HookHandle installKeyboardHook(KeyboardHookProc proc) {
    installedProc.store(proc);
    return SetWindowsHookExW(WH_KEYBOARD_LL, trampoline, GetModuleHandleW(nullptr), 0);
}

intptr_t callNextHook(HookHandle hook, const HookEvent& event) {
    return CallNextHookEx(static_cast<HHOOK>(hook), event.code, static_cast<WPARAM>(event.message),
                          static_cast<LPARAM>(event.raw));
}

bool removeKeyboardHook(HookHandle hook) { return UnhookWindowsHookEx(static_cast<HHOOK>(hook)) != 0; }

uint32_t lastError() { return GetLastError(); }

int pumpKeyboardMessage() {
    MSG msg;
    BOOL r = GetMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST);
    if (r != -1) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return r;
}

ThreadId currentThread() { return GetCurrentThreadId(); }

bool wakeKeyboardLoop(ThreadId thread) { return PostThreadMessageW(thread, kWakeMessage, UNICODE_NOCHAR, 0) != 0; }

bool lockKeyToggled(int virtualKey) { return (GetKeyState(virtualKey) & 0xFF) != 0; }

}  // namespace remotevideo::platform
