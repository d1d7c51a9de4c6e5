#include "session/privilege.h"

#include "host/host_events.h"
#include "host/session.h"
#include "protocol/message_types.h"
#include "protocol/protocol.h"

namespace remotevideo {

bool RFBPrivilege::readPrivilegeCtrl() {
    SocketChannel& c = *protocol_->channel();
    firstValue_ = c.readU32();
    secondValue_ = c.readU32();
    c.readExact(data_, sizeof data_);
    notifyPrivilegeCtrl();
    return true;
}

bool RFBPrivilege::notifyPrivilegeCtrl() {
    if (HostEvents* host = session().hostEvents)
        host->privilegeCtrl(static_cast<int32_t>(firstValue_), static_cast<int32_t>(secondValue_), data_);
    return true;
}

bool RFBPrivilege::sendPrivilegeCtrl(int32_t code, const uint8_t* data) {
    SocketChannel& c = *protocol_->channel();
    SocketChannel::Message m(c);
    c.writeU8(client_msg::kPrivilegeControl);
    c.writeU32(static_cast<uint32_t>(code));
    c.writeU32(0);
    c.writeBytes(data, kSentDataSize);
    c.flush();
    return true;
}

bool RFBPrivilege::storeViewerConfig(int32_t type, const uint8_t* config) {
    Session& s = session();
    s.viewerConfigType = type;
    bool ended = false;
    for (int i = 0; i < 4; ++i) {
        ended = ended || config[i] == 0;
        s.viewerConfigData[i] = ended ? 0 : config[i];
    }
    return true;
}

}  // namespace remotevideo
