#include "protocol/connection.h"

#include "base/errmsg.h"
#include "platform/memory.h"

namespace remotevideo {

// No line here: the layer that threw has noted its reason in the set-up call's scope
// (failure::note), and the entry point makes that the host's line, lastFailure, with the
// peer and the phase, which the ErrMsg's fixed text lacks.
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
