#include "protocol/protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/memory.h"
#include "session/privilege.h"

namespace remotevideo {

RFBProtocol::~RFBProtocol() = default;

bool RFBProtocol::connect(ConnectParams* params) {
    if (channel_ == nullptr) {
        channel_ = std::make_unique<SocketChannel>(params->host, params->port);
        if (!channel_->socket().connect()) return false;
    }
    connected_ = exchangeVersion() && chooseSecurityType();
    return connected_;
}

bool RFBProtocol::exchangeVersion() {
    char version[100] = {};
    channel_->readExact(version, 12);
    int major = -1;
    int minor = -1;
    if (std::sscanf(version, "RFB %03d.%03d\n", &major, &minor) != 2) return false;
    // Another version gets nothing back; the connection stays open.
    if (major != expectedMajor_ || minor != expectedMinor_) return false;
    SocketChannel::Message m(*channel_);
    channel_->writeBytes(version, 12);
    channel_->flush();
    return true;
}

bool RFBProtocol::chooseSecurityType() {
    uint8_t count = channel_->readU8();
    if (count == 0) {
        // RFB 3.8 failure: a reason follows. Read it so the stream stays in step.
        channel_->skipExact(channel_->readU32());
        return false;
    }
    // The last type offered is the one chosen.
    uint8_t type = 0;
    for (int i = 0; i < count; ++i) type = channel_->readU8();
    SocketChannel::Message m(*channel_);
    channel_->writeU8(type);
    channel_->flush();
    return true;
}

bool RFBProtocol::login(LoginRecord* record) {
    loginTried_ = true;
    channel_->skipExact(24);  // login preamble, unused
    {
        SocketChannel::Message m(*channel_, SocketChannel::Message::Content::Secret);
        channel_->writeBytes(record->userName, LoginRecord::kFieldSize);
        channel_->writeBytes(record->password, LoginRecord::kFieldSize);
        channel_->flush();
    }
    platform::secureWipe(record->userName, sizeof record->userName + sizeof record->password);

    if (channel_->readU32() != 0) {
        // The reason is read whole so the stream stays in step, and kept cut to its field.
        uint32_t length = channel_->readU32();
        uint32_t kept = std::min<uint32_t>(length, LoginRecord::kReasonSize - 1);
        channel_->readExact(record->reason, kept);
        record->reason[kept] = '\0';
        channel_->skipExact(length - kept);
        return false;
    }

    {
        SocketChannel::Message m(*channel_);
        channel_->writeU8(0);  // client initialisation: not shared
        channel_->flush();
    }

    // Server initialisation: nothing of it is kept but the vendor tail.
    channel_->readU16();  // width
    channel_->readU16();  // height
    channel_->skipExact(16);  // pixel format
    channel_->skipExact(channel_->readU32());  // desktop name
    channel_->skipExact(4);

    int32_t configType = static_cast<int32_t>(channel_->readU32());
    uint8_t configBytes[4];
    channel_->readExact(configBytes, sizeof configBytes);
    // Only the store of the privilege object is used: it makes no callback.
    static const HostEventsLink noHost{nullptr};
    RFBPrivilege store(*channel_, noHost, viewerConfig_);
    store.storeViewerConfig(configType, configBytes);
    return true;
}

}  // namespace remotevideo
