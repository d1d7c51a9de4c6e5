#include <windows.h>

#include <atomic>
#include <new>

#include "platform/keyboard_hook.h"

namespace remotevideo::platform {

namespace {

// The keyboard messages, key down to the Unicode character message.
constexpr UINT kFirstKeyMessage = 0x100;
constexpr UINT kLastKeyMessage = 0x109;
// The Unicode character message with its "no character" value: inside the range that the
// loop waits for, ignored by TranslateMessage, and as a thread message it has no window to
// go to.
constexpr UINT kWakeMessage = 0x109;
constexpr WPARAM kNoCharacter = 0xFFFF;

std::atomic<KeyboardHookProc> installedProc{nullptr};

// The error of this thread's last failed install or removal, taken at once: the caller may
// make other system calls (removing an earlier hook, printing) before it reports it.
thread_local DWORD hookError = 0;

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

struct ThreadStart {
    void (*body)(void*);
    void* arg;
};

DWORD WINAPI threadMain(LPVOID param) {
    ThreadStart start = *static_cast<ThreadStart*>(param);
    delete static_cast<ThreadStart*>(param);
    start.body(start.arg);
    return 0;
}

}  // namespace

// The system's own thread call: a C++ thread would make the library import the thread
// library that the compiler's runtime brings.
HookThread startHookThread(void (*body)(void*), void* arg) {
    auto* start = new (std::nothrow) ThreadStart{body, arg};
    if (start == nullptr) {
        hookError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    HANDLE thread = CreateThread(nullptr, 0, threadMain, start, 0, nullptr);
    if (thread == nullptr) {
        hookError = GetLastError();
        delete start;
    }
    return thread;
}

void joinHookThread(HookThread thread) {
    WaitForSingleObject(static_cast<HANDLE>(thread), INFINITE);
    CloseHandle(static_cast<HANDLE>(thread));
}

HookHandle installKeyboardHook(KeyboardHookProc proc) {
    installedProc.store(proc);
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, trampoline, GetModuleHandleW(nullptr), 0);
    if (hook == nullptr) {
        hookError = GetLastError();
        return nullptr;
    }
    // The thread's message queue, made now rather than at the first wait: a stopCatch that
    // comes before that wait must find a queue to post its wake-up to.
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    return hook;
}

intptr_t callNextHook(HookHandle hook, const HookEvent& event) {
    return CallNextHookEx(static_cast<HHOOK>(hook), event.code, static_cast<WPARAM>(event.message),
                          static_cast<LPARAM>(event.raw));
}

bool removeKeyboardHook(HookHandle hook) {
    if (UnhookWindowsHookEx(static_cast<HHOOK>(hook)) != 0) return true;
    hookError = GetLastError();
    return false;
}

uint32_t lastError() { return hookError; }

int pumpKeyboardMessage() {
    MSG msg;
    BOOL r = GetMessageW(&msg, nullptr, kFirstKeyMessage, kLastKeyMessage);
    if (r != -1) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return r;
}

ThreadId currentThread() { return GetCurrentThreadId(); }

bool wakeKeyboardLoop(ThreadId thread) { return PostThreadMessageW(thread, kWakeMessage, kNoCharacter, 0) != 0; }

// The toggle is bit 0 alone: a lock key held down while off reads 0xFF80, which a test of
// the whole low byte would take for on.
bool lockKeyToggled(int virtualKey) { return (GetKeyState(virtualKey) & 1) != 0; }

}  // namespace remotevideo::platform
