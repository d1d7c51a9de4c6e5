#include "host/session.h"

#include "protocol/connection.h"

namespace remotevideo {

Session::Session() = default;
Session::~Session() = default;

Session& session() {
    static Session* const instance = new Session;
    return *instance;
}

}  // namespace remotevideo
