#include "host/connection_entry.h"

#include <chrono>
#include <memory>
#include <string>

#include "base/diag.h"
#include "base/failure.h"
#include "host/session.h"
#include "protocol/connection.h"
#include "protocol/protocol.h"

namespace remotevideo::entry {

namespace {

bool refuseBoundViewer() {
    diagOut("[keepActive] the viewer is bound to the current connection; destroy it first\n");
    return false;
}

// Clears the limits a set-up call put on the socket, on every way out.
struct SocketLimits {
    explicit SocketLimits(TcpSocket* socket) : socket_(socket) {}
    ~SocketLimits() {
        if (socket_ != nullptr) {
            socket_->clearDeadline();
            socket_->setAbort(nullptr);
        }
    }
    SocketLimits(const SocketLimits&) = delete;
    SocketLimits& operator=(const SocketLimits&) = delete;
    TcpSocket* socket_;
};

}  // namespace

bool connectionMayBeReplaced() { return SessionUse().desktop() == nullptr || refuseBoundViewer(); }

bool keepActive(const ConnectParams& params) {
    failure::setPeer(std::string(params.host) + " port " + std::to_string(params.port));
    Session::PendingConnect pending;
    const int limit = TcpSocket::defaultWaitMillis.load();
    auto connection = std::make_unique<RMConnection>(std::make_unique<RFBProtocol>());
    RFBProtocol* protocol = connection->getProtocol();
    protocol->limitConnect(std::chrono::steady_clock::now() + std::chrono::milliseconds(limit), limit, &pending.abort);
    // A connection made before is closed first: one socket at a time. Calls still using it
    // (from another thread, or the call whose callback this is) keep it until they leave.
    // Checked again under the session's lock: a RemoteVideo.init on another thread may have
    // set a viewer up since connectionMayBeReplaced.
    if (!beginConnect(pending)) return refuseBoundViewer();
    bool ok = connection->connect(params);
    {
        SocketLimits clear(protocol->channel() != nullptr ? &protocol->channel()->socket() : nullptr);
        pending.abort.clearSocket();
    }
    if (!ok) connection.reset();  // closed now: a failed connection is nobody's
    ok = finishConnect(pending, std::move(connection));
    if (pending.endedBy != nullptr) {
        failure::overrule("the connect was ended by %s", pending.endedBy);
        diagOut("[keepActive] the connect to %s port %d was ended by %s\n", params.host, static_cast<int>(params.port),
                pending.endedBy);
    }
    return ok;
}

bool loginMayBeTried(const SessionUse& use) {
    RFBProtocol* protocol = use.protocol();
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
    RFBProtocol* protocol = use.protocol();
    // Two at once on one connection: the second would read the first one's answer.
    if (!protocol->claimLogin()) {
        diagOut("[checkValidUser] this connection has had its login (call RMConnection.keepActive first)\n");
        return false;
    }
    TcpSocket& socket = protocol->channel()->socket();
    const int limit = socket.waitMillis();
    socket.setDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(limit), limit);
    bool ok;
    {
        SocketLimits clear(&socket);
        ok = use.connection()->login(record);
    }
    if (!ok) {
        if (use.closed()) failure::overrule("the login was ended by RemoteVideo.destory or a newer keepActive");
        return false;
    }
    session().viewerConfig = protocol->viewerConfig();
    return true;
}

bool setSocketWait(int millis) {
    if (millis < 1 || millis > TcpSocket::kMaxWaitMillis) {
        diagOut("[setSocketWait] %d is not a number of milliseconds from 1 to %d; the wait stays %d ms\n", millis,
                TcpSocket::kMaxWaitMillis, TcpSocket::defaultWaitMillis.load());
        return false;
    }
    TcpSocket::defaultWaitMillis.store(millis);
    SessionUse use;
    RFBProtocol* protocol = use.protocol();
    if (protocol != nullptr && protocol->channel() != nullptr) protocol->channel()->socket().setWaitMillis(millis);
    return true;
}

}  // namespace remotevideo::entry
