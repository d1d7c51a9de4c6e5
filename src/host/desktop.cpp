#include "host/desktop.h"

#include "input/keyboard.h"
#include "input/mouse.h"
#include "protocol/protocol.h"
#include "screen/screen.h"
#include "session/privilege.h"

namespace remotevideo {

// Defined here because the constructor, too, may need the complete component types to destroy its
// members.
Desktop::Desktop() = default;

std::unique_ptr<Desktop> makeDesktop(RFBProtocol& protocol, const HostEventsLink& host, ViewerConfig& config) {
    SocketChannel& channel = *protocol.channel();
    auto desktop = std::make_unique<Desktop>();
    desktop->keyboard = std::make_unique<RFBKeyboard>(channel);
    desktop->mouse = std::make_unique<RFBMouse>(channel);
    desktop->screen = std::make_unique<RFBScreen>(channel, host);
    desktop->privilege = std::make_unique<RFBPrivilege>(channel, host, config);
    protocol.bindComponents(desktop->mouse.get(), desktop->keyboard.get(), desktop->screen.get(), desktop->privilege.get());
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
