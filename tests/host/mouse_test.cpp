#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/input_entry.h"
#include "host/session.h"
#include "input/mouse.h"
#include "wire.h"
#include "diag_capture.h"

using namespace remotevideo;
using testing_support::cat;
using testing_support::Wire;
using testing_support::zeros;

namespace {

std::vector<uint8_t> clearPointer(uint8_t buttons, uint16_t x, uint16_t y) {
    return cat({5, 0, buttons, uint8_t(x >> 8), uint8_t(x), uint8_t(y >> 8), uint8_t(y)}, zeros(11));
}

std::vector<uint8_t> repeat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out = cat(out, p);
    return out;
}

class MouseTest : public testing::Test {
protected:
    void SetUp() override { session().resetViewerState(); }
    // The controller asks for enciphered events from here on.
    void askForCipher(RFBMouse& m) {
        wire.serve({1, 2});  // MouseStatusReply 37 01 02 after its type byte
        m.readStatus();
    }
    Wire wire;
    RFBMouse mouse{wire.channel()};
};

}  // namespace

struct PointerCase {
    const char* name;
    int32_t x, y, buttons, wheel;  // as the host passes them
    std::vector<uint8_t> sent;
};
void PrintTo(const PointerCase& c, std::ostream* os) { *os << c.name; }

class MouseAction : public MouseTest, public testing::WithParamInterface<PointerCase> {};

TEST_P(MouseAction, SendsTheEventsInTheClear) {
    const PointerCase& c = GetParam();
    EXPECT_TRUE(entry::mouseAction(&mouse, c.x, c.y, c.buttons, c.wheel));
    EXPECT_EQ(wire.sent(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Mouse, MouseAction,
                         testing::Values(PointerCase{"Move", 300, 200, 1, 0, clearPointer(1, 300, 200)},
                                         PointerCase{"CoordinatesAreCutTo16Bits", 70000, -1, 0, 0,
                                                     clearPointer(0, 0x1170, 0xFFFF)},
                                         PointerCase{"ButtonsAreCutTo8Bits", 0, 0, 0x1FF, 0, clearPointer(0xFF, 0, 0)},
                                         PointerCase{"HostWheelUpIsButton4", 10, 20, 0, -2,
                                                     repeat({clearPointer(8, 10, 20), clearPointer(0, 10, 20),
                                                             clearPointer(8, 10, 20), clearPointer(0, 10, 20)})},
                                         PointerCase{"HostWheelDownIsButton5", 10, 20, 1, 1,
                                                     repeat({clearPointer(0x11, 10, 20), clearPointer(1, 10, 20)})},
                                         PointerCase{"WheelWithoutLow16BitsSendsNothing", 10, 20, 0, 65536, {}}),
                         [](const testing::TestParamInfo<PointerCase>& i) { return std::string(i.param.name); });

TEST_F(MouseTest, ModeStatusAndRequestMessages) {
    EXPECT_EQ(entry::getMouseMode(&mouse), 1);
    EXPECT_TRUE(entry::setMouseMode(&mouse, 2));
    EXPECT_EQ(entry::getMouseMode(&mouse), 2);
    EXPECT_TRUE(entry::setMouseMode(&mouse, 2));  // unchanged: nothing sent
    EXPECT_TRUE(mouse.sendMode());
    EXPECT_TRUE(mouse.syncPointer());
    EXPECT_TRUE(entry::hotPlug(&mouse));
    EXPECT_TRUE(entry::updateInfo(&mouse));
    EXPECT_EQ(wire.sent(), (std::vector<uint8_t>{0x36, 0x00, 0x02, 0x08, 0x02, 0x07, 0x07, 0x80, 0x3A, 0x37}));

    InputStatus s;
    EXPECT_FALSE(mouse.getStatus(s).known);
    wire.serve({0, 3});
    mouse.readStatus();
    EXPECT_TRUE(mouse.getStatus(s).known);
    EXPECT_EQ(entry::getMouseMode(&mouse), 3);
}

TEST_F(MouseTest, SetStatusSendsTheNewEncryptionByteToo) {
    EXPECT_TRUE(mouse.setStatus({false, 1, 1}));
    EXPECT_EQ(wire.sent(), (std::vector<uint8_t>{0x36, 0x01, 0x01}));
}

TEST_F(MouseTest, SyncMouseOnlyRaisesTheFlag) {
    for (int i = 0; i < 3; ++i) entry::syncMouse();
    EXPECT_EQ(session().mouseSyncPending.load(), 1);
    EXPECT_TRUE(wire.sent().empty());
}

TEST_F(MouseTest, EncipheredEventsOpenWithTheSharedKey) {
    auto key = sim::eventCipherKeyFromEnvironment();
    ASSERT_TRUE(key.has_value()) << "the tests run with an event key in the environment";
    askForCipher(mouse);
    EXPECT_TRUE(entry::mouseAction(&mouse, 0x1234, 0xABCD, 3, 0));
    EXPECT_TRUE(entry::mouseAction(&mouse, 0x1234, 0xABCD, 3, 0));
    std::vector<std::vector<uint8_t>> blocks;
    for (int i = 0; i < 2; ++i) {
        sim::ClientMessage m = wire.next(&*key);
        ASSERT_EQ(m.bytes.size(), 18u);
        EXPECT_EQ(m.bytes[0], 5);
        EXPECT_EQ(m.bytes[1], 1);
        ASSERT_TRUE(m.deciphered);
        EXPECT_EQ(m.buttons, 3);
        EXPECT_EQ(m.x, 0x1234);
        EXPECT_EQ(m.y, 0xABCD);
        // Filler: four words of 0..32767, least significant byte first.
        const auto& p = m.plainBlock;
        for (int word = 1; word < 4; ++word) {
            EXPECT_LE(p[4 * word + 1], 0x7F);
            EXPECT_EQ(p[4 * word + 2], 0);
            EXPECT_EQ(p[4 * word + 3], 0);
        }
        blocks.emplace_back(m.bytes.begin() + 2, m.bytes.end());
    }
    EXPECT_NE(blocks[0], blocks[1]) << "the filler should differ between events";
}

TEST_F(MouseTest, WithoutAKeyEncipheredEventsAreDroppedWithOneLine) {
    const EventKeySettings none;
    RFBMouse unkeyed(wire.channel(), &none);
    askForCipher(unkeyed);
    testing_support::DiagCapture diagnostics;
    EXPECT_FALSE(entry::mouseAction(&unkeyed, 1, 2, 0, 0));
    EXPECT_FALSE(entry::mouseAction(&unkeyed, 1, 2, 0, -3));
    std::string out = diagnostics.out();
    EXPECT_EQ(out.find("[MouseAction] the controller asks for enciphered pointer events"), 0u) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line, once";
    EXPECT_EQ(out.find("000102"), std::string::npos);
    // Nothing reached the wire, and the stream is in step for what follows.
    EXPECT_TRUE(unkeyed.sendHotPlug());
    EXPECT_EQ(wire.sent(), std::vector<uint8_t>{0x3A});
}

TEST_F(MouseTest, EntryPointsWithoutAMouse) {
    testing_support::DiagCapture diagnostics;
    EXPECT_FALSE(entry::mouseAction(nullptr, 1, 2, 0, 0));
    EXPECT_EQ(entry::getMouseMode(nullptr), 0);
    EXPECT_FALSE(entry::setMouseMode(nullptr, 2));
    EXPECT_FALSE(entry::updateInfo(nullptr));
    EXPECT_FALSE(entry::hotPlug(nullptr));
    std::string out = diagnostics.out();
    EXPECT_EQ(out.rfind("desktop is null\n", 0), 0u) << out;
    for (const char* name : {"[getMouseMode]", "[setMouseMode]", "[updateInfo]", "[hotPlug]"})
        EXPECT_NE(out.find(name), std::string::npos) << name;
}

TEST_F(MouseTest, WriteFailuresAreCaughtAndPrinted) {
    wire.link.closeController();
    testing_support::DiagCapture diagnostics;
    EXPECT_FALSE(entry::mouseAction(&mouse, 1, 2, 0, 5));  // the burst stops at the first failure
    EXPECT_FALSE(entry::setMouseMode(&mouse, 4));
    EXPECT_FALSE(entry::updateInfo(&mouse));
    EXPECT_FALSE(entry::hotPlug(&mouse));
    std::string out = diagnostics.out();
    for (const char* line : {"[MouseAction] Error Code: -1\tReason: ", "[setMouseMode] Error Code: -1\tReason: ",
                             "[updateInfo] Error Code: -1\tReason: ", "[hotPlug] Error Code: -1\tReason: "})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
    EXPECT_EQ(out.find("[MouseAction] Error"), out.rfind("[MouseAction] Error"));
}
