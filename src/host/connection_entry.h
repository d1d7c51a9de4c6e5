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
// keepActive: closes and releases the current connection, then connects a new one.
bool keepActive(const ConnectParams& params);

// checkValidUser: the connection the call holds has had its handshake and no login yet.
// Says why not in a line.
bool loginMayBeTried(const SessionUse& use);
// checkValidUser: logs in; an accepted login's viewer configuration goes to the session,
// for the next RemoteVideo.init.
bool checkValidUser(const SessionUse& use, LoginRecord& record);

}  // namespace entry

}  // namespace remotevideo
