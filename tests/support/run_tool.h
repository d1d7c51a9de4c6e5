// Runs a program of the build as its users do, through the shell, and keeps what it wrote
// on standard output and on standard error apart.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace testing_support {

struct ToolRun {
    int status = -1;  // the exit status; -1 when the program did not exit by itself
    std::string out;
    std::string err;
};

inline std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `command` is a shell command line: the program's path and its arguments.
inline ToolRun runTool(const std::string& command) {
    static int runs = 0;
    const std::string base = ::testing::TempDir() + "tool_run_" + std::to_string(::getpid()) + "_" + std::to_string(++runs);
    const int status = std::system((command + " >" + base + ".out 2>" + base + ".err").c_str());
    ToolRun r;
    r.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = fileText(base + ".out");
    r.err = fileText(base + ".err");
    std::remove((base + ".out").c_str());
    std::remove((base + ".err").c_str());
    return r;
}

// A mistake told as its users should see it: the exit status, nothing on standard output,
// and on standard error the line "PROGRAM: MESSAGE"; after it, for a mistake in the
// arguments (status 2), one usage line with a hint at --help, else nothing.
inline void expectMistake(const ToolRun& r, const std::string& program, int status, const std::string& message) {
    EXPECT_EQ(r.status, status) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string line = program + ": " + message + "\n";
    ASSERT_EQ(r.err.substr(0, line.size()), line) << r.err;
    const std::string rest = r.err.substr(line.size());
    if (status == 2) {
        EXPECT_EQ(rest.rfind("usage: " + program + " ", 0), 0u) << rest;
        EXPECT_NE(rest.find("--help"), std::string::npos) << rest;
        EXPECT_EQ(rest.find('\n'), rest.size() - 1) << rest;
    } else {
        EXPECT_EQ(rest, "");
    }
}

}  // namespace testing_support
