// Pointer events towards the controller, enciphered when it asks, and the mouse's mode,
// status, re-synchronisation and hot-plug messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <random>

#include "input/input_status.h"
#include "transport/event_cipher.h"
#include "transport/socket_channel.h"

namespace remotevideo {

class RMMouse {
public:
    virtual ~RMMouse() = default;
    virtual bool pointerAction(PointerRecord) { return true; }
    virtual bool syncPointer() { return true; }
    virtual bool sendMode() { return true; }
    virtual bool queryStatus() { return true; }
    virtual InputStatus& getStatus(InputStatus& out) { return out; }
    virtual bool setStatus(InputStatus) { return true; }
    virtual bool readStatus() { return true; }
    virtual bool sendHotPlug() { return true; }
};

class RFBMouse : public RMMouse {
public:
    static constexpr uint8_t kWheelUp = 8;     // button 4
    static constexpr uint8_t kWheelDown = 16;  // button 5

    // The cipher uses the process's event key; tests may name other settings (not owned).
    // The channel stays valid for the mouse's life.
    explicit RFBMouse(SocketChannel& channel, const EventKeySettings* keySettings = nullptr);
    RFBMouse(const RFBMouse&) = delete;
    RFBMouse& operator=(const RFBMouse&) = delete;

    // One event, or a press and release of button 4 or 5 per wheel step. False when an
    // event was dropped because it had to be enciphered and no event key is configured.
    bool pointerAction(PointerRecord record) override;
    // MouseSync.
    bool syncPointer() override;
    // MouseMode with the current mode.
    bool sendMode() override;
    // Clears known and sends MouseStatusQuery.
    bool queryStatus() override;
    InputStatus& getStatus(InputStatus& out) override;
    // Takes the record and sends MouseStatusSet, unless mode and encryption are unchanged.
    bool setStatus(InputStatus record) override;
    // The mouse half of a status reply: encrypted byte, then mode byte.
    bool readStatus() override;
    // HotPlugRequest.
    bool sendHotPlug() override;

    bool sendPointerEvent(int32_t x, int32_t y, int32_t buttons);

private:
    SocketChannel& channel_;
    SharedInputStatus status_{false, 1, 0};
    RFBKMCryto cipher_;
    // Filler of enciphered blocks; used only under the channel's send lock.
    std::mt19937 filler_;
    std::atomic<bool> refusalReported_{false};
};

}  // namespace remotevideo
