// The records that the keyboard and the mouse share with their callers.
#pragma once

#include <atomic>
#include <cstdint>

namespace remotevideo {

class SocketChannel;

// A device's status as the controller last reported it.
struct InputStatus {
    bool known = false;      // a status reply has been read since the last query
    uint32_t mode = 0;       // device mode byte of the reply
    uint32_t encrypted = 0;  // not 0: the controller asks for enciphered events
};

// The same fields as the component keeps them: the reader thread writes them while host
// threads read, so each is a relaxed atomic (no ordering between them is relied on).
class SharedInputStatus {
public:
    SharedInputStatus(bool known, uint32_t mode, uint32_t encrypted) : known_(known), mode_(mode), encrypted_(encrypted) {}

    InputStatus load() const {
        return {known_.load(std::memory_order_relaxed), mode_.load(std::memory_order_relaxed),
                encrypted_.load(std::memory_order_relaxed)};
    }
    void store(const InputStatus& s) {
        known_.store(s.known, std::memory_order_relaxed);
        mode_.store(s.mode, std::memory_order_relaxed);
        encrypted_.store(s.encrypted, std::memory_order_relaxed);
    }
    void setKnown(bool v) { known_.store(v, std::memory_order_relaxed); }
    uint32_t encrypted() const { return encrypted_.load(std::memory_order_relaxed); }
    void setEncrypted(uint32_t v) { encrypted_.store(v, std::memory_order_relaxed); }
    // A device's two bytes of a status reply, encrypted byte first; sets known.
    void read(SocketChannel& channel);

private:
    std::atomic<bool> known_;
    std::atomic<uint32_t> mode_;
    std::atomic<uint32_t> encrypted_;
};

// Sends a message that is only its type byte.
void sendTypeOnly(SocketChannel& channel, uint8_t type);

// One key action. For sending only keyCode and down count; translateKey reads the rest.
struct KeyRecord {
    int32_t virtualKey = 0;
    int32_t keyCode = 0;
    int32_t extended = 0;
    int32_t down = 0;
    int32_t numLock = 0;
    int32_t capsLock = 0;
    int32_t scrollLock = 0;
};

// One pointer action: position and buttons, and wheel steps (0 none).
struct PointerRecord {
    int32_t x = 0;
    int32_t y = 0;
    int32_t buttons = 0;
    int32_t wheel = 0;
};

}  // namespace remotevideo
