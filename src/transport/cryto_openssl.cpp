// The event cipher's block step with OpenSSL, where the library is not built for Windows.
#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "transport/cryto.h"

namespace remotevideo {

namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

}  // namespace

bool RFBKMCryto::encrypt(const uint8_t* in, uint8_t* out) {
    const EventKeySettings& s = settings();
    if (!s.value) return false;
    // A fresh context per block: every message starts again from the same key and vector,
    // and nothing of one event's state reaches the next.
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return false;
    CipherCopies c;  // only the ciphertext is copied here; the context wipes its own state
    uint8_t* block = c.block;
    int written = 0;
    int tail = 0;
    bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, s.value->key.data(), s.value->iv.data()) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
              EVP_EncryptUpdate(ctx.get(), block, &written, in, sizeof c.block) == 1 && written == sizeof c.block &&
              EVP_EncryptFinal_ex(ctx.get(), block + written, &tail) == 1 && tail == 0;
    if (ok) std::memcpy(out, block, sizeof c.block);
    return ok;
}

}  // namespace remotevideo
