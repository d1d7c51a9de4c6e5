// Privilege-control messages between the controller and the host, and the store of the
// viewer configuration that the controller announces at login.
#pragma once

#include <cstdint>

#include "base/host_events.h"
#include "transport/event_cipher.h"
#include "transport/socket_channel.h"

namespace remotevideo {

// The viewer configuration that the controller announces at login: a type (-1 before any)
// and four bytes, handed to the host's setViewerConfig when a viewer is set up.
struct ViewerConfig {
    int32_t type = -1;
    uint8_t data[4] = {};
};

class RMPrivilege {
public:
    virtual ~RMPrivilege() = default;
    virtual bool readPrivilegeCtrl() { return true; }
    virtual bool notifyPrivilegeCtrl() { return true; }
    virtual bool sendPrivilegeCtrl(int32_t, const uint8_t*) { return true; }
    virtual bool storeViewerConfig(int32_t, const uint8_t*) { return true; }
};

class RFBPrivilege : public RMPrivilege {
public:
    // The data blocks of the two privilege messages, fixed by their wire forms: 256 bytes
    // from the controller, 64 bytes to it.
    static constexpr int kReceivedDataSize = 256;
    static constexpr int kSentDataSize = 64;

    // The channel, the link and the store stay valid for the object's life.
    RFBPrivilege(SocketChannel& channel, const HostEventsLink& host, ViewerConfig& config)
        : channel_(channel), host_(host), config_(config) {}

    // The body of server message 57: two 32-bit values and 256 bytes, handed to the host.
    bool readPrivilegeCtrl() override;
    // Calls the host's privilegeCtrl with the last message; nothing when no host is bound.
    bool notifyPrivilegeCtrl() override;
    // Client message 56 with the code, a zero field and the 64 bytes at data.
    bool sendPrivilegeCtrl(int32_t code, const uint8_t* data) override;
    // Stores the type and the 4 bytes as a bounded text copy: the first zero byte and
    // every byte after it are stored as zero.
    bool storeViewerConfig(int32_t type, const uint8_t* config) override;

private:
    SocketChannel& channel_;
    const HostEventsLink& host_;
    ViewerConfig& config_;
    uint32_t firstValue_ = 0;
    uint32_t secondValue_ = 0;
    uint8_t data_[kReceivedDataSize] = {};
    RFBKMCryto cipher_;  // privilege messages are not enciphered; kept with the object all the same
};

}  // namespace remotevideo
