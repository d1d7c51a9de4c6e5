// What RMConnection's entry points do apart from the JNI types: the JNI layer copies the
// host's fields into the records and calls these in between, in this order.
#pragma once

#include "base/records.h"

namespace remotevideo {

class SessionUse;

namespace entry {

// keepActive: a new connection may replace the current one only while no viewer is bound
// to it. Says why not in a line.
bool connectionMayBeReplaced();
// keepActive: closes and releases the current connection (and ends a keepActive still
// connecting), then connects a new one within one deadline, the socket wait, name look-up
// included. The connection becomes the session's only once its handshake went through; a
// destory or a newer keepActive meanwhile ends the connect at once, with a line.
bool keepActive(const ConnectParams& params);

// checkValidUser: the connection the call holds has had its handshake and no login yet.
// Says why not in a line.
bool loginMayBeTried(const SessionUse& use);
// checkValidUser: logs in, within one deadline for the whole exchange; an accepted login's
// viewer configuration goes to the session, for the next RemoteVideo.init.
bool checkValidUser(const SessionUse& use, LoginRecord& record);

// setSocketWait: the wait of every later read, write and set-up call, and of the current
// connection's next ones. Says why not in a line.
bool setSocketWait(int millis);

}  // namespace entry

}  // namespace remotevideo
