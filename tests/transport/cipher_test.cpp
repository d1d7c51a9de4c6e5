#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <new>
#include <string>

#include "transport/event_cipher.h"
#include "diag_capture.h"

using namespace remotevideo;

namespace {

using Block = std::array<uint8_t, 16>;

// Two digits make one byte, so the text needs at least 32 of them: "69c4" starts the block with
// 0x69, 0xC4. Text that does not start with a hexadecimal digit at a pair makes std::stoul throw.
Block hex(const char* text) {
    Block b{};
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(std::stoul(std::string(text + 2 * i, 2), nullptr, 16));
    return b;
}

Block xorBlocks(const Block& a, const Block& b) {
    Block r;
    for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(a[i] ^ b[i]);
    return r;
}

// FIPS-197 appendix C.1.
const char kKey[] = "000102030405060708090a0b0c0d0e0f";
const Block kPlain = hex("00112233445566778899aabbccddeeff");
const Block kCipher = hex("69c4e0d86a7b0430d8cdb78070b4c55a");

}  // namespace

TEST(EventCipher, MatchesTheAesExampleThroughTheVector) {
    for (const char* iv : {"00000000000000000000000000000000", "f0e1d2c3b4a5968778695a4b3c2d1e0f"}) {
        EventKeySettings s = parseEventKeySettings(kKey, iv);
        ASSERT_EQ(s.problem, EventKeyProblem::Ok);
        // The cipher XORs the vector in again, which cancels the XOR done here and leaves kPlain
        // for AES. In the second byte, 0x11 ^ 0xE1 = 0xF0 goes in and 0xF0 ^ 0xE1 = 0x11 is
        // encrypted. The result is therefore kCipher for either vector.
        RFBKMCryto cipher(&s);
        // One-block CBC: the block XOR the vector goes through the forward cipher.
        Block in = xorBlocks(kPlain, hex(iv));
        // With chaining, the second call would use the first ciphertext as its vector and give
        // another result.
        for (int call = 0; call < 2; ++call) {  // no chaining from one call to the next
            Block out{};
            EXPECT_TRUE(cipher.encrypt(in.data(), out.data()));
            EXPECT_EQ(out, kCipher) << iv;
        }
    }
}

TEST(EventCipher, ProcessSettingsComeFromTheEnvironment) {
    // The test run names the example key and a vector of its own.
    const EventKeySettings& s = processEventKeySettings();
    ASSERT_EQ(s.problem, EventKeyProblem::Ok);
    // Built without settings, the cipher takes those of the process, so this passes only if the
    // environment holds kKey and the vector used below.
    RFBKMCryto cipher;
    EXPECT_TRUE(cipher.hasKey());
    Block out{};
    Block in = xorBlocks(kPlain, hex("f0e1d2c3b4a5968778695a4b3c2d1e0f"));
    EXPECT_TRUE(cipher.encrypt(in.data(), out.data()));
    EXPECT_EQ(out, kCipher);
}

TEST(EventCipher, TouchesExactlyOneBlock) {
    EventKeySettings s = parseEventKeySettings(kKey, "00000000000000000000000000000000");
    RFBKMCryto cipher(&s);
    std::array<uint8_t, 17> in{};
    std::copy(kPlain.begin(), kPlain.end(), in.begin());
    in[16] = 0xEE;
    // The output block lies between two guard bytes, at 0 and 17, and a write of even one byte too
    // many on either side changes one of them.
    std::array<uint8_t, 18> out;
    out.fill(0xA5);
    EXPECT_TRUE(cipher.encrypt(in.data(), out.data() + 1));
    EXPECT_EQ(out[0], 0xA5);
    EXPECT_EQ(out[17], 0xA5);
    EXPECT_TRUE(std::equal(kCipher.begin(), kCipher.end(), out.begin() + 1));
}

TEST(EventCipher, RefusesWithoutAKeyAndLeavesTheOutputAlone) {
    const EventKeySettings none;
    RFBKMCryto cipher(&none);
    EXPECT_FALSE(cipher.hasKey());
    Block out;
    out.fill(7);
    EXPECT_FALSE(cipher.encrypt(kPlain.data(), out.data()));
    Block untouched;
    untouched.fill(7);
    EXPECT_EQ(out, untouched);
    // RMCryto is given no settings at all and still reports success, so its return value does not
    // tell whether a key is in use.
    RMCryto base;
    EXPECT_TRUE(base.encrypt(kPlain.data(), out.data()));
}

// A null key or iv stands for a setting that is absent, which is reported as missing and not as
// malformed.
struct SettingsCase {
    const char* name;
    const char* key;
    const char* iv;
    EventKeyProblem problem;
};
// googletest finds this by argument lookup and prints the name of a failing case instead of the
// raw bytes of the struct.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class EventSettings : public testing::TestWithParam<SettingsCase> {};

TEST_P(EventSettings, AreParsedStrictly) {
    const SettingsCase& c = GetParam();
    EventKeySettings s = parseEventKeySettings(c.key, c.iv);
    EXPECT_EQ(s.problem, c.problem);
    EXPECT_EQ(s.value.has_value(), c.problem == EventKeyProblem::Ok);
}

INSTANTIATE_TEST_SUITE_P(
    Cipher, EventSettings,
    testing::Values(SettingsCase{"Both", kKey, "FFEEDDCCBBAA99887766554433221100", EventKeyProblem::Ok},
                    SettingsCase{"Neither", nullptr, nullptr, EventKeyProblem::NotSet},
                    SettingsCase{"KeyOnly", kKey, nullptr, EventKeyProblem::IvMissing},
                    SettingsCase{"VectorOnly", nullptr, kKey, EventKeyProblem::KeyMissing},
                    SettingsCase{"KeyTooShort", "000102030405060708090a0b0c0d0e0", kKey, EventKeyProblem::KeyMalformed},
                    SettingsCase{"KeyTooLong", "000102030405060708090a0b0c0d0e0f0", kKey, EventKeyProblem::KeyMalformed},
                    SettingsCase{"KeyNotHex", "000102030405060708090a0b0c0d0e0g", kKey, EventKeyProblem::KeyMalformed},
                    SettingsCase{"KeyWithSpace", " 00102030405060708090a0b0c0d0e0f", kKey, EventKeyProblem::KeyMalformed},
                    SettingsCase{"VectorEmpty", kKey, "", EventKeyProblem::IvMalformed}),
    [](const testing::TestParamInfo<SettingsCase>& i) { return std::string(i.param.name); });

TEST(EventCipher, AMalformedSettingIsReportedWithoutItsValue) {
    testing_support::DiagCapture diagnostics;
    EXPECT_FALSE(loadEventKeySettings("00010203040506070809SECRET0d0e0f", kKey).value);
    EXPECT_FALSE(loadEventKeySettings(kKey, nullptr).value);
    EXPECT_FALSE(loadEventKeySettings(nullptr, nullptr).value);  // not configured: nothing to say yet
    std::string out = diagnostics.out();
    EXPECT_EQ(out,
              "[EventCipher] REMOTEVIDEO_EVENT_KEY is not 32 hexadecimal digits; no event key is configured\n"
              "[EventCipher] REMOTEVIDEO_EVENT_KEY is set but REMOTEVIDEO_EVENT_IV is not; no event key is "
              "configured\n");
}

// The key, vector, plaintext and ciphertext copies are zero once the step leaves them,
// on the failure path as on success.
TEST(EventCipher, ItsCopiesAreWipedAtTheEnd) {
    // The object lives in storage of the test, which stays readable after the destructor. Every
    // byte of it must be zero, so a member added to CipherCopies has to be wiped too, and so does
    // any padding.
    alignas(CipherCopies) unsigned char storage[sizeof(CipherCopies)];
    auto* c = new (storage) CipherCopies;
    std::memset(c->key, 0x11, sizeof c->key);
    std::memset(c->iv, 0x22, sizeof c->iv);
    std::memset(c->plain, 0x33, sizeof c->plain);
    std::memset(c->block, 0x44, sizeof c->block);
    c->~CipherCopies();
    for (size_t i = 0; i < sizeof storage; ++i) EXPECT_EQ(storage[i], 0) << "byte " << i;
}
