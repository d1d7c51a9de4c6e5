// Privilege-control messages between the controller and the host, and the store of the
// viewer configuration that the controller announces at login.
#pragma once

#include <cstdint>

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
    explicit RFBPrivilege(RFBProtocol* protocol) : protocol_(protocol) {}

    // Stores the type and the 4 bytes as a bounded text copy: the first zero byte and
    // every byte after it are stored as zero.
    bool storeViewerConfig(int32_t type, const uint8_t* config) override;

private:
    RFBProtocol* protocol_;
    uint32_t firstValue_ = 0;
    uint32_t secondValue_ = 0;
    uint8_t data_[256] = {};
};

}  // namespace remotevideo
