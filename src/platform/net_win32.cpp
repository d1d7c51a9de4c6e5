// Windows sockets behind the same interface as the POSIX build.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>

#include "platform/net.h"
#include "platform/resolved_address.h"

namespace remotevideo::platform {

void startNetworking() {
    WSADATA data;
    (void)::WSAStartup(MAKEWORD(2, 0), &data);
}

// The system's message text for the code. The header's gai_strerrorA writes into one buffer
// for all threads; this one is per thread, and loses the line break that the texts end with.
const char* AddressList::errorText(int code) {
    thread_local char text[256];
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
    if (n == 0) {
        std::snprintf(text, sizeof text, "error %d", code);
        return text;
    }
    text[n] = '\0';
    return text;
}

SocketHandle openSocket(const ResolvedAddress* a) {
    SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

bool connectSocket(SocketHandle s, const ResolvedAddress* a) {
    return ::connect(static_cast<SOCKET>(s), a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0;
}

void setNoDelay(SocketHandle s) {
    BOOL on = TRUE;
    (void)::setsockopt(static_cast<SOCKET>(s), IPPROTO_TCP, TCP_NODELAY,
                       reinterpret_cast<const char*>(&on), sizeof on);
}

// select is safe here: a Windows fd_set is a list of handles, not a bit mask.
static WaitResult waitFor(SocketHandle s, bool forWrite, int timeoutMillis) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(static_cast<SOCKET>(s), &set);
    timeval tv{timeoutMillis / 1000, (timeoutMillis % 1000) * 1000};
    int rc = ::select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr, &tv);
    if (rc == SOCKET_ERROR) return WaitResult::Error;
    return rc == 0 ? WaitResult::Timeout : WaitResult::Ready;
}

WaitResult waitReadable(SocketHandle s, int timeoutMillis) { return waitFor(s, false, timeoutMillis); }
WaitResult waitWritable(SocketHandle s, int timeoutMillis) { return waitFor(s, true, timeoutMillis); }

long receiveSome(SocketHandle s, void* buffer, size_t length) {
    int n = static_cast<int>(length > 0x7fffffff ? 0x7fffffff : length);
    return ::recv(static_cast<SOCKET>(s), static_cast<char*>(buffer), n, 0);
}

long sendSome(SocketHandle s, const void* buffer, size_t length) {
    int n = static_cast<int>(length > 0x7fffffff ? 0x7fffffff : length);
    return ::send(static_cast<SOCKET>(s), static_cast<const char*>(buffer), n, 0);
}

void closeSocket(SocketHandle s) {
    if (s == kInvalidSocket) return;
    ::shutdown(static_cast<SOCKET>(s), SD_BOTH);
    ::closesocket(static_cast<SOCKET>(s));
}

}  // namespace remotevideo::platform
