// Key events towards the controller, the keyboard half of its status reply, and the
// maps from Windows key descriptions to key codes.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "transport/event_cipher.h"
#include "input/input_status.h"
#include "transport/socket_channel.h"

namespace remotevideo {

// The session's lock flags: whether Num Lock, Caps Lock and Scroll Lock are on at the
// controller as far as the viewer knows, 0 or 1 each. Owned by the host layer; the key
// entry point and the viewer's set-up write them, on any host thread.
struct LockKeyState {
    std::atomic<int32_t> numLockOn{0};
    std::atomic<int32_t> capsLockOn{0};
    std::atomic<int32_t> scrollLockOn{0};
};

class RMKeyboard {
public:
    virtual ~RMKeyboard() = default;
    virtual bool keyAction(KeyRecord) { return true; }
    virtual bool syncLocks() { return true; }
    virtual bool sendMode() { return true; }
    virtual bool queryStatus() { return true; }
    virtual InputStatus& getStatus(InputStatus& out) { return out; }
    virtual bool setStatus(InputStatus) { return true; }
    virtual bool readStatus() { return true; }
};

class RFBKeyboard : public RMKeyboard {
public:
    // Lock-key codes (USB HID usages) and the mark that a lock was on before the stroke.
    static constexpr int32_t kCapsLockCode = 0x39;
    static constexpr int32_t kScrollLockCode = 0x47;
    static constexpr int32_t kNumLockCode = 0x53;
    static constexpr int32_t kLockOnMark = 0xFF00;

    // The channel stays valid for the keyboard's life.
    explicit RFBKeyboard(SocketChannel& channel);
    ~RFBKeyboard() override;
    RFBKeyboard(const RFBKeyboard&) = delete;
    RFBKeyboard& operator=(const RFBKeyboard&) = delete;

    // Sends the record's keyCode with the low 8 bits of its down field.
    bool keyAction(KeyRecord record) override;
    // Press and release of Caps Lock, Num Lock and Scroll Lock, in that order.
    bool syncLocks() override;
    // Clears known and sends KeyboardStatusQuery.
    bool queryStatus() override;
    InputStatus& getStatus(InputStatus& out) override;
    // The keyboard half of KeyboardStatusReply: encrypted byte, then mode byte.
    bool readStatus() override;

    // One KeyEvent, always in the clear.
    virtual bool sendKeyEvent(uint32_t key, uint8_t down);
    // A Windows key description to a key code; 0 when none is known.
    virtual uint32_t translateKey(KeyRecord record);

private:
    SocketChannel& channel_;
    SharedInputStatus status_{false, 0, 0};
    RFBKMCryto cipher_;  // key events are never enciphered; kept with the keyboard all the same
    std::map<int32_t, int32_t> charMap_;
    std::map<int32_t, int32_t> keysymMap_;
    std::map<int32_t, int32_t> usageMap_;
};

// Applies the lock-key rule of one key action to the lock flags: a lock key's code is
// marked when its lock was on, and the flag toggles on a release (down 0) or a single
// stroke (down 2). Returns the code to send.
int32_t applyLockKey(LockKeyState& locks, int32_t keyCode, int32_t down);

// For RemoteVideo.init: raises the lock flags for the locks that are on locally (Num Lock,
// Caps Lock, Scroll Lock). A lock that is off leaves its flag alone.
void raiseLocalLockFlags(LockKeyState& locks);

}  // namespace remotevideo
