// The event cipher's block step with the system's cryptography (CNG) on Windows, where the
// library carries no cipher of its own.
#include <windows.h>
#include <bcrypt.h>

#include <cstring>

#include "transport/event_cipher.h"

namespace remotevideo {

namespace {

// The AES provider in CBC mode, opened once: opening is the costly step, and the handle
// may be shared by threads. It lives as long as the process.
BCRYPT_ALG_HANDLE aesCbcProvider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_AES_ALGORITHM, nullptr, 0))) return BCRYPT_ALG_HANDLE{};
        auto* mode = reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC));
        if (!BCRYPT_SUCCESS(BCryptSetProperty(h, BCRYPT_CHAINING_MODE, mode, sizeof BCRYPT_CHAIN_MODE_CBC, 0))) {
            BCryptCloseAlgorithmProvider(h, 0);
            return BCRYPT_ALG_HANDLE{};
        }
        return h;
    }();
    return provider;
}

}  // namespace

bool RFBKMCryto::encrypt(const uint8_t* in, uint8_t* out) {
    const EventKeySettings& s = settings();
    if (!s.value) return false;
    BCRYPT_ALG_HANDLE provider = aesCbcProvider();
    if (provider == nullptr) return false;
    // A fresh key object per block: every message starts again from the same key and
    // vector, and nothing of one event's state reaches the next.
    CipherCopies c;  // the call advances the vector it is given: a copy
    std::memcpy(c.key, s.value->key.data(), sizeof c.key);
    std::memcpy(c.iv, s.value->iv.data(), sizeof c.iv);
    std::memcpy(c.plain, in, sizeof c.plain);
    BCRYPT_KEY_HANDLE k = nullptr;
    ULONG written = 0;
    bool ok = BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(provider, &k, nullptr, 0, c.key, sizeof c.key, 0)) &&
              BCRYPT_SUCCESS(BCryptEncrypt(k, c.plain, sizeof c.plain, nullptr, c.iv, sizeof c.iv, c.block, sizeof c.block,
                                           &written, 0)) &&
              written == sizeof c.block;
    if (k != nullptr) BCryptDestroyKey(k);
    if (ok) std::memcpy(out, c.block, sizeof c.block);
    return ok;
}

}  // namespace remotevideo
