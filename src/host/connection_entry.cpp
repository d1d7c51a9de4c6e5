#include "host/connection_entry.h"

#include <memory>

#include "base/diag.h"
#include "host/session.h"
#include "protocol/connection.h"
#include "protocol/protocol.h"

namespace remotevideo::entry {

namespace {

RFBProtocol* protocolOf(RMConnection* connection) {
    return connection != nullptr ? static_cast<RFBProtocol*>(connection->getProtocol()) : nullptr;
}

bool refuseBoundViewer() {
    diagOut("[keepActive] the viewer is bound to the current connection; destroy it first\n");
    return false;
}

}  // namespace

bool connectionMayBeReplaced() { return SessionUse().desktop() == nullptr || refuseBoundViewer(); }

bool keepActive(const ConnectParams& params) {
    // A connection made before is closed first: one socket at a time. Calls still using it
    // (from another thread, or the call whose callback this is) keep it until they leave.
    auto connection = std::make_unique<RMConnection>(std::make_unique<RFBProtocol>());
    RMConnection& made = *connection;
    // Checked again under the session's lock: a RemoteVideo.init on another thread may have
    // set a viewer up since connectionMayBeReplaced.
    if (!replaceConnection(std::move(connection))) return refuseBoundViewer();
    return made.connect(params);
}

bool loginMayBeTried(const SessionUse& use) {
    RFBProtocol* protocol = protocolOf(use.connection());
    if (protocol == nullptr || !protocol->connected()) {
        diagOut("[checkValidUser] not connected (call RMConnection.keepActive first)\n");
        return false;
    }
    if (protocol->loginTried()) {
        // The stream has moved past the login: another one would wait for bytes that never come.
        diagOut("[checkValidUser] this connection has had its login (call RMConnection.keepActive first)\n");
        return false;
    }
    return true;
}

bool checkValidUser(const SessionUse& use, LoginRecord& record) {
    if (!use.connection()->login(record)) return false;
    session().viewerConfig = protocolOf(use.connection())->viewerConfig();
    return true;
}

}  // namespace remotevideo::entry
