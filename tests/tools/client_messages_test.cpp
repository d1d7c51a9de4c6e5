/*
 * Checks the simulator's side of the wire against the library's own components. Keyboard, mouse
 * and privilege objects write real messages into an in-process link, and the simulator's reader
 * takes them from the other end and decodes them. The remaining tests compare the simulator's
 * replies byte for byte with their expected form, and try which encodings its server agrees to
 * start with.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "client_messages.h"
#include "controller_sim.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "session/privilege.h"
#include "video/encodings.h"
#include "wire.h"

using namespace remotevideo;
using testing_support::Wire;

namespace {

// All three components write to the one channel of the given Wire, so their messages arrive in the
// order of the calls. The Wire must be declared before this object, so that it outlives it.
struct Components {
    explicit Components(Wire& w) : keyboard(w.channel()), mouse(w.channel()), privilege(w.channel(), w.host, w.config) {}
    RFBKeyboard keyboard;
    RFBMouse mouse;
    RFBPrivilege privilege;
};

}  // namespace

// One message: send makes a component write it, check looks at the decoded fields, and size is its
// full length with the type byte, so a bare query counts 1.
struct ParseCase {
    const char* name;
    std::function<void(Components&)> send;
    std::function<void(const sim::ClientMessage&)> check;
    size_t size;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase; without it a failing case is printed as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ClientMessages : public testing::TestWithParam<ParseCase> {};

// A reader that takes too few or too many bytes fails twice: on the size, and because the second
// read no longer begins at the hot-plug request.
TEST_P(ClientMessages, AreReadWholeAndDecoded) {
    const ParseCase& c = GetParam();
    Wire wire;
    Components components(wire);
    c.send(components);
    components.mouse.sendHotPlug();  // the next message must start right after
    sim::ReadResult r = sim::readClientMessage(wire.peer);
    EXPECT_TRUE(r.understood);
    EXPECT_EQ(r.message.bytes.size(), c.size);
    c.check(r.message);
    EXPECT_EQ(sim::readClientMessage(wire.peer).message.type, sim::kHotPlugRequest);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, ClientMessages,
    testing::Values(ParseCase{"KeyEvent", [](Components& c) { c.keyboard.sendKeyEvent(0xFF39, 2); },
                              [](const sim::ClientMessage& m) {
                                  EXPECT_EQ(m.down, 2);
                                  EXPECT_EQ(m.key, 0xFF39u);
                              },
                              18},
                    ParseCase{"PointerEvent", [](Components& c) { c.mouse.sendPointerEvent(-1, 300, 9); },
                              [](const sim::ClientMessage& m) {
                                  EXPECT_FALSE(m.enciphered);
                                  EXPECT_EQ(m.buttons, 9);
                                  // Coordinates travel as 16 bits, so -1 wraps to 0xFFFF.
                                  EXPECT_EQ(m.x, 0xFFFF);
                                  EXPECT_EQ(m.y, 300);
                              },
                              18},
                    ParseCase{"MouseSync", [](Components& c) { c.mouse.syncPointer(); },
                              [](const sim::ClientMessage& m) { EXPECT_EQ(m.value, 0x0780); }, 3},
                    ParseCase{"MouseMode", [](Components& c) { c.mouse.sendMode(); },
                              [](const sim::ClientMessage& m) { EXPECT_EQ(m.mode, 1); }, 2},
                    ParseCase{"MouseStatusSet",
                              [](Components& c) {
                                  // Of these three values the message carries the last two: with
                                  // the type byte, mode 3 and encrypted 1 fill its 3 bytes.
                                  c.mouse.setStatus({false, 3, 1});
                              },
                              [](const sim::ClientMessage& m) {
                                  EXPECT_EQ(m.encrypted, 1);
                                  EXPECT_EQ(m.mode, 3);
                              },
                              3},
                    ParseCase{"MouseStatusQuery", [](Components& c) { c.mouse.queryStatus(); },
                              [](const sim::ClientMessage& m) { EXPECT_EQ(m.type, sim::kMouseStatusQuery); }, 1},
                    ParseCase{"KeyboardStatusQuery", [](Components& c) { c.keyboard.queryStatus(); },
                              [](const sim::ClientMessage& m) { EXPECT_EQ(m.type, sim::kKeyboardStatusQuery); }, 1},
                    ParseCase{"PrivilegeControl",
                              [](Components& c) {
                                  // The full message is 73 bytes: 1 for the type, 4 for the code,
                                  // 4 for the second value and these 64. Code 258 is 0x0102, two
                                  // different bytes, so a swapped byte order would show.
                                  std::array<uint8_t, 64> data;
                                  data.fill(0xC3);
                                  c.privilege.sendPrivilegeCtrl(258, data.data());
                              },
                              [](const sim::ClientMessage& m) {
                                  EXPECT_EQ(m.code, 258u);
                                  EXPECT_EQ(m.second, 0u);
                                  // The first and the last byte together show that the data was
                                  // read at the right offset and to its end.
                                  EXPECT_EQ(m.data[0], 0xC3);
                                  EXPECT_EQ(m.data[63], 0xC3);
                              },
                              73}),
    [](const testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

TEST(ClientMessagesOther, AnUnknownTypeConsumesOnlyItsByte) {
    Wire wire;
    {
        // The scope ends the Message before the reader starts; the flush comes after both bytes
        // are written.
        SocketChannel& c = wire.channel();
        SocketChannel::Message m(c);
        c.writeU8(3);  // a framebuffer update request: not an input message
        c.writeU8(sim::kHotPlugRequest);
        c.flush();
    }
    sim::ReadResult r = sim::readClientMessage(wire.peer);
    // An unknown type gives no length to skip by, so the reader reports the type and stops there.
    // The hot-plug byte behind it must still be unread.
    EXPECT_FALSE(r.understood);
    EXPECT_EQ(r.message.type, 3);
    EXPECT_EQ(sim::readClientMessage(wire.peer).message.type, sim::kHotPlugRequest);
}

TEST(ServerMessages, HaveTheirWireForm) {
    std::array<uint8_t, 256> data{};
    // Only the last byte differs from zero, so finding 7 at the back shows that the data was
    // copied whole.
    data[255] = 7;
    EXPECT_EQ(sim::keyboardStatusReply(1, 2, 3, 4), (std::vector<uint8_t>{53, 1, 2, 3, 4}));
    EXPECT_EQ(sim::mouseStatusReply(1, 2), (std::vector<uint8_t>{55, 1, 2}));
    EXPECT_EQ(sim::keepAliveRequest(7), (std::vector<uint8_t>{22, 7}));
    std::vector<uint8_t> p = sim::privilegeControl(2, 0x01020304, data);
    // 1 type byte, two 4-byte numbers and 256 data bytes make 265. The four different bytes of
    // 0x01020304 pin the order to high byte first.
    ASSERT_EQ(p.size(), 265u);
    EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 9), (std::vector<uint8_t>{57, 0, 0, 0, 2, 1, 2, 3, 4}));
    EXPECT_EQ(p.back(), 7);
}

// An encoding the simulator has no encoder for is refused before it listens, not served
// as another one.
TEST(ControllerSimEncodings, OnlyThoseItCanMake) {
    // 86 and 90 lie just outside the encodings 87 to 89 that the other tests decode; 0 and
    // 0xFFFFFFFF are the ends of the 32-bit range.
    for (const uint32_t encoding : {0u, 86u, 90u, 0xFFFFFFFFu}) {
        sim::SimOptions options;
        options.encoding = encoding;
        sim::ControllerSim server(options);
        EXPECT_EQ(server.start(), -1) << encoding;
    }
    for (const uint32_t encoding : remotevideo::encoding::kAll) {
        sim::SimOptions options;
        options.encoding = encoding;
        sim::ControllerSim server(options);
        // A positive result means that the server started, so unlike the refused ones above it is
        // stopped before the next encoding gets its own simulator.
        EXPECT_GT(server.start(), 0) << encoding;
        server.stop();
    }
}
