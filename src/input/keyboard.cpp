#include "input/keyboard.h"

#include <atomic>

#include "platform/keyboard_hook.h"
#include "base/message_types.h"

namespace remotevideo {

namespace {

constexpr int32_t kExt = 0x100;  // extended keys (and E0 scan codes) sit above the plain ones

constexpr int32_t kVkCapital = 20;
constexpr int32_t kVkNumLock = 144;
constexpr int32_t kVkScroll = 145;

// One character for each key, whatever Shift does: letters come out as capitals, and 0xBA as 0x3A.
// No key here carries kExt, so an extended key misses this table.
void fillCharMap(std::map<int32_t, int32_t>& m) {
    m[0x20] = 0x20;
    for (int32_t c = 0x30; c <= 0x39; ++c) m[c] = c;
    for (int32_t c = 0x41; c <= 0x5A; ++c) m[c] = c;
    // The punctuation keys of a US layout, as their unshifted or shifted character.
    const std::pair<int32_t, int32_t> oem[] = {{0xBA, 0x3A}, {0xBB, 0x2B}, {0xBC, 0x2C}, {0xBD, 0x5F},
                                               {0xBE, 0x2E}, {0xBF, 0x2F}, {0xC0, 0x60}, {0xDB, 0x5B},
                                               {0xDC, 0x5C}, {0xDD, 0x5D}, {0xDE, 0x22}};
    for (auto [vk, ch] : oem) m[vk] = ch;
}

// Windows virtual keys to X11 keysyms; the navigation keys without the extended flag are
// the keypad's.
void fillKeysymMap(std::map<int32_t, int32_t>& m) {
    const std::pair<int32_t, int32_t> rows[] = {
        {0x08, 0xFF08},        {0x09, 0xFF09},        {0x0C, 0xFF0B},        {0x0D, 0xFF0D},        {kExt + 0x0D, 0xFF8D},
        {0x13, 0xFF13},        {0x1B, 0xFF1B},        {kExt + 0x03, 0xFF6B}, {kExt + 0x24, 0xFF50}, {kExt + 0x25, 0xFF51},
        {kExt + 0x26, 0xFF52}, {kExt + 0x27, 0xFF53}, {kExt + 0x28, 0xFF54}, {kExt + 0x21, 0xFF55}, {kExt + 0x22, 0xFF56},
        {kExt + 0x23, 0xFF57}, {kExt + 0x2D, 0xFF63}, {kExt + 0x2E, 0xFFFF}, {0x29, 0xFF60},        {0x2C, 0xFF61},
        {0x2B, 0xFF62},        {0x2F, 0xFF6A},        {0x24, 0xFF95},        {0x25, 0xFF96},        {0x26, 0xFF97},
        {0x27, 0xFF98},        {0x28, 0xFF99},        {0x21, 0xFF9A},        {0x22, 0xFF9B},        {0x23, 0xFF9C},
        {0x2D, 0xFF9E},        {0x2E, 0xFF9F},        {kExt + 0x6F, 0xFFAF}, {0x10, 0xFFE1},        {0x11, 0xFFE3},
        {kExt + 0x11, 0xFFE4}, {0x12, 0xFFE9},        {kExt + 0x12, 0xFFEA}, {0x5B, 0xFFEB},        {0x5C, 0xFFEC},
        {0x5D, 0xFF67},        {0x19, 0xFF21},        {0x15, 0xFF2E},
    };
    for (auto [vk, sym] : rows) m[vk] = sym;
    for (int32_t i = 0; i < 24; ++i) m[0x70 + i] = 0xFFBE + i;  // F1 to F24
    for (int32_t i = 0; i < 5; ++i) m[0x6A + i] = 0xFFAA + i;   // keypad * + separator - .
    for (int32_t i = 0; i < 10; ++i) m[0x60 + i] = 0xFFB0 + i;  // keypad digits
}

// Set-1 scan codes of system, international and media keys to USB HID usages.
void fillUsageMap(std::map<int32_t, int32_t>& m) {
    const std::pair<int32_t, int32_t> rows[] = {
        {kExt + 0x5E, 0x8181}, {kExt + 0x5F, 0x8282}, {kExt + 0x63, 0x8383}, {0x73, 0x8787},        {0x70, 0x8888},
        {0x7D, 0x8989},        {0x79, 0x8A8A},        {0x7B, 0x8B8B},        {0x5C, 0x8C8C},        {0xF2, 0x9090},
        {0xF1, 0x9191},        {0x78, 0x9292},        {0x77, 0x9393},        {0x76, 0x9494},        {kExt + 0x19, 0x00B5},
        {kExt + 0x10, 0x00B6}, {kExt + 0x24, 0x00B7}, {kExt + 0x22, 0x00CD}, {kExt + 0x20, 0x00E2}, {kExt + 0x30, 0x00E9},
        {kExt + 0x2E, 0x00EA}, {kExt + 0x6D, 0x0183}, {kExt + 0x6C, 0x018A}, {kExt + 0x21, 0x0192}, {kExt + 0x6B, 0x0194},
        {kExt + 0x65, 0x0221}, {kExt + 0x32, 0x0223}, {kExt + 0x6A, 0x0224}, {kExt + 0x69, 0x0225}, {kExt + 0x68, 0x0226},
        {kExt + 0x67, 0x0227}, {kExt + 0x66, 0x022A},
    };
    for (auto [scan, usage] : rows) m[scan] = usage;
}

// 0 means no entry, so no table can hold 0 as a real value.
int32_t lookup(const std::map<int32_t, int32_t>& m, int32_t key) {
    auto it = m.find(key);
    return it == m.end() ? 0 : it->second;
}

// Only the low 16 bits count: 0x10000 is off, 1 is on.
bool lockOn(int32_t state) { return (state & 0xFFFF) != 0; }

}  // namespace

// Returns the code to send, marked with the lock's state before this event. With the flag at 0, a
// press and its release both go out plain and the release sets the flag to 1; the next press and
// release both carry kLockOnMark, and that release sets it back to 0. Other keys pass through
// unchanged.
int32_t applyLockKey(LockKeyState& s, int32_t keyCode, int32_t down) {
    std::atomic<int32_t>* flag = nullptr;
    switch (keyCode) {
        case RFBKeyboard::kCapsLockCode: flag = &s.capsLockOn; break;
        case RFBKeyboard::kScrollLockCode: flag = &s.scrollLockOn; break;
        case RFBKeyboard::kNumLockCode: flag = &s.numLockOn; break;
        default: return keyCode;
    }
    int32_t on = flag->load(std::memory_order_relaxed);
    int32_t sent = on != 0 ? (keyCode | RFBKeyboard::kLockOnMark) : keyCode;
    // Besides a release (0), the value 2 flips the flag too; a press (1) leaves it, so repeats do
    // not toggle it.
    if (down == 0 || down == 2) flag->store(on == 1 ? 0 : 1, std::memory_order_relaxed);
    return sent;
}

// Only raises: a lock that is off locally leaves its flag as it was, not cleared.
void raiseLocalLockFlags(LockKeyState& s) {
    const std::pair<int, std::atomic<int32_t>*> locks[] = {
        {kVkNumLock, &s.numLockOn}, {kVkCapital, &s.capsLockOn}, {kVkScroll, &s.scrollLockOn}};
    for (auto [vk, flag] : locks) {
        if (platform::lockKeyToggled(vk)) flag->store(1, std::memory_order_relaxed);
    }
}

RFBKeyboard::RFBKeyboard(SocketChannel& channel) : channel_(channel) {
    fillCharMap(charMap_);
    fillKeysymMap(keysymMap_);
    fillUsageMap(usageMap_);
}

RFBKeyboard::~RFBKeyboard() = default;

bool RFBKeyboard::keyAction(KeyRecord record) {
    return sendKeyEvent(static_cast<uint32_t>(record.keyCode), static_cast<uint8_t>(record.down));
}

// Sends six events, a press and a release for each lock, with plain codes. It bypasses
// applyLockKey, so the lock flags neither mark these codes nor change.
bool RFBKeyboard::syncLocks() {
    // Each lock key as its own code: what the controller receives for the real keys.
    const int32_t locks[][2] = {{kVkCapital, kCapsLockCode}, {kVkNumLock, kNumLockCode}, {kVkScroll, kScrollLockCode}};
    for (const auto& lock : locks) {
        for (int32_t down : {1, 0}) {
            KeyRecord r;
            r.virtualKey = lock[0];
            r.keyCode = lock[1];
            r.down = down;
            keyAction(r);
        }
    }
    return true;
}

bool RFBKeyboard::sendKeyEvent(uint32_t key, uint8_t down) {
    SocketChannel& c = channel_;
    SocketChannel::Message m(c);
    c.writeU8(client_msg::kKeyEvent);
    status_.setEncrypted(0);  // key events go in the clear whatever the controller asked
    c.writeU8(0);
    c.writeU8(down);
    c.writeU16(0);
    c.writeU32(key);
    static constexpr uint8_t kPadding[9] = {};
    c.writeBytes(kPadding);
    c.flush();
    return true;
}

bool RFBKeyboard::queryStatus() {
    // Cleared before the query goes out, so that a quick reply on the reader thread is not wiped
    // afterwards. Mode and encrypted keep their old values meanwhile.
    status_.setKnown(false);
    sendTypeOnly(channel_, client_msg::kKeyboardStatusQuery);
    return true;
}

InputStatus& RFBKeyboard::getStatus(InputStatus& out) {
    out = status_.load();
    return out;
}

bool RFBKeyboard::readStatus() {
    status_.read(channel_);
    return true;
}

// Gives 0 when no table knows the key. Results are cut to 16 bits, except the lock releases, which
// need the higher bits. A lock key's press is in neither virtual-key table and falls through to
// its scan code.
uint32_t RFBKeyboard::translateKey(KeyRecord record) {
    int32_t ext = (record.extended & 0xFF) != 0 ? kExt : 0;
    if (record.down == 0) {
        // A lock key's release: its X11 keysym, plus 0x20000, plus 1 when the lock is off.
        switch (record.virtualKey) {
            case kVkCapital: return lockOn(record.capsLock) ? 0x2FFE5 : 0x2FFE6;
            case kVkNumLock: return lockOn(record.numLock) ? 0x2FF7F : 0x2FF80;
            case kVkScroll: return lockOn(record.scrollLock) ? 0x2FF14 : 0x2FF15;
            default: break;
        }
    }
    int32_t key = ext + record.virtualKey;
    if (int32_t ch = lookup(charMap_, key); ch != 0) return static_cast<uint32_t>(ch) & 0xFFFF;
    auto it = keysymMap_.find(key);
    // For example, an extended 0x5B is looked up as 0x15B, misses, and is found as 0x5B with
    // keysym 0xFFEB; a plain 0x6F is found as 0x16F.
    if (it == keysymMap_.end()) it = keysymMap_.find(key ^ kExt);  // the other form of the same key
    if (it != keysymMap_.end() && it->second != 0) return static_cast<uint32_t>(it->second) & 0xFFFF;
    // The last resort goes by scan code with the same extended offset: keyCode 0x30 with the flag
    // becomes 0x130 and gives 0x00E9.
    return static_cast<uint32_t>(lookup(usageMap_, ext + record.keyCode)) & 0xFFFF;
}

}  // namespace remotevideo
