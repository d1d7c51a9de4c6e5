// What the input and session-control entry points do, apart from the JNI types: the JNI
// layer hands in the component of the Desktop (null before RemoteVideo.init or after
// destory) and returns the result. None of these lets an exception out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace remotevideo {

class RMKeyboard;
class RMMouse;
class RMPrivilege;

namespace entry {

bool keyboardAction(RMKeyboard* keyboard, int32_t virtualKey, int32_t keyCode, int32_t extended, int32_t down);
bool mouseAction(RMMouse* mouse, int32_t x, int32_t y, int32_t buttons, int32_t wheel);
int32_t getMouseMode(RMMouse* mouse);
bool setMouseMode(RMMouse* mouse, int32_t mode);
void syncMouse();
bool updateInfo(RMMouse* mouse);
bool hotPlug(RMMouse* mouse);
// data: the host's array, or its first 64 bytes of a longer one; empty for none.
bool sendPrivilegeCtrl(RMPrivilege* privilege, int32_t code, std::span<const uint8_t> data);

// The same on the components of the session's desktop, held for the call (SessionUse): what
// the JNI layer calls.
bool keyboardAction(int32_t virtualKey, int32_t keyCode, int32_t extended, int32_t down);
bool mouseAction(int32_t x, int32_t y, int32_t buttons, int32_t wheel);
int32_t getMouseMode();
bool setMouseMode(int32_t mode);
bool updateInfo();
bool hotPlug();
bool sendPrivilegeCtrl(int32_t code, std::span<const uint8_t> data);

}  // namespace entry

}  // namespace remotevideo
