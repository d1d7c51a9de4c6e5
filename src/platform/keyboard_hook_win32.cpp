#include <windows.h>
#include <wtsapi32.h>

#include <atomic>
#include <new>

#include "platform/keyboard_hook.h"

namespace remotevideo::platform {

namespace {

// The thread message that wakes the hook thread's pump: nothing handles it, and as a thread
// message it has no window to go to.
constexpr UINT kWakeMessage = WM_APP + 0x2E;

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
    // The thread's message queue, made now rather than at the first wait: a stop that comes
    // before that wait must find a queue to post its wake-up to.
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
    // Every message: the session watch's window and its events come to this thread too.
    BOOL r = GetMessageW(&msg, nullptr, 0, 0);
    if (r != -1) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return r;
}

ThreadId currentThread() { return GetCurrentThreadId(); }

bool wakeKeyboardLoop(ThreadId thread) { return PostThreadMessageW(thread, kWakeMessage, 0, 0) != 0; }

// The hook does little for each key and never waits, so even the top priority takes the
// processor only for moments.
void raiseThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL); }

namespace {

struct Watch {
    void (*onSwitch)(void*);
    void* arg;
    HWND window = nullptr;
    bool registered = false;
    HWINEVENTHOOK desktopHook = nullptr;
};

// The watch of the thread: an event hook's procedure gets no argument of ours.
thread_local Watch* threadWatch = nullptr;

constexpr wchar_t kWatchClass[] = L"remotevideo.session";

LRESULT CALLBACK watchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_WTSSESSION_CHANGE) {
        auto* w = reinterpret_cast<Watch*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        const bool gone = wParam == WTS_SESSION_LOCK || wParam == WTS_CONSOLE_DISCONNECT ||
                          wParam == WTS_REMOTE_DISCONNECT || wParam == WTS_SESSION_LOGOFF;
        if (w != nullptr && gone) w->onSwitch(w->arg);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void CALLBACK desktopSwitched(HWINEVENTHOOK, DWORD event, HWND, LONG, LONG, DWORD, DWORD) {
    if (event == EVENT_SYSTEM_DESKTOPSWITCH && threadWatch != nullptr) threadWatch->onSwitch(threadWatch->arg);
}

HINSTANCE thisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&watchProc), &module);
    return module;
}

}  // namespace

// A message-only window for the session's notifications (wtsapi32, a part of Windows), and
// an event hook for desktop switches, which the session does not report.
SessionWatch watchSessionSwitches(void (*onSwitch)(void*), void* arg) {
    auto* w = new (std::nothrow) Watch{onSwitch, arg};
    if (w == nullptr) {
        hookError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    const HINSTANCE module = thisModule();
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = watchProc;
    cls.hInstance = module;
    cls.lpszClassName = kWatchClass;
    if (RegisterClassExW(&cls) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        hookError = GetLastError();
        delete w;
        return nullptr;
    }
    w->window = CreateWindowExW(0, kWatchClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    if (w->window == nullptr) {
        hookError = GetLastError();
        delete w;
        return nullptr;
    }
    SetWindowLongPtrW(w->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
    w->registered = WTSRegisterSessionNotification(w->window, NOTIFY_FOR_THIS_SESSION) != 0;
    threadWatch = w;
    w->desktopHook = SetWinEventHook(EVENT_SYSTEM_DESKTOPSWITCH, EVENT_SYSTEM_DESKTOPSWITCH, nullptr, desktopSwitched, 0, 0,
                                     WINEVENT_OUTOFCONTEXT);
    return w;
}

void unwatchSessionSwitches(SessionWatch watch) {
    auto* w = static_cast<Watch*>(watch);
    if (w == nullptr) return;
    if (w->desktopHook != nullptr) UnhookWinEvent(w->desktopHook);
    if (threadWatch == w) threadWatch = nullptr;
    if (w->registered) WTSUnRegisterSessionNotification(w->window);
    DestroyWindow(w->window);
    delete w;
}

WakeEvent makeWakeEvent() {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) hookError = GetLastError();
    return event;
}

void signalWakeEvent(WakeEvent event) { SetEvent(static_cast<HANDLE>(event)); }

void waitWakeEvent(WakeEvent event) { WaitForSingleObject(static_cast<HANDLE>(event), INFINITE); }

void closeWakeEvent(WakeEvent event) { CloseHandle(static_cast<HANDLE>(event)); }

// The toggle is bit 0 alone: a lock key held down while off reads 0xFF80, which a test of
// the whole low byte would take for on.
bool lockKeyToggled(int virtualKey) { return (GetKeyState(virtualKey) & 1) != 0; }

}  // namespace remotevideo::platform
