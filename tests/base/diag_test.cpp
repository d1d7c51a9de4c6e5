// The line an entry point prints for what it caught.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "base/diag.h"

using namespace remotevideo;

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
    testing::internal::CaptureStdout();
    try {
        c.raise();
    } catch (...) {
        // Only the name is passed, so the call must stay inside the handler, where the exception
        // is still current.
        diagCaught("keepActive");
    }
    // Had nothing been thrown, the captured text would be empty and match no case.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
}

// bad_array_new_length derives from bad_alloc, hence the same line; length_error does not, and the
// int has no what() at all.
INSTANTIATE_TEST_SUITE_P(
    Diag, Caught,
    testing::Values(
        CaughtCase{"BadAlloc", [] { throw std::bad_alloc(); }, "[keepActive] failed: out of memory\n"},
        CaughtCase{"BadArrayNewLength", [] { throw std::bad_array_new_length(); },
                   "[keepActive] failed: out of memory\n"},
        CaughtCase{"LengthError", [] { throw std::length_error("too long"); }, "[keepActive] failed\n"},
        CaughtCase{"RuntimeError", [] { throw std::runtime_error("mutex"); }, "[keepActive] failed\n"},
        CaughtCase{"NotAnException", [] { throw 7; }, "[keepActive] failed\n"}),
    [](const testing::TestParamInfo<CaughtCase>& p) { return std::string(p.param.name); });

}  // namespace
