// The resolver result list; getaddrinfo behaves alike on both platforms.
#include "platform/net.h"
#include "platform/resolved_address.h"

namespace remotevideo::platform {

AddressList::~AddressList() { release(); }

int AddressList::resolve(const char* host, const char* port) {
    release();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    int rc = ::getaddrinfo(host, port, &hints, &result);
    if (rc == 0) list_ = result;
    return rc;
}

const ResolvedAddress* AddressList::first() const {
    return static_cast<const ResolvedAddress*>(static_cast<addrinfo*>(list_));
}

const ResolvedAddress* AddressList::next(const ResolvedAddress* a) {
    return static_cast<const ResolvedAddress*>(a->ai_next);
}

void AddressList::release() {
    if (list_ != nullptr) ::freeaddrinfo(static_cast<addrinfo*>(list_));
    list_ = nullptr;
}

}  // namespace remotevideo::platform
