/*
 * Reads the viewer's messages from a stream and builds the controller's replies as byte vectors.
 * The type byte selects a fixed body size, the body is read in one piece, and its fields are then
 * picked out by offset, with the raw bytes kept beside them. Pointer events may carry an AES
 * block, which is opened only when the caller supplies a key.
 */
#include "client_messages.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/byte_order.h"
#include "base/hex.h"

namespace sim {

namespace {

// The controller's side of the event cipher: AES-128 inverse cipher, then the XOR with
// the vector.
bool decipher(const EventCipherKey& k, const uint8_t* in, std::array<uint8_t, 16>& out) {
    // A new context for each event restarts from the same vector, so events do not chain and one
    // can be opened without those before it. Padding is switched off because the block is all
    // content; with it on, OpenSSL would hold the only block back and n would be 0.
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int n = 0;
    int tail = 0;
    return ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k.key.data(), k.iv.data()) == 1 &&
           EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 && EVP_DecryptUpdate(ctx.get(), out.data(), &n, in, 16) == 1 &&
           n == 16 && EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &tail) == 1;
}

using remotevideo::loadBE16;
using remotevideo::loadBE32;

// Sizes leave out the type byte. SIZE_MAX marks an unknown type, since 0 is a real size for the
// messages that are a type byte alone.
size_t bodySize(uint8_t type) {
    switch (type) {
        case kKeyEvent:
        case kPointerEvent: return 17;
        case kMouseSync: return 2;
        case kMouseMode: return 1;
        case kKeepAliveAck: return 1;
        case kKeyboardStatusQuery:
        case kMouseStatusQuery:
        case kHotPlugRequest: return 0;
        case kMouseStatusSet: return 2;
        case kPrivilegeControl: return 72;
        default: return SIZE_MAX;
    }
}

}  // namespace

std::optional<EventCipherKey> eventCipherKeyFromEnvironment() {
    const char* key = std::getenv("REMOTEVIDEO_EVENT_KEY");
    const char* iv = std::getenv("REMOTEVIDEO_EVENT_IV");
    EventCipherKey k;
    // Both values must parse before anything is returned, so a caller never gets a key without its
    // vector.
    if (key == nullptr || iv == nullptr || !remotevideo::parseHex(key, k.key.data(), k.key.size()) ||
        !remotevideo::parseHex(iv, k.iv.data(), k.iv.size()))
        return std::nullopt;
    return k;
}

std::optional<ClientMessage> readClientMessageBody(uint8_t type, PeerStream& peer, const EventCipherKey* key) {
    size_t size = bodySize(type);
    if (size == SIZE_MAX) return std::nullopt;
    ClientMessage m;
    m.type = type;
    m.bytes.resize(1 + size);
    m.bytes[0] = type;
    if (size > 0) peer.readExact({m.bytes.data() + 1, size});
    // For a message without a body this points one past the end, which is allowed because those
    // types reach the default case and read nothing.
    const uint8_t* b = m.bytes.data() + 1;
    switch (type) {
        case kKeyEvent:
            m.encrypted = b[0];
            m.down = b[1];
            m.key = loadBE32(b + 4);
            break;
        case kPointerEvent:
            m.encrypted = b[0];
            m.enciphered = b[0] != 0;
            // The block holds the same layout as the plain form: 01 02 80 01 C2 is buttons 1, x =
            // 0x0280 = 640, y = 0x01C2 = 450. When it stays closed the message is still returned
            // with buttons and position at 0, so test `deciphered` before using them on an
            // enciphered event.
            if (!m.enciphered) {
                m.buttons = b[1];
                m.x = loadBE16(b + 2);
                m.y = loadBE16(b + 4);
            } else if (key != nullptr && decipher(*key, b + 1, m.plainBlock)) {
                m.deciphered = true;
                m.buttons = m.plainBlock[0];
                m.x = loadBE16(&m.plainBlock[1]);
                m.y = loadBE16(&m.plainBlock[3]);
            }
            break;
        case kMouseSync: m.value = loadBE16(b); break;
        case kMouseMode: m.mode = b[0]; break;
        case kKeepAliveAck: m.value = b[0]; break;
        case kMouseStatusSet:
            m.encrypted = b[0];
            m.mode = b[1];
            break;
        case kPrivilegeControl:
            m.code = loadBE32(b);
            m.second = loadBE32(b + 4);
            std::memcpy(m.data.data(), b + 8, m.data.size());
            break;
        default: break;
    }
    return m;
}

ReadResult readClientMessage(PeerStream& peer, const EventCipherKey* key) {
    uint8_t type = peer.readU8();
    ReadResult r;
    if (auto m = readClientMessageBody(type, peer, key)) {
        r.understood = true;
        r.message = std::move(*m);
    } else {
        // The type byte is already consumed and the length is unknown, so whatever body follows is
        // still in the stream and the next read would start inside it.
        r.message.type = type;
        r.message.bytes = {type};
    }
    return r;
}

std::vector<uint8_t> keyboardStatusReply(uint8_t keyboardEncrypted, uint8_t keyboardMode, uint8_t mouseEncrypted,
                                         uint8_t mouseMode) {
    return {remotevideo::server_msg::kKeyboardStatusReply, keyboardEncrypted, keyboardMode, mouseEncrypted, mouseMode};
}

std::vector<uint8_t> mouseStatusReply(uint8_t encrypted, uint8_t mode) {
    return {remotevideo::server_msg::kMouseStatusReply, encrypted, mode};
}

// Makes 1 + 4 + 4 + 256 = 265 bytes; the viewer's message of the same name carries only 64 bytes
// of data.
std::vector<uint8_t> privilegeControl(uint32_t first, uint32_t second, const std::array<uint8_t, 256>& data) {
    Bytes b;
    b.u8(remotevideo::server_msg::kPrivilegeControl).u32(first).u32(second).raw(data);
    return b.bytes();
}

std::vector<uint8_t> keepAliveRequest(uint8_t value) { return {remotevideo::server_msg::kKeepAliveRequest, value}; }

}  // namespace sim
