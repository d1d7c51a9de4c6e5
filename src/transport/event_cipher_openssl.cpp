// The event cipher's block step with OpenSSL's libcrypto, where the library is not built for
// Windows. libcrypto is looked up when the first block is enciphered rather than linked: the
// library then loads on systems with OpenSSL 3 and with OpenSSL 1.1, which keep the seven
// functions below unchanged, takes the system's security updates of either, and a system
// without libcrypto loses only enciphered pointer events.
#include <dlfcn.h>

#include <cstring>
#include <memory>

#include "base/diag.h"
#include "transport/event_cipher.h"

namespace remotevideo {

namespace {

// The EVP calls as both major versions declare them; the contexts and ciphers stay opaque.
struct Libcrypto {
    void* (*ctxNew)();
    void (*ctxFree)(void*);
    const void* (*aes128Cbc)();
    int (*encryptInit)(void* ctx, const void* cipher, void* engine, const unsigned char* key, const unsigned char* iv);
    int (*setPadding)(void* ctx, int pad);
    int (*encryptUpdate)(void* ctx, unsigned char* out, int* outLength, const unsigned char* in, int inLength);
    int (*encryptFinal)(void* ctx, unsigned char* out, int* outLength);
};

constexpr const char* kLibcryptoNames[] = {"libcrypto.so.3", "libcrypto.so.1.1"};

template <typename Function>
bool bind(void* handle, const char* name, Function& out) {
    void* address = dlsym(handle, name);
    if (address == nullptr) return false;
    out = reinterpret_cast<Function>(address);
    return true;
}

bool bindAll(void* handle, Libcrypto& c) {
    return bind(handle, "EVP_CIPHER_CTX_new", c.ctxNew) && bind(handle, "EVP_CIPHER_CTX_free", c.ctxFree) &&
           bind(handle, "EVP_aes_128_cbc", c.aes128Cbc) && bind(handle, "EVP_EncryptInit_ex", c.encryptInit) &&
           bind(handle, "EVP_CIPHER_CTX_set_padding", c.setPadding) && bind(handle, "EVP_EncryptUpdate", c.encryptUpdate) &&
           bind(handle, "EVP_EncryptFinal_ex", c.encryptFinal);
}

// The first libcrypto of the list that has all seven, kept loaded for the process; null,
// after one line, when there is none.
const Libcrypto* findLibcrypto() {
    static Libcrypto found;
    for (const char* name : kLibcryptoNames) {
        void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) continue;
        if (bindAll(handle, found)) return &found;
        dlclose(handle);
    }
    diagOut(
        "[EventCipher] no libcrypto could be loaded (libcrypto.so.3, libcrypto.so.1.1); enciphered pointer "
        "events cannot be sent\n");
    return nullptr;
}

const Libcrypto* libcrypto() {
    static const Libcrypto* const c = findLibcrypto();
    return c;
}

}  // namespace

bool RFBKMCryto::encrypt(const uint8_t* in, uint8_t* out) {
    const EventKeySettings& s = settings();
    if (!s.value) return false;
    const Libcrypto* c = libcrypto();
    if (c == nullptr) return false;
    // A fresh context per block: every message starts again from the same key and vector,
    // and nothing of one event's state reaches the next.
    auto contextFree = [c](void* ctx) { c->ctxFree(ctx); };
    std::unique_ptr<void, decltype(contextFree)> ctx(c->ctxNew(), contextFree);
    if (!ctx) return false;
    CipherCopies copies;  // only the ciphertext is copied here; the context wipes its own state
    uint8_t* block = copies.block;
    int written = 0;
    int tail = 0;
    bool ok = c->encryptInit(ctx.get(), c->aes128Cbc(), nullptr, s.value->key.data(), s.value->iv.data()) == 1 &&
              c->setPadding(ctx.get(), 0) == 1 &&
              c->encryptUpdate(ctx.get(), block, &written, in, sizeof copies.block) == 1 && written == sizeof copies.block &&
              c->encryptFinal(ctx.get(), block + written, &tail) == 1 && tail == 0;
    if (ok) std::memcpy(out, block, sizeof copies.block);
    return ok;
}

}  // namespace remotevideo
