#pragma once

#include <string>

#include "peer_stream.h"
#include "sim_options.h"

namespace sim {

struct LoginSeen {
    std::string user;  // as received, up to its first zero byte
    bool accepted = false;
};

enum class HandshakeResult {
    LoggedIn,
    VersionRejected,  // the viewer hung up after our version text
    NoSecurityType,
    LoginRefused,
};

// Serves version, security type, login and initialisation, from the controller's side.
HandshakeResult serveHandshake(PeerStream& peer, const SimOptions& options, LoginSeen& login);

}  // namespace sim
