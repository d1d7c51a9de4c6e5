/*
 * Plays a controller's bytes at an RFBProtocol and checks what the viewer writes back, what
 * connect and login report, and where reading stops. The Connect and Login cases go through run,
 * which puts a marker byte after the script: if it is the next byte read, the viewer took neither
 * too much nor too little. connect must succeed first, as it leaves the stream at the preamble
 * where login goes on. Other tests search the channel for a left-over password, hang up midway, or
 * log in to a simulated controller.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "controller_sim.h"
#include "base/errmsg.h"
#include "peer_stream.h"
#include "protocol/connection.h"
#include "protocol/protocol.h"
#include "scripted_peer.h"

using namespace remotevideo;
using sim::Bytes;
using testing_support::Link;

namespace {

constexpr uint8_t kMarker = 0x5A;  // sent after a script: the stream is in step if it is read next

// What follows an accepted login: screen size, 16 bytes of pixel format, a length-prefixed name,
// one more 32-bit word, then the configuration's type and bytes. A negative type goes out in two's
// complement, -5 as 0xFFFFFFFB.
Bytes serverInit(uint32_t nameLength, int32_t configType, std::vector<uint8_t> config) {
    Bytes b;
    b.u16(800).u16(600);
    b.u8(32).u8(24).u8(0).u8(1).u16(255).u16(255).u16(255).u8(16).u8(8).u8(0).u8(0).u8(0).u8(0);
    b.u32(nameLength).text(std::string(nameLength, 'n'));
    b.u32(0xDEADBEEF);
    b.u32(static_cast<uint32_t>(configType)).raw(config);
    return b;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

// Checks no length and copies no terminator: callers must keep each text within its field. The
// longest used here is 23 bytes, for a 24-byte field on the wire.
LoginRecord loginFor(const std::string& user, const std::string& password) {
    LoginRecord r;
    std::memcpy(r.userName, user.data(), user.size());
    std::memcpy(r.password, password.data(), password.size());
    return r;
}

// reason and config keep their defaults unless connect succeeded and a login was asked for.
struct Outcome {
    bool connected = false;
    bool loggedIn = false;
    std::vector<uint8_t> sent;  // everything the viewer wrote
    bool inStep = false;        // the marker after the script was the next byte
    std::string reason;
    ViewerConfig config;  // as the login stored it
};

// Plays `script` from the controller's side, runs connect (and login when asked) on a
// protocol bound to the viewer end, then checks that the marker byte is next.
Outcome run(const std::vector<uint8_t>& script, bool doLogin, const LoginRecord& record = loginFor("admin", "pw"),
            bool byByte = false) {
    Outcome o;
    Link link;
    std::vector<uint8_t> withMarker = script;
    withMarker.push_back(kMarker);
    // Sent from a second thread while the viewer reads on this one; with byByte a message can
    // arrive split at every byte.
    testing_support::Background peer([&] { testing_support::send(link.controller, withMarker, byByte); });
    // Taken before release hands the channel to the protocol; it is used below while the protocol
    // is still alive.
    SocketChannel* channel = link.channel.get();
    RFBProtocol protocol(link.release());
    ConnectParams params;
    o.connected = protocol.connect(&params);
    if (o.connected && doLogin) {
        LoginRecord r = record;
        o.loggedIn = protocol.login(&r);
        o.reason = r.reason;
        o.config = protocol.viewerConfig();
    }
    // Joined first, so that the marker has been sent and no other thread uses the controller's end
    // while it is drained.
    peer.join();
    o.inStep = channel->readU8() == kMarker;
    o.sent = testing_support::drain(link.controller, 50);
    return o;
}

const std::vector<uint8_t> kVersion38 = text("RFB 003.008\n");
// The 24 bytes between the choice of type and the login. connect returns before reading them, so
// scripts that only connect leave them out.
const std::vector<uint8_t> kPreamble(24, 0);

}  // namespace

struct ConnectCase {
    const char* name;
    std::vector<uint8_t> script;
    bool connected;
    std::vector<uint8_t> sent;
};
// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class Connect : public testing::TestWithParam<ConnectCase> {};

TEST_P(Connect, AnswersExactly) {
    const ConnectCase& c = GetParam();
    Outcome o = run(c.script, false);
    EXPECT_EQ(o.connected, c.connected);
    EXPECT_EQ(o.sent, c.sent);
    EXPECT_TRUE(o.inStep);
}

// {3, 1, 2, 16} offers three types and the last, 16, is the answer. A count of zero is followed by
// a 32-bit length and a reason, here 4 and "nope", which must be consumed although connect fails.
// The refused version texts are twelve bytes as well, so the marker comes right after them.
INSTANTIATE_TEST_SUITE_P(
    Handshake, Connect,
    testing::Values(
        ConnectCase{"Version38EchoedLastTypeChosen", concat({kVersion38, {3, 1, 2, 16}}), true, concat({kVersion38, {16}})},
        ConnectCase{"OneType", concat({kVersion38, {1, 2}}), true, concat({kVersion38, {2}})},
        ConnectCase{"Version37GetsNothingBack", text("RFB 003.007\n"), false, {}},
        ConnectCase{"OtherMajorGetsNothingBack", text("RFB 004.008\n"), false, {}},
        ConnectCase{"NotAVersionText", text("HTTP/1.1 200"), false, {}},
        ConnectCase{"NoSecurityTypeReadsTheReason", concat({kVersion38, {0, 0, 0, 0, 4}, text("nope")}), false, kVersion38}),
    [](const testing::TestParamInfo<ConnectCase>& i) { return std::string(i.param.name); });

struct LoginCase {
    const char* name;
    std::vector<uint8_t> afterPreamble;  // what the controller sends after the 24-byte preamble
    bool loggedIn;
    std::string reason;
    int32_t configType;
    std::vector<uint8_t> configData;
};
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

class Login : public testing::TestWithParam<LoginCase> {};

TEST_P(Login, ReadsExactlyWhatTheControllerSent) {
    const LoginCase& c = GetParam();
    for (bool byByte : {false, true}) {
        SCOPED_TRACE(byByte ? "byte by byte" : "in one piece");
        Outcome o = run(concat({kVersion38, {1, 16}, kPreamble, c.afterPreamble}), true, loginFor("admin", "pw"), byByte);
        ASSERT_TRUE(o.connected);
        EXPECT_EQ(o.loggedIn, c.loggedIn);
        EXPECT_TRUE(o.inStep);
        // 61 bytes in all: 12 of version, the type, and two fields padded to 24.
        std::vector<uint8_t> login = concat({kVersion38, {16}, Bytes().field("admin", 24).field("pw", 24).bytes()});
        if (c.loggedIn) login.push_back(0);  // client initialisation
        EXPECT_EQ(o.sent, login);
        if (!c.loggedIn) {
            EXPECT_EQ(o.reason, c.reason);
        } else {
            EXPECT_EQ(o.config.type, c.configType);
            EXPECT_EQ(std::vector<uint8_t>(o.config.data, o.config.data + 4), c.configData);
        }
    }
}

// The first four bytes are the result: zero accepts and serverInit follows, 1 or 3 refuses and a
// length-prefixed reason follows. Configuration bytes count up to the first zero, so {1, 0, 5, 6}
// is stored as {1, 0, 0, 0}. Of a 200-byte reason 63 characters are kept, yet all 200 bytes leave
// the stream.
INSTANTIATE_TEST_SUITE_P(
    Handshake, Login,
    testing::Values(
        LoginCase{"Accepted", concat({{0, 0, 0, 0}, serverInit(14, 2, {1, 0, 0, 0}).bytes()}), true, "", 2, {1, 0, 0, 0}},
        LoginCase{"EmptyNameAndConfigCutAtFirstZero",
                  concat({{0, 0, 0, 0}, serverInit(0, 7, {1, 0, 5, 6}).bytes()}),
                  true,
                  "",
                  7,
                  {1, 0, 0, 0}},
        LoginCase{"NegativeConfigType",
                  concat({{0, 0, 0, 0}, serverInit(3, -5, {9, 8, 7, 6}).bytes()}),
                  true,
                  "",
                  -5,
                  {9, 8, 7, 6}},
        LoginCase{"RefusedWithoutReason", {0, 0, 0, 1, 0, 0, 0, 0}, false, "", 0, {}},
        LoginCase{
            "RefusedWithReason", concat({Bytes().u32(1).u32(9).bytes(), text("bad login")}), false, "bad login", 0, {}},
        LoginCase{"RefusedWithOverlongReasonStaysInStep",
                  concat({Bytes().u32(3).u32(200).bytes(), std::vector<uint8_t>(200, 'r')}),
                  false,
                  std::string(63, 'r'),
                  0,
                  {}}),
    [](const testing::TestParamInfo<LoginCase>& i) { return std::string(i.param.name); });

TEST(Handshake, LongestCredentialsFillTheirFields) {
    const std::string user(23, 'u'), password(23, 'p');
    Outcome o = run(concat({kVersion38, {1, 16}, kPreamble, {0, 0, 0, 0}, serverInit(0, 0, {0, 0, 0, 0}).bytes()}), true,
                    loginFor(user, password));
    ASSERT_TRUE(o.loggedIn);
    // The fields start after 12 version bytes and the type byte, at offset 13.
    std::vector<uint8_t> fields(o.sent.begin() + 13, o.sent.begin() + 13 + 48);
    EXPECT_EQ(fields, Bytes().field(user, 24).field(password, 24).bytes());
    // 23 characters leave one byte of each field, which must stay zero to end the text.
    EXPECT_EQ(fields[23], 0);
    EXPECT_EQ(fields[47], 0);
}

// True when the bytes of `secret` lie anywhere in the object's memory.
bool holds(const void* object, size_t size, const std::string& secret) {
    // A search over raw bytes does not stop at zeros. It covers the object itself, not memory it
    // points to.
    const auto* p = static_cast<const char*>(object);
    return std::search(p, p + size, secret.begin(), secret.end()) != p + size;
}

struct StagingCase {
    const char* name;
    std::vector<uint8_t> afterPreamble;  // what the controller answers the login with
    bool controllerHangsUp;              // before the login is sent, so that the send fails
};
void PrintTo(const StagingCase& c, std::ostream* os) { *os << c.name; }

class LoginStaging : public testing::TestWithParam<StagingCase> {};

TEST_P(LoginStaging, LeavesNoPasswordInTheOutputBuffer) {
    const StagingCase& c = GetParam();
    const std::string password = "sesame-0123456789abcdef";  // 23 bytes, the longest
    Link link;
    testing_support::send(link.controller, concat({kVersion38, {1, 16}, kPreamble, c.afterPreamble}));
    RFBProtocol protocol(link.release());
    ConnectParams params;
    ASSERT_TRUE(protocol.connect(&params));
    // Closed only after connect, so that the failure falls within login.
    if (c.controllerHangsUp) link.closeController();
    LoginRecord r = loginFor("admin", password);
    try {
        // The result is ignored: the password must be gone whether login accepts, is refused or
        // throws.
        protocol.login(&r);
    } catch (const ErrMsg&) {
        // The send or a read failed: the connection's own report.
    }
    // The messages after the login are short and would leave it there for the session.
    EXPECT_FALSE(holds(protocol.channel(), sizeof(SocketChannel), password));
}

INSTANTIATE_TEST_SUITE_P(
    Handshake, LoginStaging,
    testing::Values(StagingCase{"Accepted", concat({{0, 0, 0, 0}, serverInit(0, 0, {0, 0, 0, 0}).bytes()}), false},
                    StagingCase{"Refused", {0, 0, 0, 1, 0, 0, 0, 0}, false}, StagingCase{"SendFailed", {}, true}),
    [](const testing::TestParamInfo<StagingCase>& i) { return std::string(i.param.name); });

TEST(Handshake, ControllerHangingUpMidLoginIsFalse) {
    Link link;
    // The last two bytes are half of the four-byte result. RMConnection has to turn the broken
    // login into false, where the bare protocol may throw ErrMsg.
    testing_support::send(link.controller, concat({kVersion38, {1, 16}, kPreamble, {0, 0}}));
    RMConnection connection(std::make_unique<RFBProtocol>(link.release()));
    EXPECT_TRUE(connection.connect(ConnectParams{}));
    link.closeController();
    EXPECT_FALSE(connection.login(loginFor("admin", "pw")));
}

TEST(Handshake, AgainstTheSimulator) {
    sim::SimOptions options;
    options.user = "admin";
    options.password = "sim-secret";
    options.securityTypes = {1, 2, 16};
    options.viewerConfigType = 3;
    options.viewerConfigBytes = {4, 5, 0, 6};
    sim::ControllerSim controller(options);
    int port = controller.start();
    ASSERT_GT(port, 0);
    ConnectParams params;
    std::strcpy(params.host, "127.0.0.1");
    params.port = port;

    RMConnection good(std::make_unique<RFBProtocol>());
    ASSERT_TRUE(good.connect(params));
    ASSERT_TRUE(good.login(loginFor("admin", "sim-secret")));
    // The simulator's {4, 5, 0, 6} is cut at its zero, as in the scripted cases.
    const ViewerConfig& config = good.getProtocol()->viewerConfig();
    EXPECT_EQ(config.type, 3);
    EXPECT_EQ(std::vector<uint8_t>(config.data, config.data + 4), (std::vector<uint8_t>{4, 5, 0, 0}));

    RMConnection bad(std::make_unique<RFBProtocol>());
    ASSERT_TRUE(bad.connect(params));
    EXPECT_FALSE(bad.login(loginFor("admin", "wrong")));

    controller.stop();
    // The controller's own counts show that the second login was refused there and did not fail on
    // the way.
    EXPECT_EQ(controller.stats().loginsAccepted, 1);
    EXPECT_EQ(controller.stats().loginsRefused, 1);
}
