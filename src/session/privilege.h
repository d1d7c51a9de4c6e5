// Privilege-control messages between the controller and the host, and the store of the
// viewer configuration that the controller announces at login.
#pragma once

#include <cstdint>

#include "input/cryto.h"

namespace remotevideo {

class RFBProtocol;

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

    explicit RFBPrivilege(RFBProtocol* protocol) : protocol_(protocol) {}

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
    RFBProtocol* protocol_;
    uint32_t firstValue_ = 0;
    uint32_t secondValue_ = 0;
    uint8_t data_[kReceivedDataSize] = {};
    RFBKMCryto cipher_;  // privilege messages are not enciphered; kept with the object all the same
};

}  // namespace remotevideo
