// The line an entry point prints for what it caught, and the lines a host takes instead.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/diag.h"
#include "base/errmsg.h"
#include "base/guard.h"
#include "base/utf16.h"
#include "diag_capture.h"

using namespace remotevideo;
using testing_support::DiagCapture;

namespace {

struct CaughtCase {
    const char* name;
    // Throws when called, so each case can raise its own type, even one outside std::exception.
    std::function<void()> raise;
    // The whole expected output, newline included, since it is compared for equality.
    const char* line;
};
// GoogleTest finds this by argument-dependent lookup and shows the case's name in place of raw
// bytes.
void PrintTo(const CaughtCase& c, std::ostream* os) { *os << c.name; }

class Caught : public testing::TestWithParam<CaughtCase> {};

TEST_P(Caught, IsOutOfMemoryOnlyWhenItIsABadAlloc) {
    const CaughtCase& c = GetParam();
    testing_support::DiagCapture diagnostics;
    try {
        c.raise();
    } catch (...) {
        diagCaught("keepActive");
    }
    EXPECT_EQ(diagnostics.out(), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Diag, Caught,
    testing::Values(CaughtCase{"BadAlloc", [] { throw std::bad_alloc(); }, "[keepActive] failed: out of memory\n"},
                    CaughtCase{"BadArrayNewLength", [] { throw std::bad_array_new_length(); },
                               "[keepActive] failed: out of memory\n"},
                    CaughtCase{"LengthError", [] { throw std::length_error("too long"); }, "[keepActive] failed\n"},
                    CaughtCase{"RuntimeError", [] { throw std::runtime_error("mutex"); }, "[keepActive] failed\n"},
                    CaughtCase{"NotAnException", [] { throw 7; }, "[keepActive] failed\n"}),
    [](const testing::TestParamInfo<CaughtCase>& p) { return std::string(p.param.name); });

}  // namespace

// The guard's hook hears of an ErrMsg after its line, and of nothing else; what the hook
// throws is caught too. The fallback comes back each time.
TEST(Guard, TheErrorHookGetsTheErrMsgAfterItsLine) {
    struct HookCase {
        std::function<int()> body;
        bool hookThrows;
        const char* out;
        std::vector<int32_t> heard;
    };
    const HookCase cases[] = {
        {[]() -> int { throw ErrMsg(ErrMsg::kSocketFailure, "Read: Socket closed"); },
         false,
         "[runImage()] Error Code: -1\tReason: Read: Socket closed\n",
         {-1}},
        {[]() -> int { throw ErrMsg(ErrMsg::kSocketTimeout, "Socket Read Timeout"); },
         true,
         "[runImage()] Error Code: -2\tReason: Socket Read Timeout\n[runImage()] failed\n",
         {-2}},
        {[]() -> int { throw std::runtime_error("no"); }, false, "[runImage()] failed\n", {}},
        {[] { return 7; }, false, "", {}},
    };
    for (const HookCase& c : cases) {
        std::vector<int32_t> heard;
        DiagCapture diagnostics;
        const int r = guarded("runImage()", c.body, -9, [&](const ErrMsg& e) {
            heard.push_back(e.code);
            if (c.hookThrows) throw std::logic_error("hook");
        });
        EXPECT_EQ(diagnostics.out(), c.out);
        EXPECT_EQ(r, c.out[0] == '\0' ? 7 : -9);
        EXPECT_EQ(heard, c.heard);
    }
}

// A host that takes the lines gets them in order, without their line breaks, and a count
// of those the full queue could not hold; nothing is printed meanwhile.
TEST(Diag, CapturedLinesWaitForTheHostInABoundedQueue) {
    DiagCapture diagnostics;
    diag::captureLines(true);
    for (size_t i = 0; i < diag::kQueueLines + 5; ++i) diagOut("[entry] line %zu\n\n", i);
    diag::captureLines(false);
    diagOut("printed again\n");
    EXPECT_EQ(diagnostics.out(), "printed again\n");
    std::string line;
    for (size_t i = 0; i < diag::kQueueLines; ++i) {
        ASSERT_TRUE(diag::takeLine(line, 0));
        ASSERT_EQ(line, "[entry] line " + std::to_string(i));
    }
    ASSERT_TRUE(diag::takeLine(line, 0));
    EXPECT_EQ(line, "[diagnostics] 5 lines were dropped: the queue was full");
    EXPECT_FALSE(diag::takeLine(line, 10));
}

// A test's sink takes each line by its stream while it is installed, the one before it gets
// them again after, and the host's queue, while on, stands in front of both.
TEST(Diag, ASinkTakesTheLinesByStreamUntilTheOneBeforeIsBack) {
    DiagCapture outer;
    {
        DiagCapture inner;
        diagOut("[entry] out\n");
        diagErr("[entry] err\n");
        diag::captureLines(true);
        diagOut("[entry] queued\n");
        diag::captureLines(false);
        EXPECT_EQ(inner.out(), "[entry] out\n");
        EXPECT_EQ(inner.err(), "[entry] err\n");
    }
    diagOut("[entry] after\n");
    EXPECT_EQ(outer.out(), "[entry] after\n");
    EXPECT_EQ(outer.err(), "");
    std::string line;
    ASSERT_TRUE(diag::takeLine(line, 0));
    EXPECT_EQ(line, "[entry] queued");
}

TEST(Diag, LinesBecomeJavaTextWhateverTheirBytes) {
    struct Case {
        std::string utf8;
        std::vector<uint16_t> utf16;
    };
    const Case cases[] = {
        {"plain", {'p', 'l', 'a', 'i', 'n'}},
        {"\xC3\xA9\xE2\x82\xAC", {0xE9, 0x20AC}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        // A stray continuation byte, a sequence cut short, an overlong form, a surrogate.
        {"a\x80"
         "b",
         {'a', 0xFFFD, 'b'}},
        {"\xE2\x82", {0xFFFD, 0xFFFD}},
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
}
