// The simulator's command line: every mistake is one line that names the option, a usage
// line and a non-zero exit; never a silent default.
#include <gtest/gtest.h>

#include <string>

#include "run_tool.h"

using testing_support::expectMistake;
using testing_support::runTool;

namespace {

// A simulator that takes its options starts listening and runs until stopped: the time-out
// ends it where a mistake goes unseen.
testing_support::ToolRun sim(const std::string& arguments) {
    return runTool("timeout 20 " + std::string(RV_SIM_TOOL) + " " + arguments);
}

}  // namespace

TEST(SimCommandLine, MistakesAreOneLineAndAnExitStatus) {
    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"--port abc", "--port: not a number: abc"},
        {"--port 70000", "--port: out of range (0 to 65535): 70000"},
        {"--port -1", "--port: out of range (0 to 65535): -1"},
        {"--port ' 80'", "--port: not a number:  80"},
        {"--port", "--port needs a value"},
        {"--scene-rate 5x", "--scene-rate: not a number: 5x"},
        {"--stall-after ''", "--stall-after: a number is missing"},
        {"--resize-every 99999999999", "--resize-every: out of range (0 to 2147483647): 99999999999"},
        {"--cursor-mode one", "--cursor-mode: not a number: one"},
        {"--config-type 0x1g", "--config-type: not a number: 0x1g"},
        {"--security 16,x", "--security: not a number: x"},
        {"--security 16,256", "--security: out of range (0 to 255): 256"},
        {"--security 16,", "--security: a number is missing"},
        {"--config-bytes 1,2,3", "--config-bytes needs four values: 1,2,3"},
        {"--size 12x34junk", "--size needs WxH values from 1x1 to 4096x4096: 12x34junk"},
        {"--size 640x480,", "--size needs WxH values from 1x1 to 4096x4096: 640x480,"},
        {"--encoding 90", "--encoding: out of range (87 to 89): 90"},
        {"--depth 12", "--depth is 8 or 16: 12"},
        {"--quality 4,12", "--quality: out of range (0 to 11): 12"},
        {"--quality 4", "--quality needs two selectors from 0 to 11: 4"},
        {"--subsampling 422", "--subsampling is 444 or 420: 422"},
        {"--background no-such-picture.png", "--background: cannot read the PNG picture no-such-picture.png"},
        {"--console-busy", "--console-busy needs --encoding 89"},
        {"--colour", "unknown option --colour"},
        // The protocol version's text, under its new name and its old one, is taken as the
        // option's value: what follows it is read as the next option.
        {"--protocol-version 'RFB 003.007\\n' --colour", "unknown option --colour"},
        {"--version 'RFB 003.007\\n' --colour", "unknown option --colour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        expectMistake(sim(c.arguments), "controller-sim", 2, c.message);
    }
}

TEST(SimCommandLine, HelpAndVersionOnStandardOutput) {
    const testing_support::ToolRun help = sim("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: controller-sim [options]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("  --protocol-version TEXT"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    // Alone or before another option, --version is the program's.
    for (const char* arguments : {"--version", "--version --port 5900", "--encoding 88 --version"}) {
        SCOPED_TRACE(arguments);
        const testing_support::ToolRun version = sim(arguments);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string("controller-sim ") + RV_VERSION + "\n");
        EXPECT_EQ(version.err, "");
    }
}
