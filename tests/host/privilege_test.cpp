#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "host_events_stub.h"
#include "base/host_events.h"
#include "host/input_entry.h"
#include "host/session.h"
#include "session/privilege.h"
#include "wire.h"
#include "diag_capture.h"

using namespace remotevideo;
using testing_support::cat;
using testing_support::Wire;

namespace {

struct Call {
    int32_t first, second;
    std::vector<uint8_t> data;
};

class Recorder : public testing_support::HostEventsStub {
public:
    void privilegeCtrl(int32_t first, int32_t second, const uint8_t* data) override {
        calls.push_back({first, second, std::vector<uint8_t>(data, data + 256)});
    }
    std::vector<Call> calls;
};

std::vector<uint8_t> counting(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i);
    return v;
}

class PrivilegeTest : public testing::Test {
protected:
    void TearDown() override { wire.host = nullptr; }
    Wire wire;
    RFBPrivilege privilege{wire.channel(), wire.host, wire.config};
};

}  // namespace

TEST_F(PrivilegeTest, AServerMessageReachesTheHostWhole) {
    Recorder host;
    wire.host = &host;
    std::array<uint8_t, 256> data;
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> message = sim::privilegeControl(2, 7, data);
    ASSERT_EQ(message.size(), 265u);
    wire.serve(cat(std::vector<uint8_t>(message.begin() + 1, message.end()), {0x5A}));
    EXPECT_TRUE(privilege.readPrivilegeCtrl());
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].first, 2);
    EXPECT_EQ(host.calls[0].second, 7);
    EXPECT_EQ(host.calls[0].data, counting(256));
    EXPECT_EQ(wire.channel().readU8(), 0x5A) << "exactly the body was read";

    // Values with the top bit set arrive as the same 32 bits.
    wire.serve(sim::privilegeControl(0xFFFFFFFE, 0x80000000, data));
    wire.channel().readU8();
    privilege.readPrivilegeCtrl();
    EXPECT_EQ(host.calls[1].first, -2);
    EXPECT_EQ(host.calls[1].second, INT32_MIN);
}

TEST_F(PrivilegeTest, WithoutAHostTheMessageIsStillRead) {
    wire.serve(cat(std::vector<uint8_t>(264, 1), {0x5A}));
    EXPECT_TRUE(privilege.readPrivilegeCtrl());
    EXPECT_EQ(wire.channel().readU8(), 0x5A);
}

struct SendCase {
    const char* name;
    int32_t code;
    size_t arrayLength;
    bool sent;
    std::vector<uint8_t> head;  // type, code, zero field
};
void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class SendPrivilege : public PrivilegeTest, public testing::WithParamInterface<SendCase> {};

TEST_P(SendPrivilege, SendsTheFirst64BytesOfALongEnoughArray) {
    const SendCase& c = GetParam();
    std::vector<uint8_t> array = counting(c.arrayLength);
    testing_support::DiagCapture diagnostics;
    bool ok = entry::sendPrivilegeCtrl(&privilege, c.code, array);
    std::string out = diagnostics.out();
    EXPECT_EQ(ok, c.sent);
    EXPECT_EQ(out.rfind("In JNI function: sendPrivilegeCtrl\n", 0), 0u);
    if (c.sent) {
        EXPECT_EQ(wire.sent(), cat(c.head, counting(64)));
    } else {
        EXPECT_NE(out.find("[sendPrivilegeCtrl] the data array holds"), std::string::npos) << out;
        EXPECT_TRUE(wire.sent().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Privilege, SendPrivilege,
                         testing::Values(SendCase{"Exactly64", 258, 64, true, {56, 0, 0, 1, 2, 0, 0, 0, 0}},
                                         SendCase{"LongerArrayIsCut", 258, 100, true, {56, 0, 0, 1, 2, 0, 0, 0, 0}},
                                         SendCase{"NegativeCode", -1, 64, true, {56, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
                                         SendCase{"ShortArrayIsRefused", 258, 63, false, {}},
                                         SendCase{"EmptyArrayIsRefused", 258, 0, false, {}}),
                         [](const testing::TestParamInfo<SendCase>& i) { return std::string(i.param.name); });

TEST_F(PrivilegeTest, EntryWithoutDesktopOrArrayAndAfterAWriteFailure) {
    std::vector<uint8_t> array(64, 9);
    testing_support::DiagCapture diagnostics;
    EXPECT_FALSE(entry::sendPrivilegeCtrl(nullptr, 1, array));
    EXPECT_FALSE(entry::sendPrivilegeCtrl(&privilege, 1, {}));
    wire.link.closeController();
    EXPECT_FALSE(entry::sendPrivilegeCtrl(&privilege, 1, array));
    std::string out = diagnostics.out();
    EXPECT_NE(out.find("[sendPrivilegeCtrl] no viewer"), std::string::npos) << out;
    EXPECT_NE(out.find("[sendPrivilegeCtrl] the data array holds 0 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("[sendPrivilegeCtrl] Error Code: -1\tReason: "), std::string::npos) << out;
}

TEST(ViewerConfig, IsStoredAsABoundedTextCopy) {
    testing_support::Wire wire;
    RFBPrivilege store(wire.channel(), wire.host, wire.config);
    const struct {
        std::array<uint8_t, 4> in, stored;
    } cases[] = {{{5, 0, 7, 9}, {5, 0, 0, 0}}, {{1, 2, 3, 4}, {1, 2, 3, 4}}, {{0, 1, 1, 1}, {0, 0, 0, 0}}};
    for (const auto& c : cases) {
        EXPECT_TRUE(store.storeViewerConfig(3, c.in.data()));
        EXPECT_EQ(wire.config.type, 3);
        EXPECT_TRUE(std::equal(c.stored.begin(), c.stored.end(), wire.config.data));
    }
}
