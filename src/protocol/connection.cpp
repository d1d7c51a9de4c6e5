/*
 * Forwards the two handshake steps to the protocol object; without one, both return false.
 */
#include "protocol/connection.h"

#include "base/errmsg.h"
#include "platform/memory.h"

namespace remotevideo {

bool RMConnection::connect(ConnectParams params) {
    try {
        return protocol_ != nullptr && protocol_->connect(&params);
    } catch (const ErrMsg&) {
        return false;
    }
}

bool RMConnection::login(LoginRecord record) {
    bool ok = false;
    try {
        ok = protocol_ != nullptr && protocol_->login(&record);
    } catch (const ErrMsg&) {
        ok = false;
    }
    // Runs after an ErrMsg too: the protocol's login can throw before its own wipe.
    platform::secureWipe(&record, sizeof record);
    return ok;
}

}  // namespace remotevideo
