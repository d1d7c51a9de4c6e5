#include "session/privilege.h"

#include "base/host_events.h"
#include "base/message_types.h"

namespace remotevideo {

bool RFBPrivilege::readPrivilegeCtrl() {
    SocketChannel& c = channel_;
    firstValue_ = c.readU32();
    secondValue_ = c.readU32();
    c.readExact(data_);
    notifyPrivilegeCtrl();
    return true;
}

bool RFBPrivilege::notifyPrivilegeCtrl() {
    if (HostEvents* host = host_.load())
        host->privilegeCtrl(static_cast<int32_t>(firstValue_), static_cast<int32_t>(secondValue_), data_);
    return true;
}

bool RFBPrivilege::sendPrivilegeCtrl(int32_t code, const uint8_t* data) {
    SocketChannel& c = channel_;
    SocketChannel::Message m(c);
    c.writeU8(client_msg::kPrivilegeControl);
    c.writeU32(static_cast<uint32_t>(code));
    c.writeU32(0);
    c.writeBytes({data, kSentDataSize});
    c.flush();
    return true;
}

bool RFBPrivilege::storeViewerConfig(int32_t type, const uint8_t* config) {
    config_.type = type;
    bool ended = false;
    for (int i = 0; i < 4; ++i) {
        // Once a zero is seen, config is not read again, so a text shorter than four bytes is safe
        // to pass; 5, 0, 7, 9 is stored as 5, 0, 0, 0.
        ended = ended || config[i] == 0;
        config_.data[i] = ended ? 0 : config[i];
    }
    return true;
}

}  // namespace remotevideo
