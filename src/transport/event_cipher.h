// The pointer-event cipher: AES-128, one CBC block per message, under the event key and
// initialisation vector that the viewer shares with the controller.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace remotevideo {

// The shared key material. Both halves come from the environment (REMOTEVIDEO_EVENT_KEY
// and REMOTEVIDEO_EVENT_IV, 32 hexadecimal digits each): they are the controller's
// values, which the library does not carry.
struct EventKey {
    std::array<uint8_t, 16> key{};
    std::array<uint8_t, 16> iv{};
};

// Why settings could not be used; Ok when they could.
enum class EventKeyProblem { Ok, NotSet, KeyMissing, KeyMalformed, IvMissing, IvMalformed };

struct EventKeySettings {
    std::optional<EventKey> value;
    EventKeyProblem problem = EventKeyProblem::NotSet;
};

// Parses the two texts (either may be null, meaning unset).
EventKeySettings parseEventKeySettings(const char* keyText, const char* ivText);

// Parses, and reports a problem in one line that does not show the values.
EventKeySettings loadEventKeySettings(const char* keyText, const char* ivText);

// The process's settings, read from the environment on first use. A malformed value is
// reported then, in one line that does not show it.
const EventKeySettings& processEventKeySettings();

// The cipher's own copies of one block's secrets: key, vector, plaintext and ciphertext.
// They are wiped as the copies go out of scope, whichever way the step ends.
struct CipherCopies {
    uint8_t key[16];
    uint8_t iv[16];
    uint8_t plain[16];
    uint8_t block[16];
    CipherCopies() = default;
    CipherCopies(const CipherCopies&) = delete;
    CipherCopies& operator=(const CipherCopies&) = delete;
    ~CipherCopies();
};

class RMCryto {
public:
    virtual ~RMCryto() = default;
    // Kept for the slot order; nothing calls it.
    virtual bool prepare() { return true; }
    // Enciphers exactly one 16-byte block from in to out.
    virtual bool encrypt(const uint8_t*, uint8_t*) { return true; }
    // Kept for the slot order; nothing calls it.
    virtual bool finish() { return true; }
};

class RFBKMCryto : public RMCryto {
public:
    // Uses the process's settings, looked up at the first encrypt.
    RFBKMCryto() = default;
    // Uses the given settings (not owned; they outlive the cipher).
    explicit RFBKMCryto(const EventKeySettings* settings) : settings_(settings) {}

    // Reads 16 bytes at in and writes 16 bytes at out: AES-128 of in XOR the vector.
    // False, with out untouched, when no key is configured or the cipher fails.
    bool encrypt(const uint8_t* in, uint8_t* out) override;

    bool hasKey() const { return settings().value.has_value(); }

private:
    const EventKeySettings& settings() const { return settings_ ? *settings_ : processEventKeySettings(); }

    const EventKeySettings* settings_ = nullptr;
};

}  // namespace remotevideo
