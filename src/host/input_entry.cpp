#include "host/input_entry.h"

#include <algorithm>
#include <climits>

#include "base/diag.h"
#include "base/guard.h"
#include "host/desktop.h"
#include "host/session.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "session/privilege.h"

namespace remotevideo::entry {

namespace {

// Runs a send on a component that must exist; a missing one or a failure gives `failed`.
template <typename Component, typename Send, typename Result>
Result withComponent(const char* entry, Component* component, Result failed, Send send) {
    if (component == nullptr) {
        diagOut("[%s] no viewer (call RemoteVideo.init first)\n", entry);
        return failed;
    }
    return guarded(
        entry, [&] { return send(*component); }, failed);
}

}  // namespace

bool keyboardAction(RMKeyboard* keyboard, int32_t virtualKey, int32_t keyCode, int32_t extended, int32_t down) {
    // Usages 0 to 3 are no key on any page, and a key is pressed, released or both: such a
    // call has its arguments in the wrong order, and sending it would press a key never meant.
    // (Other codes go out as they are, all 32 bits: the controller's code space is wider.)
    if (keyCode >= 0 && keyCode < 4) {
        diagOut(
            "[KeyboardAction] key code %d is no key (the second argument is the USB HID usage, 0x04 for A); "
            "nothing is sent\n",
            keyCode);
        return false;
    }
    if (down < 0 || down > 2) {
        diagOut("[KeyboardAction] down is %d, not 0 (release), 1 (press) or 2 (both); nothing is sent\n", down);
        return false;
    }
    KeyRecord r;
    r.virtualKey = virtualKey;
    r.extended = extended;
    r.down = down;
    // The lock flag changes even when there is nothing to send the key to.
    r.keyCode = applyLockKey(session().locks, keyCode, down);
    if (keyboard == nullptr) {
        diagOut("keyboardaction is is null\n");
        return false;
    }
    return guarded(
        "KeyboardAction", [&] { return keyboard->keyAction(r); }, false);
}

bool mouseAction(RMMouse* mouse, int32_t x, int32_t y, int32_t buttons, int32_t wheel) {
    if (mouse == nullptr) {
        diagOut("desktop is null\n");
        return false;
    }
    // The host counts wheel steps the other way round.
    const PointerRecord r{x, y, buttons, static_cast<int32_t>(0u - static_cast<uint32_t>(wheel))};
    return guarded(
        "MouseAction", [&] { return mouse->pointerAction(r); }, false);
}

// A result of 0 also stands for a missing mouse or a failed read, not just for mode 0.
int32_t getMouseMode(RMMouse* mouse) {
    return withComponent("getMouseMode", mouse, int32_t{0}, [](RMMouse& m) {
        InputStatus s;
        return static_cast<int32_t>(m.getStatus(s).mode);
    });
}

bool setMouseMode(RMMouse* mouse, int32_t mode) {
    return withComponent("setMouseMode", mouse, false, [mode](RMMouse& m) {
        InputStatus s;
        // The present status is read first, so that sending it back changes the mode and keeps the
        // other fields.
        m.getStatus(s);
        s.mode = static_cast<uint32_t>(mode);
        return m.setStatus(s);
    });
}

void syncMouse() { session().mouseSyncPending.store(1, std::memory_order_relaxed); }

bool updateInfo(RMMouse* mouse) {
    return withComponent("updateInfo", mouse, false, [](RMMouse& m) { return m.queryStatus(); });
}

bool hotPlug(RMMouse* mouse) {
    return withComponent("hotPlug", mouse, false, [](RMMouse& m) { return m.sendHotPlug(); });
}

bool sendPrivilegeCtrl(RMPrivilege* privilege, int32_t code, std::span<const uint8_t> data) {
    diagOut("In JNI function: sendPrivilegeCtrl\n");
    if (data.size() < RFBPrivilege::kSentDataSize) {
        const long held = static_cast<long>(data.size());
        diagOut("[sendPrivilegeCtrl] the data array holds %ld bytes, %d are needed; nothing is sent\n", held,
                RFBPrivilege::kSentDataSize);
        return false;
    }
    return withComponent("sendPrivilegeCtrl", privilege, false,
                         [code, data](RMPrivilege& p) { return p.sendPrivilegeCtrl(code, data.data()); });
}

namespace {

// The session's desktop as a SessionUse holds it for the call, and a component of it.
template <typename Held, typename Entry>
auto onDesktop(Held Desktop::*component, Entry entry) {
    const SessionUse use;
    Desktop* desktop = use.desktop();
    return entry(desktop != nullptr ? (desktop->*component).get() : nullptr);
}

}  // namespace

bool keyboardAction(int32_t virtualKey, int32_t keyCode, int32_t extended, int32_t down) {
    return onDesktop(&Desktop::keyboard,
                     [&](RMKeyboard* k) { return keyboardAction(k, virtualKey, keyCode, extended, down); });
}

bool mouseAction(int32_t x, int32_t y, int32_t buttons, int32_t wheel) {
    return onDesktop(&Desktop::mouse, [&](RMMouse* m) { return mouseAction(m, x, y, buttons, wheel); });
}

int32_t getMouseMode() {
    return onDesktop(&Desktop::mouse, [](RMMouse* m) { return getMouseMode(m); });
}

bool setMouseMode(int32_t mode) {
    return onDesktop(&Desktop::mouse, [mode](RMMouse* m) { return setMouseMode(m, mode); });
}

bool updateInfo() {
    return onDesktop(&Desktop::mouse, [](RMMouse* m) { return updateInfo(m); });
}

bool hotPlug() {
    return onDesktop(&Desktop::mouse, [](RMMouse* m) { return hotPlug(m); });
}

bool sendPrivilegeCtrl(int32_t code, std::span<const uint8_t> data) {
    return onDesktop(&Desktop::privilege, [&](RMPrivilege* p) { return sendPrivilegeCtrl(p, code, data); });
}

}  // namespace remotevideo::entry
