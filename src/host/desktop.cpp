#include "host/desktop.h"

#include "input/keyboard.h"
#include "input/mouse.h"
#include "protocol/protocol.h"
#include "screen/screen.h"
#include "session/privilege.h"

namespace remotevideo {

Desktop::Desktop() = default;

std::unique_ptr<Desktop> makeDesktop(RFBProtocol& protocol) {
    auto desktop = std::make_unique<Desktop>();
    desktop->keyboard = std::make_unique<RFBKeyboard>(&protocol);
    desktop->mouse = std::make_unique<RFBMouse>(&protocol);
    auto screen = std::make_unique<RFBScreen>(&protocol);
    RFBScreen* screenPtr = screen.get();
    desktop->screen = std::move(screen);
    desktop->privilege = std::make_unique<RFBPrivilege>(&protocol);
    protocol.bindComponents(desktop->mouse.get(), desktop->keyboard.get(), screenPtr, desktop->privilege.get());
    return desktop;
}
// The components go in the reverse order of their making.
Desktop::~Desktop() {
    privilege.reset();
    screen.reset();
    mouse.reset();
    keyboard.reset();
}

}  // namespace remotevideo
