#pragma once
// The resolver's own entry type, for the files that deal in it.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#endif

namespace remotevideo::platform {

struct ResolvedAddress : addrinfo {};

}  // namespace remotevideo::platform
