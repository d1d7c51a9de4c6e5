#include "host/input_entry.h"

#include <algorithm>
#include <climits>

#include "host/diag.h"
#include "host/errmsg.h"
#include "host/session.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "session/privilege.h"

namespace remotevideo::entry {

namespace {

void reportError(const char* entry, const ErrMsg& e) {
    diagOut("[%s] Error Code: %d\tReason: %s\n", entry, e.code, e.reason);
}

// Runs a send on a component that must exist; a missing one or a failure gives `failed`.
template <typename Component, typename Send, typename Result>
Result guarded(const char* entry, Component* component, Result failed, Send send) {
    if (component == nullptr) {
        diagOut("[%s] no viewer (call RemoteVideo.init first)\n", entry);
        return failed;
    }
    try {
        return send(*component);
    } catch (const ErrMsg& e) {
        reportError(entry, e);
    } catch (...) {
        diagOut("[%s] failed: out of memory\n", entry);
    }
    return failed;
}

}  // namespace

bool keyboardAction(RMKeyboard* keyboard, int32_t virtualKey, int32_t keyCode, int32_t extended, int32_t down) {
    KeyRecord r;
    r.virtualKey = virtualKey;
    r.extended = extended;
    r.down = down;
    // The lock flag changes even when there is nothing to send the key to.
    r.keyCode = applyLockKey(keyCode, down);
    if (keyboard == nullptr) {
        diagOut("keyboardaction is is null\n");
        return false;
    }
    try {
        return keyboard->keyAction(r);
    } catch (const ErrMsg& e) {
        reportError("KeyboardAction", e);
    } catch (...) {
        diagOut("[KeyboardAction] failed: out of memory\n");
    }
    return false;
}

bool mouseAction(RMMouse* mouse, int32_t x, int32_t y, int32_t buttons, int32_t wheel) {
    if (mouse == nullptr) {
        diagOut("desktop is null\n");
        return false;
    }
    try {
        // The host counts wheel steps the other way round.
        return mouse->pointerAction({x, y, buttons, static_cast<int32_t>(0u - static_cast<uint32_t>(wheel))});
    } catch (const ErrMsg& e) {
        reportError("MouseAction", e);
    } catch (...) {
        diagOut("[MouseAction] failed: out of memory\n");
    }
    return false;
}

int32_t getMouseMode(RMMouse* mouse) {
    return guarded("getMouseMode", mouse, int32_t{0}, [](RMMouse& m) {
        InputStatus s;
        return static_cast<int32_t>(m.getStatus(s).mode);
    });
}

bool setMouseMode(RMMouse* mouse, int32_t mode) {
    return guarded("setMouseMode", mouse, false, [mode](RMMouse& m) {
        InputStatus s;
        m.getStatus(s);
        s.mode = static_cast<uint32_t>(mode);
        return m.setStatus(s);
    });
}

void syncMouse() { session().mouseSyncPending.store(1, std::memory_order_relaxed); }

bool updateInfo(RMMouse* mouse) {
    return guarded("updateInfo", mouse, false, [](RMMouse& m) { return m.queryStatus(); });
}

bool hotPlug(RMMouse* mouse) {
    return guarded("hotPlug", mouse, false, [](RMMouse& m) { return m.sendHotPlug(); });
}

bool sendPrivilegeCtrl(RMPrivilege* privilege, int32_t code, const uint8_t* data, size_t length) {
    diagOut("In JNI function: sendPrivilegeCtrl\n");
    if (data == nullptr || length < RFBPrivilege::kSentDataSize) {
        long held = data == nullptr ? 0L : static_cast<long>(std::min<size_t>(length, LONG_MAX));
        diagOut("[sendPrivilegeCtrl] the data array holds %ld bytes, %d are needed; nothing is sent\n", held,
                RFBPrivilege::kSentDataSize);
        return false;
    }
    return guarded("sendPrivilegeCtrl", privilege, false,
                   [code, data](RMPrivilege& p) { return p.sendPrivilegeCtrl(code, data); });
}

}  // namespace remotevideo::entry
