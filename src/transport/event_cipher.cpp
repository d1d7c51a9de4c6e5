/*
 * Turns two environment texts into the key and vector of the pointer-event cipher, or into the one
 * reason there are none. The parser returns a problem code, the loader adds a diagnostic line that
 * names the variables, and the process-wide settings run the loader once and keep its result.
 */
#include "transport/event_cipher.h"

#include <cstdlib>

#include "base/hex.h"
#include "base/diag.h"
#include "platform/memory.h"

namespace remotevideo {

namespace {

constexpr char kKeyVariable[] = "REMOTEVIDEO_EVENT_KEY";
constexpr char kIvVariable[] = "REMOTEVIDEO_EVENT_IV";

// Exactly 32 hexadecimal digits, nothing around them.
bool parseBlock(const char* text, std::array<uint8_t, 16>& out) { return parseHex(text, out.data(), out.size()); }

}  // namespace

// The key is judged before the vector and the first problem wins: a malformed key with no vector
// gives KeyMalformed, not IvMissing.
EventKeySettings parseEventKeySettings(const char* keyText, const char* ivText) {
    EventKeySettings s;
    EventKey k;
    if (keyText == nullptr) {
        s.problem = ivText == nullptr ? EventKeyProblem::NotSet : EventKeyProblem::KeyMissing;
    } else if (!parseBlock(keyText, k.key)) {
        s.problem = EventKeyProblem::KeyMalformed;
    } else if (ivText == nullptr) {
        s.problem = EventKeyProblem::IvMissing;
    } else if (!parseBlock(ivText, k.iv)) {
        s.problem = EventKeyProblem::IvMalformed;
    } else {
        // Set only once both halves have parsed, so a value is present exactly when the problem is
        // Ok.
        s.value = k;
        s.problem = EventKeyProblem::Ok;
    }
    return s;
}

EventKeySettings loadEventKeySettings(const char* keyText, const char* ivText) {
    EventKeySettings s = parseEventKeySettings(keyText, ivText);
    switch (s.problem) {
        case EventKeyProblem::Ok:
        case EventKeyProblem::NotSet: break;
        case EventKeyProblem::KeyMalformed:
            diagOut("[EventCipher] %s is not 32 hexadecimal digits; no event key is configured\n", kKeyVariable);
            break;
        case EventKeyProblem::KeyMissing:
            diagOut("[EventCipher] %s is set but %s is not; no event key is configured\n", kIvVariable, kKeyVariable);
            break;
        case EventKeyProblem::IvMissing:
            diagOut("[EventCipher] %s is set but %s is not; no event key is configured\n", kKeyVariable, kIvVariable);
            break;
        case EventKeyProblem::IvMalformed:
            diagOut("[EventCipher] %s is not 32 hexadecimal digits; no event key is configured\n", kIvVariable);
            break;
    }
    return s;
}

const EventKeySettings& processEventKeySettings() {
    // Initialised once, even when threads race to the first call: a later change to the
    // environment goes unseen.
    static const EventKeySettings settings = loadEventKeySettings(std::getenv(kKeyVariable), std::getenv(kIvVariable));
    return settings;
}

// The wipe covers the whole object, so the struct may hold plain bytes only.
CipherCopies::~CipherCopies() { platform::secureWipe(this, sizeof *this); }

// RFBKMCryto::encrypt is the block cipher's: event_cipher_openssl.cpp or event_cipher_cng.cpp.

}  // namespace remotevideo
