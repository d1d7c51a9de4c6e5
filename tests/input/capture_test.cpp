#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "call_gate.h"
#include "hook_standin_controls.h"
#include "host_events_stub.h"
#include "base/host_events.h"
#include "input/key_capture.h"
#include "reported_keys.h"
#include "platform/keyboard_hook.h"
#include "diag_capture.h"

using namespace remotevideo;
using platform::standin::feedKey;
using platform::standin::KeyFate;

namespace {

constexpr uint32_t kLeftWin = 0x5B;
constexpr uint32_t kRightWin = 0x5C;

class Recorder : public testing_support::HostEventsStub {
public:
    bool canGenKeyEvent() override { return reachable; }
    bool genKeyEvent(int32_t first, int32_t down) override {
        if (!reachable || failing) return false;
        {
            std::lock_guard<std::mutex> g(mutex_);
            calls_.emplace_back(first, down);
            threads_.insert(std::this_thread::get_id());
        }
        gate.enter();
        return true;
    }
    std::vector<std::pair<int32_t, int32_t>> calls() {
        std::lock_guard<std::mutex> g(mutex_);
        return calls_;
    }
    std::set<std::thread::id> threads() {
        std::lock_guard<std::mutex> g(mutex_);
        return threads_;
    }

    std::atomic<bool> reachable{true};  // false: as when the host's method cannot be called
    // True: the call fails although the host seemed reachable when the hook kept the key.
    std::atomic<bool> failing{false};
    testing_support::CallGate gate;

private:
    std::mutex mutex_;
    std::vector<std::pair<int32_t, int32_t>> calls_;
    std::set<std::thread::id> threads_;
};

class CaptureTest : public testing::Test {
protected:
    void TearDown() override {
        stopLoop();
        EXPECT_EQ(platform::standin::installedHooks(), 0);
    }
    void startLoop() {
        loop = std::async(std::launch::async, [this] {
            loopThread = std::this_thread::get_id();
            runKeyCaptureLoop(capture);
        });
        // Pumping once the hook is in and the thread is published.
        while (capture.hookThread.load() == 0) std::this_thread::yield();
    }
    // True when the loop ended within a second of stopCatch, without a key to wake it.
    bool stopLoop() {
        if (!loop.valid()) return true;
        stopKeyCapture(capture);
        bool prompt = loop.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
        loop.wait();
        return prompt;
    }
    // What the host got: the loop's thread reports the keys after the hook let them go.
    void settle() { testing_support::waitForReportedKeys(capture); }
    std::vector<std::pair<int32_t, int32_t>> reported() {
        settle();
        return host.calls();
    }
    Recorder host;
    HostEventsLink link{&host};
    KeyCaptureState capture{link};
    std::future<void> loop;
    std::thread::id loopThread;  // the thread that called catchLoop
};

}  // namespace

struct HookCase {
    const char* name;
    int32_t catchKeys;
    uintptr_t message;
    uint32_t virtualKey;
    KeyFate fate;
    std::vector<std::pair<int32_t, int32_t>> calls;
};
void PrintTo(const HookCase& c, std::ostream* os) { *os << c.name; }

class HookedKey : public CaptureTest, public testing::WithParamInterface<HookCase> {};

TEST_P(HookedKey, IsSwallowedOnlyWhenItIsAWindowsKeyUnderCapture) {
    const HookCase& c = GetParam();
    setKeyCapture(capture, c.catchKeys);
    startLoop();
    EXPECT_EQ(feedKey(c.message, c.virtualKey), c.fate);
    EXPECT_EQ(reported(), c.calls);
}

using platform::kKeyDown;
using platform::kKeyUp;
using platform::kSysKeyDown;
using platform::kSysKeyUp;

INSTANTIATE_TEST_SUITE_P(
    Capture, HookedKey,
    testing::Values(HookCase{"OffLeftWindowsPasses", 0, kKeyDown, kLeftWin, KeyFate::Passed, {}},
                    HookCase{"OffLetterPasses", 0, kKeyDown, 'A', KeyFate::Passed, {}},
                    HookCase{"LeftWindowsDown", 1, kKeyDown, kLeftWin, KeyFate::Swallowed, {{0, 1}}},
                    HookCase{"StrayLeftWindowsUpPasses", 1, kKeyUp, kLeftWin, KeyFate::Passed, {}},
                    HookCase{"RightWindowsDown", 7, kKeyDown, kRightWin, KeyFate::Swallowed, {{0, 1}}},
                    HookCase{"StrayRightWindowsUpPasses", 1, kKeyUp, kRightWin, KeyFate::Passed, {}},
                    HookCase{"WindowsWithAltIsSwallowedSilently", 1, kSysKeyDown, kLeftWin, KeyFate::Swallowed, {}},
                    HookCase{"StrayWindowsUpWithAltPasses", 1, kSysKeyUp, kRightWin, KeyFate::Passed, {}},
                    HookCase{"LetterPasses", 1, kKeyDown, 'A', KeyFate::Passed, {}},
                    HookCase{"AltTabPasses", 1, kSysKeyDown, 0x09, KeyFate::Passed, {}},
                    HookCase{"EscapePasses", 1, kKeyDown, 0x1B, KeyFate::Passed, {}},
                    HookCase{"ApplicationsKeyPasses", 1, kKeyDown, 0x5D, KeyFate::Passed, {}}),
    [](const testing::TestParamInfo<HookCase>& i) { return std::string(i.param.name); });

TEST_F(CaptureTest, StopCatchEndsTheLoopWithoutAKey) {
    capture.catchKeys = KeyForwarding::On;
    startLoop();
    EXPECT_EQ(feedKey(kKeyDown, kLeftWin), KeyFate::Swallowed);
    EXPECT_TRUE(stopLoop());
    EXPECT_EQ(capture.hookThread.load(), 0u);
    // The hook went with the loop: keys do not wait for a thread that no longer pumps.
    EXPECT_EQ(platform::standin::installedHooks(), 0);
    EXPECT_EQ(feedKey(kKeyDown, kLeftWin, 100), KeyFate::Passed);
}

// A stop is the running loop's: the next loop captures again, and a stop with no loop
// running stops none to come.
TEST_F(CaptureTest, AStopEndsOnlyTheRunningLoop) {
    capture.catchKeys = KeyForwarding::On;
    stopKeyCapture(capture);
    for (int i = 0; i < 2; ++i) {
        startLoop();
        EXPECT_EQ(platform::standin::installedHooks(), 1);
        EXPECT_EQ(feedKey(kKeyDown, kLeftWin), KeyFate::Swallowed);
        EXPECT_EQ(feedKey(kKeyUp, kLeftWin), KeyFate::Swallowed);
        EXPECT_TRUE(stopLoop());
        EXPECT_EQ(platform::standin::installedHooks(), 0);
        stopKeyCapture(capture);
    }
    EXPECT_EQ(host.calls(), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {0, 0}, {0, 1}, {0, 0}}));
}

enum class TearDownOrder { StopThenDestroy, DestroyThenStop };

class CaptureAcrossSessions : public CaptureTest, public testing::WithParamInterface<TearDownOrder> {};

// A viewer that reconnects, or opens a second console in the process: destory ends the
// loop and its hook thread, whichever of it and stopCatch comes first, and the next
// session's loop captures as the first did.
TEST_P(CaptureAcrossSessions, CaptureWorksAgainAfterADestroy) {
    capture.catchKeys = KeyForwarding::On;
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        link = &host;
        startLoop();
        EXPECT_EQ(feedKey(kKeyDown, kRightWin), KeyFate::Swallowed);
        EXPECT_EQ(feedKey(kKeyUp, kRightWin), KeyFate::Swallowed);
        settle();
        if (GetParam() == TearDownOrder::StopThenDestroy) {
            EXPECT_TRUE(stopLoop());
            endKeyCapture(capture);
        } else {
            endKeyCapture(capture);
            // Its hook thread has ended: nothing waits for a thread that no longer pumps.
            EXPECT_EQ(platform::standin::installedHooks(), 0);
            EXPECT_EQ(capture.hookThread.load(), 0u);
            EXPECT_EQ(loop.wait_for(std::chrono::seconds(1)), std::future_status::ready);
            stopKeyCapture(capture);
        }
        link = nullptr;  // the viewer is gone
        EXPECT_EQ(platform::standin::installedHooks(), 0);
        EXPECT_EQ(feedKey(kKeyDown, kRightWin, 100), KeyFate::Passed);
        EXPECT_EQ(feedKey(kKeyUp, kRightWin, 100), KeyFate::Passed);
    }
    EXPECT_EQ(host.calls(), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {0, 0}, {0, 1}, {0, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Capture, CaptureAcrossSessions,
                         testing::Values(TearDownOrder::StopThenDestroy, TearDownOrder::DestroyThenStop),
                         [](const testing::TestParamInfo<TearDownOrder>& i) {
                             return i.param == TearDownOrder::StopThenDestroy ? "StopThenDestroy" : "DestroyThenStop";
                         });

// destory from genKeyEvent, on the loop's own thread: the loop ends once the host returns.
TEST_F(CaptureTest, ADestroyFromTheHostsCallbackEndsTheLoop) {
    capture.catchKeys = KeyForwarding::On;
    startLoop();
    host.gate.setSlow(true);
    EXPECT_EQ(feedKey(kKeyDown, kLeftWin), KeyFate::Swallowed);
    host.gate.waitForCall(1);
    auto destroyed = std::async(std::launch::async, [this] { endKeyCapture(capture); });
    EXPECT_EQ(destroyed.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_EQ(platform::standin::installedHooks(), 0);
    host.gate.setSlow(false);
    EXPECT_EQ(loop.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    // The press held is released as the loop ends.
    EXPECT_EQ(host.calls(), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {0, 0}}));
}

// Out of memory, or any other exception, inside the loop: the hook goes with its thread,
// the keys held are released, and a later loop runs.
TEST_F(CaptureTest, AnExceptionOutOfTheLoopLeavesNoHook) {
    capture.catchKeys = KeyForwarding::On;
    platform::standin::failNextWakeWait();
    startLoop();
    EXPECT_EQ(feedKey(kKeyDown, kLeftWin), KeyFate::Swallowed);
    EXPECT_EQ(loop.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_THROW(loop.get(), std::bad_alloc);
    EXPECT_EQ(platform::standin::installedHooks(), 0);
    EXPECT_EQ(capture.hookThread.load(), 0u);
    EXPECT_EQ(host.calls(), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {0, 0}}));
    EXPECT_EQ(feedKey(kKeyUp, kLeftWin, 100), KeyFate::Passed);
    startLoop();
    EXPECT_EQ(feedKey(kKeyDown, kLeftWin), KeyFate::Swallowed);
    EXPECT_EQ(reported().size(), 3u);
}

// A second loop would take the first one's hook and its place for stopCatch's wake-up,
// and the first would wait for ever.
TEST_F(CaptureTest, ASecondLoopIsRefusedWhileOneRuns) {
    capture.catchKeys = KeyForwarding::On;
    startLoop();
    testing_support::DiagCapture diagnostics;
    auto second = std::async(std::launch::async, [this] { runKeyCaptureLoop(capture); });
    const bool refused = second.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
    EXPECT_EQ(diagnostics.out(), refused ? "[catchLoop] a capture loop is already running; this one returns\n" : "");
    EXPECT_TRUE(refused);
    EXPECT_EQ(platform::standin::installedHooks(), 1);
    EXPECT_EQ(feedKey(kKeyDown, kLeftWin), KeyFate::Swallowed);
    EXPECT_TRUE(stopLoop());
    // Once the first has ended, a loop may run again.
    startLoop();
    EXPECT_EQ(platform::standin::installedHooks(), 1);
}

TEST_F(CaptureTest, WithoutAHostTheWindowsKeysPass) {
    link = nullptr;
    capture.catchKeys = KeyForwarding::On;
    startLoop();
    EXPECT_EQ(feedKey(kKeyDown, kLeftWin), KeyFate::Passed);
}

// A host that cannot be called would otherwise lose the keys: nobody would get them.
TEST_F(CaptureTest, KeysTheHostCannotBeToldOfGoToTheLocalSystem) {
    capture.catchKeys = KeyForwarding::On;
    startLoop();
    host.reachable = false;
    EXPECT_EQ(feedKey(kKeyDown, kLeftWin), KeyFate::Passed);
    EXPECT_EQ(feedKey(kKeyUp, kLeftWin), KeyFate::Passed);
    // Nothing was noted as held, so nothing is released when forwarding goes off.
    EXPECT_EQ(feedKey(kKeyDown, kRightWin), KeyFate::Passed);
    host.reachable = true;
    setKeyCapture(capture, 0);
    EXPECT_EQ(reported(), (std::vector<std::pair<int32_t, int32_t>>{}));
}

TEST_F(CaptureTest, FailuresArePrintedWithTheErrorNumber) {
    platform::standin::failNextInstall(5);
    testing_support::DiagCapture diagnostics;
    runKeyCaptureLoop(capture);  // returns at once
    EXPECT_EQ(capture.keyboardHook.load(), nullptr);
    startLoop();
    platform::standin::dropHooksSilently();
    EXPECT_TRUE(stopLoop());  // the system no longer knows the hook it removes
    EXPECT_EQ(diagnostics.out(), "Keyboard hook error: 5\nKeyboard unhook error: 1404\n");
    EXPECT_EQ(capture.keyboardHook.load(), nullptr);
}

// The system removes a hook that kept the desktop waiting too long, without a word: each
// doCatch(1) puts one in again, and a keystroke under way keeps its fate across the change.
// The new hook is published before the old one is removed: wait for the removal too.
static bool oneHookInstalled() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (platform::standin::installedHooks() != 1 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    return platform::standin::installedHooks() == 1;
}

TEST_F(CaptureTest, DoCatchOnInstallsTheHookAgain) {
    setKeyCapture(capture, 1);
    startLoop();
    EXPECT_EQ(feedKey(kKeyDown, kLeftWin), KeyFate::Swallowed);
    void* first = capture.keyboardHook.load();
    setKeyCapture(capture, 1);
    while (capture.keyboardHook.load() == first) std::this_thread::yield();
    EXPECT_TRUE(oneHookInstalled());
    EXPECT_EQ(feedKey(kKeyUp, kLeftWin), KeyFate::Swallowed);

    platform::standin::dropHooksSilently();
    EXPECT_EQ(feedKey(kKeyDown, kRightWin), KeyFate::Passed);  // no hook: the local system's
    EXPECT_EQ(feedKey(kKeyUp, kRightWin), KeyFate::Passed);
    testing_support::DiagCapture diagnostics;
    void* dropped = capture.keyboardHook.load();
    setKeyCapture(capture, 1);
    while (capture.keyboardHook.load() == dropped) std::this_thread::yield();
    EXPECT_TRUE(oneHookInstalled());
    EXPECT_EQ(feedKey(kKeyDown, kRightWin), KeyFate::Swallowed);
    EXPECT_EQ(feedKey(kKeyUp, kRightWin), KeyFate::Swallowed);
    EXPECT_EQ(reported(), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {0, 0}, {0, 1}, {0, 0}}));
    EXPECT_EQ(diagnostics.out(), "Keyboard unhook error: 1404\n");
}

// Locked, or on the secure desktop, the hook sees no key: a release there never reaches
// it. What the host holds is released at the switch, and the next press starts afresh.
TEST_F(CaptureTest, ASessionSwitchReleasesTheKeysTheHostHolds) {
    capture.catchKeys = KeyForwarding::On;
    startLoop();
    EXPECT_EQ(feedKey(kKeyDown, kLeftWin), KeyFate::Swallowed);
    EXPECT_EQ(feedKey(kKeyDown, kRightWin), KeyFate::Swallowed);
    settle();
    platform::standin::switchSession();
    // Still held on return (its release comes now), the key's release is a stray one.
    EXPECT_EQ(feedKey(kKeyUp, kRightWin), KeyFate::Passed);
    EXPECT_EQ(reported(), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {0, 1}, {0, 0}, {0, 0}}));
    // Held into the lock, released there: with forwarding off since, its next keystroke is
    // the local system's, not swallowed as the rest of one the hook took for held.
    EXPECT_EQ(feedKey(kKeyDown, kLeftWin), KeyFate::Swallowed);
    settle();
    platform::standin::switchSession();
    setKeyCapture(capture, 0);
    EXPECT_EQ(feedKey(kKeyDown, kLeftWin), KeyFate::Passed);
    EXPECT_EQ(feedKey(kKeyUp, kLeftWin), KeyFate::Passed);
    EXPECT_EQ(reported(), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {0, 1}, {0, 0}, {0, 0}, {0, 1}, {0, 0}}));
}

// A host that does not answer: the hook's queue has a fixed size and fills. Repeats then
// go, a new press is the local system's, and the release of a key the host holds still
// reaches it.
TEST_F(CaptureTest, AFullQueueLeavesNoKeyHeld) {
    capture.catchKeys = KeyForwarding::On;
    startLoop();
    host.gate.setSlow(true);
    EXPECT_EQ(feedKey(kKeyDown, kLeftWin), KeyFate::Swallowed);
    host.gate.waitForCall(1);
    for (uint32_t i = 0; i < KeyRing::kSlots + 10; ++i) ASSERT_EQ(feedKey(kKeyDown, kLeftWin), KeyFate::Swallowed);
    EXPECT_EQ(feedKey(kKeyUp, kLeftWin), KeyFate::Swallowed);
    EXPECT_EQ(feedKey(kKeyDown, kRightWin), KeyFate::Passed);
    EXPECT_EQ(feedKey(kKeyUp, kRightWin), KeyFate::Passed);
    host.gate.setSlow(false);
    const auto calls = reported();
    ASSERT_EQ(calls.size(), 1 + KeyRing::kSlots + 1);
    EXPECT_EQ(calls.back(), (std::pair<int32_t, int32_t>{0, 0}));
    EXPECT_EQ(capture.heldWindowsKeys.load(), 0u);
}

enum class CaptureEnd { ForwardingOff, LoopStopped };

struct HeldCase {
    const char* name;
    std::vector<std::pair<uintptr_t, uint32_t>> keys;  // fed while capturing
    CaptureEnd end;
    std::vector<std::pair<int32_t, int32_t>> calls;  // by the time the capture has ended
};
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldKey : public CaptureTest, public testing::WithParamInterface<HeldCase> {};

// The release of a key held when the capture ends goes to the local system, so the host
// would never hear of it and the key would stay down on the server.
TEST_P(HeldKey, IsReleasedToTheHostWhenTheCaptureEnds) {
    const HeldCase& c = GetParam();
    capture.catchKeys = KeyForwarding::On;
    startLoop();
    for (auto [message, key] : c.keys) EXPECT_EQ(feedKey(message, key), KeyFate::Swallowed);
    settle();  // the keys reported before the capture ends
    if (c.end == CaptureEnd::ForwardingOff) {
        setKeyCapture(capture, 0);
    } else {
        EXPECT_TRUE(stopLoop());
    }
    EXPECT_EQ(reported(), c.calls);
    // The keys' own releases follow their presses, swallowed, and are not reported again;
    // the local system gets those of keys not held, and all once the loop took its hook.
    std::set<uint32_t> held;
    for (auto [message, key] : c.keys) message == kKeyDown ? (void)held.insert(key) : (void)held.erase(key);
    for (uint32_t key : {kLeftWin, kRightWin}) {
        const KeyFate fate = c.end == CaptureEnd::LoopStopped ? KeyFate::Passed
                             : held.count(key) != 0           ? KeyFate::Swallowed
                                                              : KeyFate::Passed;
        EXPECT_EQ(feedKey(kKeyUp, key, 100), fate) << key;
    }
    EXPECT_EQ(reported(), c.calls);
    // The releases too come on the catchLoop thread, not on doCatch's.
    if (!c.calls.empty()) {
        EXPECT_EQ(host.threads(), std::set<std::thread::id>{loopThread});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Capture, HeldKey,
    testing::Values(HeldCase{"NothingHeld", {}, CaptureEnd::ForwardingOff, {}},
                    HeldCase{"LeftHeldForwardingOff", {{kKeyDown, kLeftWin}}, CaptureEnd::ForwardingOff, {{0, 1}, {0, 0}}},
                    HeldCase{"BothHeldForwardingOff",
                             {{kKeyDown, kLeftWin}, {kKeyDown, kRightWin}},
                             CaptureEnd::ForwardingOff,
                             {{0, 1}, {0, 1}, {0, 0}, {0, 0}}},
                    HeldCase{"RepeatedPressIsOneKey",
                             {{kKeyDown, kRightWin}, {kKeyDown, kRightWin}},
                             CaptureEnd::ForwardingOff,
                             {{0, 1}, {0, 1}, {0, 0}}},
                    HeldCase{"ReleasedBeforeIsNotReleasedAgain",
                             {{kKeyDown, kLeftWin}, {kKeyUp, kLeftWin}},
                             CaptureEnd::ForwardingOff,
                             {{0, 1}, {0, 0}}},
                    HeldCase{"OneOfTwoReleasedBefore",
                             {{kKeyDown, kLeftWin}, {kKeyDown, kRightWin}, {kKeyUp, kRightWin}},
                             CaptureEnd::ForwardingOff,
                             {{0, 1}, {0, 1}, {0, 0}, {0, 0}}},
                    HeldCase{"LeftHeldLoopStopped", {{kKeyDown, kLeftWin}}, CaptureEnd::LoopStopped, {{0, 1}, {0, 0}}},
                    HeldCase{"ReleasedBeforeTheLoopStopped",
                             {{kKeyDown, kRightWin}, {kKeyUp, kRightWin}},
                             CaptureEnd::LoopStopped,
                             {{0, 1}, {0, 0}}}),
    [](const testing::TestParamInfo<HeldCase>& i) { return std::string(i.param.name); });

// One step of a keystroke: a key fed with the fate it must meet, or (message 0) doCatch.
struct Step {
    uintptr_t message;
    uint32_t virtualKeyOrCatch;
    KeyFate fate = KeyFate::Passed;
};
struct KeystrokeCase {
    const char* name;
    int32_t catchKeys;
    std::vector<Step> steps;
    std::vector<std::pair<int32_t, int32_t>> calls;
};
void PrintTo(const KeystrokeCase& c, std::ostream* os) { *os << c.name; }

class Keystroke : public CaptureTest, public testing::WithParamInterface<KeystrokeCase> {};

// Forwarding switched between a press and its release: the release and the repeats go
// where the press went, or a key stays down locally or on the server.
TEST_P(Keystroke, FollowsItsPress) {
    const KeystrokeCase& c = GetParam();
    setKeyCapture(capture, c.catchKeys);
    startLoop();
    for (const Step& step : c.steps) {
        if (step.message == 0) {
            settle();  // the presses so far reported, as a host that is not in a hurry sees them
            setKeyCapture(capture, static_cast<int32_t>(step.virtualKeyOrCatch));
        } else {
            EXPECT_EQ(feedKey(step.message, step.virtualKeyOrCatch), step.fate);
        }
    }
    EXPECT_EQ(reported(), c.calls);
}

constexpr uint32_t kAlt = 0xA4;
constexpr KeyFate kSwallowed = KeyFate::Swallowed;
constexpr KeyFate kPassed = KeyFate::Passed;

INSTANTIATE_TEST_SUITE_P(
    Capture, Keystroke,
    testing::Values(
        KeystrokeCase{"PassedPressReleasedUnderCapture",
                      0,
                      {{kKeyDown, kLeftWin, kPassed}, {0, 1}, {kKeyDown, kLeftWin, kPassed}, {kKeyUp, kLeftWin, kPassed}},
                      {}},
        KeystrokeCase{
            "SwallowedPressReleasedAfterForwardingOff",
            1,
            {{kKeyDown, kRightWin, kSwallowed}, {0, 0}, {kKeyDown, kRightWin, kSwallowed}, {kKeyUp, kRightWin, kSwallowed}},
            {{0, 1}, {0, 0}}},
        KeystrokeCase{"ForwardingOffAndOnAgainWhileHeld",
                      1,
                      {{kKeyDown, kLeftWin, kSwallowed},
                       {0, 0},
                       {0, 1},
                       {kKeyDown, kLeftWin, kSwallowed},
                       {kKeyUp, kLeftWin, kSwallowed}},
                      {{0, 1}, {0, 0}, {0, 1}, {0, 0}}},
        KeystrokeCase{
            "AltFormReleasedAsAPlainKey", 1, {{kSysKeyDown, kLeftWin, kSwallowed}, {kKeyUp, kLeftWin, kSwallowed}}, {}},
        // With Alt pressed after it, the Windows key's release comes in its system-key form.
        KeystrokeCase{"WinAltWinUpAltUp",
                      1,
                      {{kKeyDown, kLeftWin, kSwallowed},
                       {kSysKeyDown, kAlt, kPassed},
                       {kSysKeyUp, kLeftWin, kSwallowed},
                       {kKeyUp, kAlt, kPassed}},
                      {{0, 1}, {0, 0}}},
        KeystrokeCase{"AltWinAltUpWinUp",
                      1,
                      {{kSysKeyDown, kAlt, kPassed},
                       {kSysKeyDown, kRightWin, kSwallowed},
                       {kKeyUp, kAlt, kPassed},
                       {kKeyUp, kRightWin, kSwallowed}},
                      {}},
        KeystrokeCase{"EachKeyHasItsOwnFate",
                      0,
                      {{kKeyDown, kLeftWin, kPassed},
                       {0, 1},
                       {kKeyDown, kRightWin, kSwallowed},
                       {kKeyUp, kLeftWin, kPassed},
                       {kKeyUp, kRightWin, kSwallowed},
                       {kKeyDown, kLeftWin, kSwallowed},
                       {kKeyUp, kLeftWin, kSwallowed}},
                      {{0, 1}, {0, 0}, {0, 1}, {0, 0}}}),
    [](const testing::TestParamInfo<KeystrokeCase>& i) { return std::string(i.param.name); });

TEST_F(CaptureTest, AKeyHeldWhenForwardingWentOffIsNotReleasedTwice) {
    capture.catchKeys = KeyForwarding::On;
    startLoop();
    EXPECT_EQ(feedKey(kKeyDown, kLeftWin), KeyFate::Swallowed);
    setKeyCapture(capture, 0);
    setKeyCapture(capture, 0);
    EXPECT_TRUE(stopLoop());
    EXPECT_EQ(reported(), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {0, 0}}));
}

// The hook runs inside the desktop's keyboard: a host slow to answer genKeyEvent (a
// collection pause, a busy host) would hold every key. The keys go on at once, and the host
// hears of them afterwards, on the catchLoop thread as before.
TEST_F(CaptureTest, ASlowHostHoldsNoKey) {
    capture.catchKeys = KeyForwarding::On;
    startLoop();
    host.gate.setSlow(true);
    EXPECT_EQ(feedKey(kKeyDown, kLeftWin), KeyFate::Swallowed);
    host.gate.waitForCall(1);
    EXPECT_EQ(feedKey(kKeyDown, 'A'), KeyFate::Passed);
    EXPECT_EQ(feedKey(kKeyUp, 'A'), KeyFate::Passed);
    EXPECT_EQ(feedKey(kKeyUp, kLeftWin), KeyFate::Swallowed);
    EXPECT_EQ(feedKey(kKeyDown, kRightWin), KeyFate::Swallowed);
    EXPECT_EQ(feedKey(kKeyUp, kRightWin), KeyFate::Swallowed);
    host.gate.setSlow(false);
    EXPECT_EQ(reported(), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {0, 0}, {0, 1}, {0, 0}}));
    EXPECT_EQ(host.threads(), std::set<std::thread::id>{loopThread});
}

// The hook kept the key for a host that could then not be called (a destory came, the
// thread could not attach): a line says the key is lost. Its release is kept from the local
// system as its press was, and not reported either, so the key is down on neither side.
TEST_F(CaptureTest, AKeyTheHostCouldNotBeToldOfIsLostWithALine) {
    capture.catchKeys = KeyForwarding::On;
    startLoop();
    host.failing = true;
    testing_support::DiagCapture diagnostics;
    EXPECT_EQ(feedKey(kKeyDown, kLeftWin), KeyFate::Swallowed);
    settle();
    host.failing = false;
    EXPECT_EQ(feedKey(kKeyUp, kLeftWin), KeyFate::Swallowed);
    settle();
    EXPECT_EQ(diagnostics.out(), "[genKeyEvent] the host could not be called; a Windows key press is lost\n");
    EXPECT_EQ(host.calls(), (std::vector<std::pair<int32_t, int32_t>>{}));
    // The next keystroke reaches the host.
    EXPECT_EQ(feedKey(kKeyDown, kLeftWin), KeyFate::Swallowed);
    EXPECT_EQ(feedKey(kKeyUp, kLeftWin), KeyFate::Swallowed);
    EXPECT_EQ(reported(), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {0, 0}}));
}

// stopCatch while the host is still inside genKeyEvent: the keys go on meanwhile, and once
// the host returns the loop reports what the hook kept, has the hook removed and ends.
TEST_F(CaptureTest, StopCatchWhileTheHostIsSlow) {
    capture.catchKeys = KeyForwarding::On;
    startLoop();
    host.gate.setSlow(true);
    EXPECT_EQ(feedKey(kKeyDown, kLeftWin), KeyFate::Swallowed);
    host.gate.waitForCall(1);
    stopKeyCapture(capture);
    EXPECT_EQ(feedKey(kKeyUp, kLeftWin), KeyFate::Swallowed);  // where its press went
    EXPECT_EQ(feedKey(kKeyDown, 'A'), KeyFate::Passed);
    host.gate.setSlow(false);
    loop.wait();
    EXPECT_EQ(platform::standin::installedHooks(), 0);
    EXPECT_EQ(host.calls(), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {0, 0}}));
}
