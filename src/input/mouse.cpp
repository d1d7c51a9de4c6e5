#include "input/mouse.h"

#include <cstdlib>

#include "base/byte_order.h"
#include "base/diag.h"
#include "base/message_types.h"

namespace remotevideo {

namespace {

std::mt19937 seededGenerator() {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937(seed);
}

}  // namespace

RFBMouse::RFBMouse(SocketChannel& channel, const EventKeySettings* keySettings)
    : channel_(channel), cipher_(keySettings), filler_(seededGenerator()) {}

bool RFBMouse::pointerAction(PointerRecord r) {
    if (r.wheel == 0) return sendPointerEvent(r.x, r.y, r.buttons);
    // The low 16 bits count the steps, with sign: 0xFFFE reads as -2 and gives two pairs with
    // kWheelDown.
    auto steps = static_cast<int16_t>(r.wheel);
    int32_t wheelBit = steps > 0 ? kWheelUp : kWheelDown;
    bool allSent = true;
    for (int n = std::abs(steps); n > 0; --n) {
        // The call stands left of && so that it runs even after an earlier event failed; the other
        // way round, one dropped event would skip all later ones.
        allSent = sendPointerEvent(r.x, r.y, r.buttons | wheelBit) && allSent;
        allSent = sendPointerEvent(r.x, r.y, r.buttons) && allSent;
    }
    return allSent;
}

bool RFBMouse::sendPointerEvent(int32_t x, int32_t y, int32_t buttons) {
    // Read once: the reader thread may change it between two events.
    bool encipher = status_.encrypted() != 0;
    if (encipher && !cipher_.hasKey()) {
        // Never in the clear when the controller asked otherwise.
        if (!refusalReported_.exchange(true, std::memory_order_relaxed))
            diagOut(
                "[MouseAction] the controller asks for enciphered pointer events but no event key is "
                "configured (REMOTEVIDEO_EVENT_KEY, REMOTEVIDEO_EVENT_IV); pointer events are dropped\n");
        return false;
    }
    SocketChannel& c = channel_;
    SocketChannel::Message m(c);
    c.writeU8(client_msg::kPointerEvent);
    if (!encipher) {
        c.writeU8(0);
        c.writeU8(static_cast<uint8_t>(buttons));
        c.writeU16(static_cast<uint16_t>(x));
        c.writeU16(static_cast<uint16_t>(y));
        static constexpr uint8_t kPadding[11] = {};
        c.writeBytes(kPadding);
    } else {
        uint8_t plain[16];
        std::uniform_int_distribution<uint32_t> value(0, 32767);
        for (int word = 0; word < 4; ++word) {
            uint32_t v = value(filler_);
            for (int b = 0; b < 4; ++b) plain[4 * word + b] = static_cast<uint8_t>(v >> (8 * b));
        }
        plain[0] = static_cast<uint8_t>(buttons);
        storeBE16(plain + 1, static_cast<uint16_t>(x));
        storeBE16(plain + 3, static_cast<uint16_t>(y));
        uint8_t block[16];
        if (!cipher_.encrypt(plain, block)) return false;  // the guard drops the type byte
        c.writeU8(1);
        c.writeBytes(block);
    }
    c.flush();
    return true;
}

bool RFBMouse::syncPointer() {
    SocketChannel& c = channel_;
    SocketChannel::Message m(c);
    c.writeU8(client_msg::kMouseSync);
    c.writeU16(0x0780);
    c.flush();
    return true;
}

bool RFBMouse::sendMode() {
    SocketChannel& c = channel_;
    SocketChannel::Message m(c);
    c.writeU8(client_msg::kMouseMode);
    c.writeU8(static_cast<uint8_t>(status_.load().mode));
    c.flush();
    return true;
}

bool RFBMouse::queryStatus() {
    // Cleared before the query leaves, so that a quick reply is not marked unknown after it was
    // read.
    status_.setKnown(false);
    sendTypeOnly(channel_, client_msg::kMouseStatusQuery);
    return true;
}

InputStatus& RFBMouse::getStatus(InputStatus& out) {
    out = status_.load();
    return out;
}

bool RFBMouse::setStatus(InputStatus record) {
    InputStatus now = status_.load();
    if (record.encrypted == now.encrypted && record.mode == now.mode) return true;
    // Takes effect here without waiting for a reply: later pointer events follow the new encrypted
    // value.
    status_.store(record);
    SocketChannel& c = channel_;
    SocketChannel::Message m(c);
    c.writeU8(client_msg::kMouseStatusSet);
    c.writeU8(static_cast<uint8_t>(record.encrypted));
    c.writeU8(static_cast<uint8_t>(record.mode));
    c.flush();
    return true;
}

bool RFBMouse::readStatus() {
    status_.read(channel_);
    return true;
}

bool RFBMouse::sendHotPlug() {
    sendTypeOnly(channel_, client_msg::kHotPlugRequest);
    return true;
}

}  // namespace remotevideo
