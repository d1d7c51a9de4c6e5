// The local key capture on the system's own low-level keyboard hook, fed by SendInput. A
// second hook, installed first and so called after ours, stands for "the local system":
// it sees exactly the keys that ours passes on.
#include <windows.h>
#include <wtsapi32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "call_gate.h"
#include "host_events_stub.h"
#include "base/host_events.h"
#include "input/key_capture.h"
#include "platform/keyboard_hook.h"
#include "diag_capture.h"

using namespace remotevideo;

namespace {

// A key nothing else sends: when it reaches the observer, every key sent before it has
// been through both hooks.
constexpr WORD kSentinel = VK_F24;

// What reached the local system, as "down 5B", "sysup 5B" and so on.
class Observer {
public:
    Observer() {
        thread_ = std::thread([this] { run(); });
        std::unique_lock<std::mutex> g(mutex_);
        changed_.wait(g, [this] { return threadId_ != 0; });
    }
    ~Observer() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    // Sends the keys, then waits until the observer has seen the sentinel; returns what it
    // saw before it.
    std::vector<std::string> send(const std::vector<INPUT>& keys) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            seen_.clear();
            sentinelSeen_ = false;
        }
        std::vector<INPUT> all = keys;
        all.push_back(key(kSentinel, true));
        all.push_back(key(kSentinel, false));
        EXPECT_EQ(SendInput(static_cast<UINT>(all.size()), all.data(), sizeof(INPUT)), all.size());
        std::unique_lock<std::mutex> g(mutex_);
        EXPECT_TRUE(changed_.wait_for(g, std::chrono::seconds(10), [this] { return sentinelSeen_; }));
        return seen_;
    }

    static INPUT key(WORD vk, bool down) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = vk;
        i.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        return i;
    }

private:
    static LRESULT CALLBACK proc(int code, WPARAM message, LPARAM event) {
        if (code >= 0) instance_->record(message, reinterpret_cast<const KBDLLHOOKSTRUCT*>(event)->vkCode);
        return CallNextHookEx(nullptr, code, message, event);
    }
    void record(WPARAM message, DWORD vk) {
        std::lock_guard<std::mutex> g(mutex_);
        if (vk == kSentinel) {
            if (message == WM_KEYUP) sentinelSeen_ = true;
            changed_.notify_all();
            return;
        }
        const char* m = message == WM_KEYDOWN      ? "down"
                        : message == WM_KEYUP      ? "up"
                        : message == WM_SYSKEYDOWN ? "sysdown"
                                                   : "sysup";
        char text[24];
        std::snprintf(text, sizeof text, "%s %02lX", m, static_cast<unsigned long>(vk));
        seen_.emplace_back(text);
    }
    void run() {
        instance_ = this;
        HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, proc, GetModuleHandleW(nullptr), 0);
        EXPECT_NE(hook, nullptr) << GetLastError();
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before anyone posts
        {
            std::lock_guard<std::mutex> g(mutex_);
            threadId_ = GetCurrentThreadId();
        }
        changed_.notify_all();
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        UnhookWindowsHookEx(hook);
    }

    static inline Observer* instance_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    DWORD threadId_ = 0;
    bool sentinelSeen_ = false;
    std::vector<std::string> seen_;
};

class Reports : public testing_support::HostEventsStub {
public:
    // Called on the loop's thread, read by the test's after the sentinel.
    bool genKeyEvent(int32_t first, int32_t down) override {
        if (!reachable) return false;
        {
            std::lock_guard<std::mutex> g(mutex);
            calls.push_back(std::to_string(first) + "," + std::to_string(down));
            threads.insert(std::this_thread::get_id());
            changed.notify_all();
        }
        gate.enter();
        return true;
    }
    bool canGenKeyEvent() override { return reachable; }
    // The loop's thread reports after the hook has let the keys go on: waits for so many.
    std::vector<std::string> take(size_t count = 0) {
        std::unique_lock<std::mutex> g(mutex);
        changed.wait_for(g, std::chrono::seconds(10), [&] { return calls.size() >= count; });
        return std::move(calls);
    }
    std::condition_variable changed;
    std::mutex mutex;
    std::vector<std::string> calls;
    std::set<std::thread::id> threads;
    testing_support::CallGate gate;
    std::atomic<bool> reachable{true};  // false: as when the host's method cannot be called
};

class WindowsHook : public testing::Test {
protected:
    void SetUp() override { startLoop(); }
    void TearDown() override {
        stopKeyCapture(capture);
        loop.wait();
    }
    void startLoop() {
        loop = std::async(std::launch::async, [this] {
            loopThread = std::this_thread::get_id();
            runKeyCaptureLoop(capture);
        });
        while (capture.hookThread.load() == 0) std::this_thread::yield();
    }
    // The hook thread's message-only window for the session's notifications.
    static HWND sessionWindow() { return FindWindowExW(HWND_MESSAGE, nullptr, L"remotevideo.session", nullptr); }
    static std::vector<INPUT> press(std::initializer_list<WORD> keys) {
        std::vector<INPUT> v;
        for (WORD k : keys) v.push_back(Observer::key(k, true));
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) v.push_back(Observer::key(*it, false));
        return v;
    }
    using Seen = std::vector<std::string>;

    Observer system;
    Reports host;
    HostEventsLink link{&host};
    KeyCaptureState capture{link};
    std::future<void> loop;
    std::thread::id loopThread;  // the thread that called catchLoop
};

}  // namespace

TEST_F(WindowsHook, UnderCaptureTheWindowsKeysAreSwallowedAndReported) {
    capture.catchKeys = KeyForwarding::On;
    EXPECT_EQ(system.send(press({VK_LWIN})), Seen{});
    EXPECT_EQ(system.send(press({VK_RWIN})), Seen{});
    EXPECT_EQ(host.take(4), (Seen{"0,1", "0,0", "0,1", "0,0"}));
    // With Alt held the system-key forms come: swallowed, not reported.
    EXPECT_EQ(system.send(press({VK_LMENU, VK_LWIN})), (Seen{"sysdown A4", "up A4"}));
    EXPECT_EQ(host.take(), Seen{});
    // Everything else passes, Alt+Tab and Ctrl+Esc among them.
    EXPECT_EQ(system.send(press({'A'})), (Seen{"down 41", "up 41"}));
    EXPECT_EQ(system.send(press({VK_LMENU, VK_TAB})), (Seen{"sysdown A4", "sysdown 09", "sysup 09", "up A4"}));
    EXPECT_EQ(system.send(press({VK_LCONTROL, VK_ESCAPE})), (Seen{"down A2", "down 1B", "up 1B", "up A2"}));
    EXPECT_EQ(host.take(), Seen{});
}

// The hook runs inside the desktop's keyboard, and the system drops a hook that keeps it
// waiting too long: a host slow to answer genKeyEvent must hold no key.
TEST_F(WindowsHook, ASlowHostHoldsNoKey) {
    capture.catchKeys = KeyForwarding::On;
    host.gate.setSlow(true);
    EXPECT_EQ(system.send({Observer::key(VK_LWIN, true)}), Seen{});
    host.gate.waitForCall(1);
    EXPECT_EQ(system.send(press({'A'})), (Seen{"down 41", "up 41"}));
    EXPECT_EQ(system.send({Observer::key(VK_LWIN, false)}), Seen{});
    EXPECT_EQ(system.send(press({VK_RWIN})), Seen{});
    host.gate.setSlow(false);
    EXPECT_EQ(host.take(4), (Seen{"0,1", "0,0", "0,1", "0,0"}));
    std::lock_guard<std::mutex> g(host.mutex);
    EXPECT_EQ(host.threads, std::set<std::thread::id>{loopThread});
}

TEST_F(WindowsHook, AWindowsKeyHeldWhenForwardingGoesOffIsReleasedToTheHost) {
    capture.catchKeys = KeyForwarding::On;
    EXPECT_EQ(system.send({Observer::key(VK_LWIN, true)}), Seen{});
    EXPECT_EQ(host.take(1), Seen{"0,1"});
    setKeyCapture(capture, 0);
    EXPECT_EQ(host.take(1), Seen{"0,0"});
    // Its own release follows its press, and the host does not hear of it again.
    EXPECT_EQ(system.send({Observer::key(VK_LWIN, false)}), Seen{});
    EXPECT_EQ(host.take(), Seen{});
}

TEST_F(WindowsHook, KeysTheHostCannotBeToldOfReachTheLocalSystem) {
    capture.catchKeys = KeyForwarding::On;
    host.reachable = false;
    EXPECT_EQ(system.send(press({VK_LWIN})), (Seen{"down 5B", "up 5B"}));
    host.reachable = true;
    EXPECT_EQ(host.take(), Seen{});
}

// Forwarding switched on while a Windows key is down: the local system, which has the
// press, gets the release too, or it keeps the key down (later letters act as Win+letter).
TEST_F(WindowsHook, AKeyPressedBeforeForwardingWentOnIsReleasedLocally) {
    EXPECT_EQ(system.send({Observer::key(VK_LWIN, true)}), Seen{"down 5B"});
    setKeyCapture(capture, 1);
    EXPECT_EQ(system.send({Observer::key(VK_LWIN, true), Observer::key(VK_LWIN, false)}), (Seen{"down 5B", "up 5B"}));
    EXPECT_EQ(host.take(), Seen{});
    EXPECT_EQ(system.send(press({VK_LWIN})), Seen{});
    EXPECT_EQ(host.take(2), (Seen{"0,1", "0,0"}));
}

TEST_F(WindowsHook, WithoutCaptureEveryKeyPasses) {
    EXPECT_EQ(system.send(press({VK_LWIN})), (Seen{"down 5B", "up 5B"}));
    EXPECT_EQ(system.send(press({VK_RWIN, 'Z'})), (Seen{"down 5C", "down 5A", "up 5A", "up 5C"}));
    EXPECT_EQ(host.take(), Seen{});
}

TEST_F(WindowsHook, StopCatchEndsTheLoopAndRemovesTheHook) {
    void* hook = capture.keyboardHook.load();
    ASSERT_NE(hook, nullptr);
    stopKeyCapture(capture);
    EXPECT_EQ(loop.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_EQ(capture.hookThread.load(), 0u);
    // Removed on the hook's own thread as the loop ended: nobody pumps for it any more.
    EXPECT_EQ(capture.keyboardHook.load(), nullptr);
    EXPECT_EQ(sessionWindow(), nullptr);
    // The system no longer knows the handle.
    EXPECT_EQ(UnhookWindowsHookEx(static_cast<HHOOK>(hook)), 0);
    EXPECT_EQ(GetLastError(), 1404u);
    // With no hook of ours, the Windows keys reach the system even under capture.
    capture.catchKeys = KeyForwarding::On;
    EXPECT_EQ(system.send(press({VK_LWIN})), (Seen{"down 5B", "up 5B"}));
    EXPECT_EQ(host.take(), Seen{});
}

// With Alt pressed after it, the Windows key's release comes as WM_SYSKEYUP: the host,
// which has the press, must hear of it, or every later key is Win+key on the server.
TEST_F(WindowsHook, AReleaseInItsSystemKeyFormEndsTheReportedPress) {
    capture.catchKeys = KeyForwarding::On;
    using K = Observer;
    EXPECT_EQ(system.send({K::key(VK_LWIN, true), K::key(VK_LMENU, true), K::key(VK_LWIN, false), K::key(VK_LMENU, false)}),
              (Seen{"sysdown A4", "up A4"}));
    EXPECT_EQ(host.take(2), (Seen{"0,1", "0,0"}));
    // Alt first: the press comes in its system-key form, is not reported, nor its release.
    EXPECT_EQ(system.send({K::key(VK_LMENU, true), K::key(VK_RWIN, true), K::key(VK_LMENU, false), K::key(VK_RWIN, false)}),
              (Seen{"sysdown A4", "up A4"}));
    EXPECT_EQ(system.send(press({VK_RWIN})), Seen{});
    EXPECT_EQ(host.take(2), (Seen{"0,1", "0,0"}));
}

// destory ends the loop and its hook thread; the next session's loop captures again.
TEST_F(WindowsHook, CaptureWorksAgainAfterADestroy) {
    capture.catchKeys = KeyForwarding::On;
    for (int session = 0; session < 2; ++session) {
        EXPECT_EQ(system.send(press({VK_LWIN})), Seen{});
        EXPECT_EQ(host.take(2), (Seen{"0,1", "0,0"}));
        endKeyCapture(capture);
        EXPECT_EQ(capture.keyboardHook.load(), nullptr);
        EXPECT_EQ(loop.wait_for(std::chrono::seconds(1)), std::future_status::ready);
        EXPECT_EQ(system.send(press({VK_LWIN})), (Seen{"down 5B", "up 5B"}));
        stopKeyCapture(capture);  // after the destory: stops no later loop
        startLoop();
    }
}

TEST_F(WindowsHook, TheHookThreadRunsAtARaisedPriority) {
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, capture.hookThread.load());
    ASSERT_NE(thread, nullptr) << GetLastError();
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_TIME_CRITICAL);
    CloseHandle(thread);
}

// Windows removes a hook that was once too slow, without a word: doCatch(1) puts it back.
TEST_F(WindowsHook, DoCatchOnInstallsTheHookAgain) {
    capture.catchKeys = KeyForwarding::On;
    void* first = capture.keyboardHook.load();
    ASSERT_TRUE(UnhookWindowsHookEx(static_cast<HHOOK>(first)));  // as the system would
    EXPECT_EQ(system.send(press({VK_LWIN})), (Seen{"down 5B", "up 5B"}));
    testing_support::DiagCapture diagnostics;
    setKeyCapture(capture, 1);
    while (capture.keyboardHook.load() == first) std::this_thread::yield();
    EXPECT_EQ(system.send(press({VK_LWIN})), Seen{});
    EXPECT_EQ(host.take(2), (Seen{"0,1", "0,0"}));
    EXPECT_EQ(diagnostics.out(), "Keyboard unhook error: 1404\n");
}

// The lock screen, Ctrl+Alt+Del and UAC prompts take the keyboard to another desktop,
// where the hook sees no release: what the host holds is released when the session locks.
TEST_F(WindowsHook, ASessionLockReleasesTheKeysTheHostHolds) {
    capture.catchKeys = KeyForwarding::On;
    EXPECT_EQ(system.send({Observer::key(VK_LWIN, true)}), Seen{});
    EXPECT_EQ(host.take(1), Seen{"0,1"});
    HWND window = sessionWindow();
    ASSERT_NE(window, nullptr);
    SendMessageW(window, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0);
    EXPECT_EQ(host.take(1), Seen{"0,0"});
    // Unlocked with the key still down, its release is a stray one for the local system.
    EXPECT_EQ(system.send({Observer::key(VK_LWIN, false)}), (Seen{"up 5B"}));
    // The next keystroke is the host's again; a session that unlocks releases nothing.
    SendMessageW(window, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 0);
    EXPECT_EQ(system.send(press({VK_RWIN})), Seen{});
    EXPECT_EQ(host.take(2), (Seen{"0,1", "0,0"}));
}

TEST_F(WindowsHook, ADesktopSwitchReleasesTheKeysTheHostHolds) {
    capture.catchKeys = KeyForwarding::On;
    EXPECT_EQ(system.send({Observer::key(VK_RWIN, true)}), Seen{});
    EXPECT_EQ(host.take(1), Seen{"0,1"});
    NotifyWinEvent(EVENT_SYSTEM_DESKTOPSWITCH, GetDesktopWindow(), OBJID_WINDOW, CHILDID_SELF);
    EXPECT_EQ(host.take(1), Seen{"0,0"});
    EXPECT_EQ(system.send({Observer::key(VK_RWIN, false)}), (Seen{"up 5C"}));
}

TEST_F(WindowsHook, LockKeyStateFollowsTheToggle) {
    const bool before = platform::lockKeyToggled(VK_CAPITAL);
    system.send(press({VK_CAPITAL}));
    EXPECT_NE(platform::lockKeyToggled(VK_CAPITAL), before);
    system.send(press({VK_CAPITAL}));
    EXPECT_EQ(platform::lockKeyToggled(VK_CAPITAL), before);
}

// Held down, a lock key sets the state's high bits: only the toggle bit tells on from off.
TEST_F(WindowsHook, ALockKeyHeldWhileOffReadsOff) {
    if (platform::lockKeyToggled(VK_CAPITAL)) system.send(press({VK_CAPITAL}));
    ASSERT_FALSE(platform::lockKeyToggled(VK_CAPITAL));
    system.send({Observer::key(VK_CAPITAL, true)});
    EXPECT_TRUE(platform::lockKeyToggled(VK_CAPITAL));  // held, on
    system.send({Observer::key(VK_CAPITAL, false), Observer::key(VK_CAPITAL, true)});
    EXPECT_FALSE(platform::lockKeyToggled(VK_CAPITAL));  // held, off
    system.send({Observer::key(VK_CAPITAL, false)});
    EXPECT_FALSE(platform::lockKeyToggled(VK_CAPITAL));
}
