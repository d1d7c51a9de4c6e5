// The viewer's four components, made by RemoteVideo.init and released by RemoteVideo.destory.
#pragma once

#include <memory>

#include "base/host_events.h"

namespace remotevideo {

class RFBKeyboard;
class RFBMouse;
class RFBScreen;
class RFBPrivilege;
class RFBProtocol;
struct ViewerConfig;

struct Desktop {
    std::unique_ptr<RFBKeyboard> keyboard;
    std::unique_ptr<RFBMouse> mouse;
    std::unique_ptr<RFBScreen> screen;
    std::unique_ptr<RFBPrivilege> privilege;

    Desktop();
    ~Desktop();  // defined where the component types are complete
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;
};

// The four components on the protocol's channel (which must exist), bound to the protocol
// for dispatch. They make their callbacks through the link and keep the viewer
// configuration in the store given; both must outlive the desktop.
std::unique_ptr<Desktop> makeDesktop(RFBProtocol& protocol, const HostEventsLink& host, ViewerConfig& config);

}  // namespace remotevideo
