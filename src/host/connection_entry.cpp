#include "host/connection_entry.h"

#include <memory>
#include <mutex>

#include "base/diag.h"
#include "host/session.h"
#include "protocol/connection.h"
#include "protocol/protocol.h"

namespace remotevideo::entry {

namespace {

RFBProtocol* protocolOf(RMConnection* connection) {
    return connection != nullptr ? static_cast<RFBProtocol*>(connection->getProtocol()) : nullptr;
}

}  // namespace

bool connectionMayBeReplaced() {
    if (SessionUse().desktop() != nullptr) {
        diagOut("[keepActive] the viewer is bound to the current connection; destroy it first\n");
        return false;
    }
    return true;
}

bool keepActive(const ConnectParams& params) {
    Session& s = session();
    // A connection made before is closed and released first: one socket at a time.
    std::unique_ptr<RMConnection> previous;
    auto connection = std::make_unique<RMConnection>(std::make_unique<RFBProtocol>());
    RMConnection& made = *connection;
    {
        std::lock_guard<std::mutex> lock(s.useLock);
        previous = std::move(s.connection);
        s.connection = std::move(connection);
    }
    previous.reset();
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
