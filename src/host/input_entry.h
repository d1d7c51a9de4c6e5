// What the input and session-control entry points do, apart from the JNI types: the JNI
// layer hands in the component of the Desktop (null before RemoteVideo.init or after
// destory) and returns the result. None of these lets an exception out.
#pragma once

#include <cstddef>
#include <cstdint>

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
// data holds the first bytes of the host's array (up to 64), length the array's length.
bool sendPrivilegeCtrl(RMPrivilege* privilege, int32_t code, const uint8_t* data, size_t length);

}  // namespace entry

}  // namespace remotevideo
