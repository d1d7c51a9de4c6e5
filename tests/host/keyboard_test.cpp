/*
 * Checks the path of a key from the entry call to the bytes on the wire, and the translation of
 * key records to codes. A test calls entry::keyboardAction or an RFBKeyboard method, then compares
 * wire.sent() with bytes built by keyEvent. The lock flags live in the shared session and not in
 * the keyboard, so they can change even when nothing is sent; the fixture resets them before each
 * test. The larger tables run as parameterized tests, one case per row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/input_entry.h"
#include "host/session.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "wire.h"
#include "diag_capture.h"

using namespace remotevideo;
using testing_support::cat;
using testing_support::Wire;
using testing_support::zeros;

namespace {

// Builds the expected 18-byte message: type 4, a zero, down, two zeros, the key with its high byte
// first, then nine zeros. Key 0xFF39 with down 0 gives 4 0 0 0 0 0 0 FF 39 and the nine zeros.
std::vector<uint8_t> keyEvent(uint8_t down, uint32_t key) {
    return cat({4, 0, down, 0, 0, uint8_t(key >> 24), uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)}, zeros(9));
}

// The order is caps, scroll, num, and the tables below fill it by position: {0, 0, 1} means num
// lock on. The fields are integers because a flag may hold values other than 0 and 1.
struct LockFlags {
    int32_t caps, scroll, num;
};

void setLocks(LockFlags f) {
    session().locks.capsLockOn = f.caps;
    session().locks.scrollLockOn = f.scroll;
    session().locks.numLockOn = f.num;
}

LockFlags locks() {
    return {session().locks.capsLockOn.load(), session().locks.scrollLockOn.load(), session().locks.numLockOn.load()};
}

// The session outlives a test, so without the reset a flag toggled by one case would mark the keys
// of the next. wire must stay declared before keyboard, which is constructed from its channel.
class KeyboardTest : public testing::Test {
protected:
    void SetUp() override { session().resetViewerState(); }
    Wire wire;
    RFBKeyboard keyboard{wire.channel()};
};

}  // namespace

// One call of keyboardAction: the flags before it, its two varying arguments, the exact bytes
// expected and the flags after it.
struct KeyCase {
    const char* name;
    LockFlags before;
    int32_t keyCode, down;
    std::vector<uint8_t> sent;
    LockFlags after;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of a dump of
// the object's bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyAction : public KeyboardTest, public testing::WithParamInterface<KeyCase> {};

// The lock keys are 0x39 (caps), 0x53 (num) and 0x47 (scroll). A nonzero flag adds 0xFF00 to the
// code sent, using the value from before the call. Down 0 or 2 then toggles that key's own flag,
// while down 1 leaves it. With num on, code 0x53 and down 2 send 0xFF53 and turn num off.
TEST_P(KeyAction, SendsTheMarkedCodeAndTogglesTheLock) {
    const KeyCase& c = GetParam();
    setLocks(c.before);
    EXPECT_TRUE(entry::keyboardAction(&keyboard, 0, c.keyCode, 0, c.down));
    EXPECT_EQ(wire.sent(), c.sent);
    LockFlags a = locks();
    EXPECT_EQ(a.caps, c.after.caps);
    EXPECT_EQ(a.scroll, c.after.scroll);
    EXPECT_EQ(a.num, c.after.num);
}

INSTANTIATE_TEST_SUITE_P(
    Keyboard, KeyAction,
    testing::Values(KeyCase{"CapsPressWhileOff", {0, 0, 0}, 0x39, 1, keyEvent(1, 0x39), {0, 0, 0}},
                    KeyCase{"CapsReleaseWhileOffTurnsItOn", {0, 0, 0}, 0x39, 0, keyEvent(0, 0x39), {1, 0, 0}},
                    KeyCase{"CapsPressWhileOnIsMarked", {1, 0, 0}, 0x39, 1, keyEvent(1, 0xFF39), {1, 0, 0}},
                    KeyCase{"CapsReleaseWhileOnIsMarkedAndTurnsItOff", {1, 0, 0}, 0x39, 0, keyEvent(0, 0xFF39), {0, 0, 0}},
                    KeyCase{"NumStrokeWhileOn", {0, 0, 1}, 0x53, 2, keyEvent(2, 0xFF53), {0, 0, 0}},
                    KeyCase{"ScrollStrokeWhileOff", {0, 0, 0}, 0x47, 2, keyEvent(2, 0x47), {0, 1, 0}},
                    KeyCase{"OnlyItsOwnFlag", {1, 0, 1}, 0x47, 0, keyEvent(0, 0x47), {1, 1, 1}},
                    KeyCase{"OtherKeyUnchanged", {1, 1, 1}, 0x1234, 1, keyEvent(1, 0x1234), {1, 1, 1}},
                    KeyCase{"All32BitsOfOtherCodes", {0, 0, 0}, -2, 0, keyEvent(0, 0xFFFFFFFE), {0, 0, 0}},
                    // A flag that holds neither 0 nor 1 still marks, and becomes 1.
                    KeyCase{"OddFlagValue", {5, 0, 0}, 0x39, 0, keyEvent(0, 0xFF39), {1, 0, 0}}),
    [](const testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

// Arguments that make no key or no key action: a call with them in the wrong order.
TEST_F(KeyboardTest, NoKeyAndNoKeyActionAreRefusedUnsentAndLeaveTheFlags) {
    // line is the start of the expected diagnostic; what follows it is not compared.
    struct Refused {
        int32_t keyCode, down;
        const char* line;
    };
    // The first three have a valid down and a bad code, the others a bad down only. 257 matters
    // because its low byte is 1: a check made after narrowing to the wire's single byte would let
    // it pass as a press.
    for (Refused r : {Refused{1, 0, "key code 1 is no key"}, Refused{0, 1, "key code 0 is no key"},
                      Refused{3, 2, "key code 3 is no key"}, Refused{0x39, 257, "down is 257"},
                      Refused{0x39, 3, "down is 3"}, Refused{0x04, -1, "down is -1"}}) {
        testing_support::DiagCapture diagnostics;
        EXPECT_FALSE(entry::keyboardAction(&keyboard, 0x04, r.keyCode, 0, r.down));
        std::string out = diagnostics.out();
        EXPECT_EQ(out.rfind(std::string("[KeyboardAction] ") + r.line, 0), 0u) << out;
        // The first newline is also the last character, so exactly one line was printed.
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
        EXPECT_TRUE(wire.sent().empty());
        LockFlags a = locks();
        EXPECT_EQ(a.caps + a.scroll + a.num, 0);
    }
}

// The flag is toggled before the missing keyboard ends the call: releasing 0x39 takes caps from 0
// to 1 although the call returns false.
TEST_F(KeyboardTest, WithoutAKeyboardOnlyTheLockFlagChanges) {
    testing_support::DiagCapture diagnostics;
    EXPECT_FALSE(entry::keyboardAction(nullptr, 0, 0x39, 0, 0));
    EXPECT_EQ(diagnostics.out(), "keyboardaction is is null\n");
    EXPECT_EQ(session().locks.capsLockOn.load(), 1);
    EXPECT_TRUE(wire.sent().empty());
}

TEST_F(KeyboardTest, AWriteFailureIsPrintedAndKeepsTheFlagChange) {
    // With the controller's end closed the write fails with code -1. The toggle is not rolled
    // back, so num still goes from 0 to 1.
    wire.link.closeController();
    testing_support::DiagCapture diagnostics;
    EXPECT_FALSE(entry::keyboardAction(&keyboard, 0, 0x53, 0, 2));
    std::string out = diagnostics.out();
    EXPECT_EQ(out.rfind("[KeyboardAction] Error Code: -1\tReason: ", 0), 0u) << out;
    EXPECT_EQ(session().locks.numLockOn.load(), 1);
}

TEST_F(KeyboardTest, StatusReplyFeedsBothDevicesAndKeyEventsStayInTheClear) {
    RFBMouse mouse(wire.channel());
    wire.serve({1, 2, 3, 4});  // the dispatcher has read the type byte 53
    // The order of the two reads matters: the keyboard takes the first two bytes (encrypted 1,
    // mode 2) and the mouse the next two (3 and 4).
    keyboard.readStatus();
    mouse.readStatus();
    InputStatus k, m;
    keyboard.getStatus(k);
    mouse.getStatus(m);
    EXPECT_TRUE(k.known);
    EXPECT_EQ(k.encrypted, 1u);
    EXPECT_EQ(k.mode, 2u);
    EXPECT_TRUE(m.known);
    EXPECT_EQ(m.encrypted, 3u);
    EXPECT_EQ(m.mode, 4u);

    // The status had encrypted set to 1, yet the event goes out in the plain layout, and getStatus
    // reports 0 afterwards.
    keyboard.sendKeyEvent(0x04, 1);
    EXPECT_EQ(wire.sent(), keyEvent(1, 0x04));
    EXPECT_EQ(keyboard.getStatus(k).encrypted, 0u);
}

// The single byte 53 is the query. sendMode and setStatus return true but add nothing to the wire,
// and the 9 passed to setStatus does not show up as the mode.
TEST_F(KeyboardTest, QueryClearsKnownAndDefaultsSendNothing) {
    wire.serve({0, 0});
    keyboard.readStatus();
    EXPECT_TRUE(keyboard.queryStatus());
    InputStatus k;
    EXPECT_FALSE(keyboard.getStatus(k).known);
    EXPECT_TRUE(keyboard.sendMode());
    EXPECT_TRUE(keyboard.setStatus({true, 9, 9}));
    EXPECT_EQ(wire.sent(), std::vector<uint8_t>{53});
    EXPECT_EQ(keyboard.getStatus(k).mode, 0u);
}

TEST_F(KeyboardTest, SyncLocksStrikesEachLockKeyInTurn) {
    keyboard.syncLocks();
    std::vector<uint8_t> expected;
    // Caps, num, scroll, each pressed and released before the next: six events, with unmarked
    // codes as the flags are all 0 here.
    for (uint32_t code : {0x39u, 0x53u, 0x47u}) expected = cat(cat(expected, keyEvent(1, code)), keyEvent(0, code));
    EXPECT_EQ(wire.sent(), expected);
}

// One key record and the code it must give, where 0 means that no code was found.
struct TranslateCase {
    const char* name;
    KeyRecord record;
    uint32_t code;
};
void PrintTo(const TranslateCase& c, std::ostream* os) { *os << c.name; }

class TranslateKey : public KeyboardTest, public testing::WithParamInterface<TranslateCase> {};

// Whether a key is extended picks between codes, as with Home: 0xFF95 plain, 0xFF50 extended. Some
// keys fall back to the other form, and others are found by scan code. Only the low 8 bits of the
// extended field count, so 0x100 is plain and control gives 0xFFE3, not 0xFFE4. Lock keys give a
// code on release, chosen by their state: caps gives 0x2FFE5 while on and 0x2FFE6 while off. That
// state is cut to 16 bits, so 0x10000 counts as off.
TEST_P(TranslateKey, FindsTheCode) { EXPECT_EQ(keyboard.translateKey(GetParam().record), GetParam().code); }

// Records: {virtualKey, scan code, extended, down, numLock, capsLock, scrollLock}.
INSTANTIATE_TEST_SUITE_P(
    Keyboard, TranslateKey,
    testing::Values(TranslateCase{"Letter", {0x41, 0x1E, 0, 1, 0, 0, 0}, 0x41},
                    TranslateCase{"ExtendedLetterFallsToUsageMap", {0x41, 0x1E, 1, 1, 0, 0, 0}, 0},
                    TranslateCase{"Punctuation", {0xDE, 0x28, 0, 1, 0, 0, 0}, 0x22},
                    TranslateCase{"ExtendedF5FallsBackToPlain", {0x74, 0x3F, 1, 1, 0, 0, 0}, 0xFFC2},
                    TranslateCase{"F24", {0x87, 0, 0, 1, 0, 0, 0}, 0xFFD5},
                    TranslateCase{"PlainHomeIsKeypad", {0x24, 0x47, 0, 1, 0, 0, 0}, 0xFF95},
                    TranslateCase{"ExtendedHome", {0x24, 0x47, 1, 1, 0, 0, 0}, 0xFF50},
                    TranslateCase{"PlainDivideFallsBackToExtended", {0x6F, 0x35, 0, 1, 0, 0, 0}, 0xFFAF},
                    TranslateCase{"ExtendedDelete", {0x2E, 0x53, 1, 1, 0, 0, 0}, 0xFFFF},
                    TranslateCase{"RightControl", {0x11, 0x1D, 1, 1, 0, 0, 0}, 0xFFE4},
                    TranslateCase{"OnlyLow8BitsOfExtendedCount", {0x11, 0x1D, 0x100, 1, 0, 0, 0}, 0xFFE3},
                    TranslateCase{"MediaKeyByScanCode", {0xAD, 0x20, 1, 1, 0, 0, 0}, 0x00E2},
                    TranslateCase{"InternationalKeyByScanCode", {0xC1, 0x73, 0, 1, 0, 0, 0}, 0x8787},
                    TranslateCase{"UnknownKey", {0xFF, 0x00, 0, 1, 0, 0, 0}, 0},
                    TranslateCase{"CapsReleaseWhileOff", {0x14, 0x3A, 0, 0, 0, 0, 0}, 0x2FFE6},
                    TranslateCase{"CapsReleaseWhileOn", {0x14, 0x3A, 0, 0, 0, 1, 0}, 0x2FFE5},
                    TranslateCase{"CapsStateUsesLow16Bits", {0x14, 0x3A, 0, 0, 0, 0x10000, 0}, 0x2FFE6},
                    TranslateCase{"NumReleaseWhileOn", {0x90, 0x45, 0, 0, 1, 0, 0}, 0x2FF7F},
                    TranslateCase{"NumReleaseWhileOff", {0x90, 0x45, 0, 0, 0, 0, 0}, 0x2FF80},
                    TranslateCase{"ScrollReleaseWhileOn", {0x91, 0x46, 0, 0, 0, 0, 1}, 0x2FF14},
                    TranslateCase{"ScrollReleaseWhileOff", {0x91, 0x46, 0, 0, 0, 0, 0}, 0x2FF15},
                    TranslateCase{"LockPressHasNoMapEntry", {0x14, 0x3A, 0, 1, 0, 1, 0}, 0}),
    [](const testing::TestParamInfo<TranslateCase>& i) { return std::string(i.param.name); });
