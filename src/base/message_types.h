// The type byte that opens every message, for each direction. The protocol, the components
// that send their own messages and the simulated controller all take them from here.
#pragma once

#include <cstdint>

namespace remotevideo {

// From the controller to the viewer.
namespace server_msg {
constexpr uint8_t kFramebufferUpdate = 0;
constexpr uint8_t kCursor = 4;
constexpr uint8_t kKeepAliveRequest = 22;
constexpr uint8_t kKeyboardStatusReply = 53;  // keyboard status, then mouse status
constexpr uint8_t kMouseStatusReply = 55;
constexpr uint8_t kPrivilegeControl = 57;
constexpr uint8_t kScreenUILangConf = 60;
}  // namespace server_msg

// From the viewer to the controller.
namespace client_msg {
constexpr uint8_t kFramebufferUpdateRequest = 3;
constexpr uint8_t kKeyEvent = 4;
constexpr uint8_t kPointerEvent = 5;
constexpr uint8_t kMouseSync = 7;
constexpr uint8_t kMouseMode = 8;
constexpr uint8_t kMessage21 = 21;  // the screen's sendMessage21
constexpr uint8_t kKeepAliveAck = 22;
constexpr uint8_t kMessage23 = 23;  // the screen's sendMessage23
constexpr uint8_t kCursorRequest = 25;
constexpr uint8_t kLevelMode = 50;  // the screen's setScreenInfo
constexpr uint8_t kKeyboardStatusQuery = 53;
constexpr uint8_t kMouseStatusSet = 54;
constexpr uint8_t kMouseStatusQuery = 55;
constexpr uint8_t kPrivilegeControl = 56;
constexpr uint8_t kHotPlugRequest = 58;
constexpr uint8_t kLanguageRequest = 60;
constexpr uint8_t kLanguageSetting = 61;
}  // namespace client_msg

}  // namespace remotevideo
