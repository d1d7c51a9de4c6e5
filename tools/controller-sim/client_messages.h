// The viewer's input and session-control messages as the controller reads them, and the
// status, privilege and keep-alive messages it sends back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "peer_stream.h"
#include "base/message_types.h"

namespace sim {

// The pointer-event key shared with the viewer.
struct EventCipherKey {
    std::array<uint8_t, 16> key{};
    std::array<uint8_t, 16> iv{};
};

// From REMOTEVIDEO_EVENT_KEY and REMOTEVIDEO_EVENT_IV (32 hexadecimal digits each), the
// variables the viewer reads; empty when either is unset or malformed.
std::optional<EventCipherKey> eventCipherKeyFromEnvironment();

// The client message types read here.
using remotevideo::client_msg::kHotPlugRequest;
using remotevideo::client_msg::kKeepAliveAck;
using remotevideo::client_msg::kKeyboardStatusQuery;
using remotevideo::client_msg::kKeyEvent;
using remotevideo::client_msg::kMouseMode;
using remotevideo::client_msg::kMouseStatusQuery;
using remotevideo::client_msg::kMouseStatusSet;
using remotevideo::client_msg::kMouseSync;
using remotevideo::client_msg::kPointerEvent;
using remotevideo::client_msg::kPrivilegeControl;

struct ClientMessage {
    uint8_t type = 0;
    std::vector<uint8_t> bytes;  // the whole message as it arrived, type byte first

    // KeyEvent.
    uint8_t down = 0;
    uint32_t key = 0;
    // PointerEvent. `enciphered` is the flag byte; `deciphered` is set when a key opened
    // the block, and the fields below are then its content.
    bool enciphered = false;
    bool deciphered = false;
    uint8_t buttons = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    std::array<uint8_t, 16> plainBlock{};  // the deciphered block, filler included
    // MouseMode, MouseStatusSet.
    uint8_t mode = 0;
    uint8_t encrypted = 0;
    // MouseSync's fixed field, the keep-alive answer's byte.
    uint16_t value = 0;
    // Privilege control.
    uint32_t code = 0;
    uint32_t second = 0;
    std::array<uint8_t, 64> data{};
};

// Reads the body of a message whose type byte was already read, when the type is one of
// the above; nullopt (nothing read) for another type. Enciphered pointer events are
// opened when a key is given.
std::optional<ClientMessage> readClientMessageBody(uint8_t type, PeerStream& peer, const EventCipherKey* key = nullptr);

// Reads one message, type byte included. For a type not listed above only the type byte
// is read, and `understood` is false.
struct ReadResult {
    bool understood = false;
    ClientMessage message;
};
ReadResult readClientMessage(PeerStream& peer, const EventCipherKey* key = nullptr);

// Server messages.
std::vector<uint8_t> keyboardStatusReply(uint8_t keyboardEncrypted, uint8_t keyboardMode, uint8_t mouseEncrypted,
                                         uint8_t mouseMode);
std::vector<uint8_t> mouseStatusReply(uint8_t encrypted, uint8_t mode);
std::vector<uint8_t> privilegeControl(uint32_t first, uint32_t second, const std::array<uint8_t, 256>& data);
std::vector<uint8_t> keepAliveRequest(uint8_t value);

}  // namespace sim
