// What the entry points hold: the protocol object, with every handshake failure turned
// into a false result.
#pragma once

#include <cstdint>
#include <memory>

#include "base/records.h"
#include "protocol/protocol.h"

namespace remotevideo {

class RMConnection {
public:
    explicit RMConnection(std::unique_ptr<RFBProtocol> protocol) : protocol_(std::move(protocol)) {}
    virtual ~RMConnection() = default;
    RMConnection(const RMConnection&) = delete;
    RMConnection& operator=(const RMConnection&) = delete;

    virtual bool connect(ConnectParams params);
    virtual bool login(LoginRecord record);
    virtual int32_t unused() { return 0; }
    virtual RFBProtocol* getProtocol() { return protocol_.get(); }

private:
    std::unique_ptr<RFBProtocol> protocol_;
};

}  // namespace remotevideo
