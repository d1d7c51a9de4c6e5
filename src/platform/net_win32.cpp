// Windows sockets behind the same interface as the POSIX build.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdio>
#include <new>
#include <utility>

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
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(code),
                               0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
    if (n == 0) {
        std::snprintf(text, sizeof text, "error %d", code);
        return text;
    }
    text[n] = '\0';
    return text;
}

// Not inherited by child processes, as the POSIX build's socket is close-on-exec. Systems
// before the flag refuse it: they get the socket made so after it is opened.
SocketHandle openSocket(const ResolvedAddress* a) {
    SOCKET s = ::WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0,
                            WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET && ::WSAGetLastError() == WSAEINVAL) {
        s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s != INVALID_SOCKET) (void)::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    }
    return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

namespace {

DWORD WINAPI detachedMain(LPVOID param) {
    auto* start = static_cast<std::pair<void (*)(void*), void*>*>(param);
    const auto body = *start;
    delete start;
    body.first(body.second);
    return 0;
}

}  // namespace

// The system's own thread call, as for the keyboard hook's thread.
bool startDetachedThread(void (*body)(void*), void* arg) {
    auto* start = new (std::nothrow) std::pair<void (*)(void*), void*>(body, arg);
    if (start == nullptr) return false;
    HANDLE thread = ::CreateThread(nullptr, 0, detachedMain, start, 0, nullptr);
    if (thread == nullptr) {
        delete start;
        return false;
    }
    ::CloseHandle(thread);
    return true;
}

int lastSocketError() { return ::WSAGetLastError(); }

std::string socketErrorText(int code) { return AddressList::errorText(code); }

// Without blocking, so that a peer that never answers costs the time limit and not the
// system's SYN retries. A refusal shows in the exception set. A shutdown does not end the
// wait for a socket that is not connected yet, so the wait looks at the abort every 50 ms.
ConnectResult connectSocket(SocketHandle s, const ResolvedAddress* a, int timeoutMillis, const ConnectAbort* abort,
                            int* error) {
    *error = 0;
    const SOCKET sock = static_cast<SOCKET>(s);
    u_long nonBlocking = 1;
    if (::ioctlsocket(sock, FIONBIO, &nonBlocking) != 0) {
        *error = ::WSAGetLastError();
        return ConnectResult::Failed;
    }
    ConnectResult result = ConnectResult::Failed;
    if (::connect(sock, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) {
        result = ConnectResult::Connected;
    } else if (::WSAGetLastError() != WSAEWOULDBLOCK) {
        *error = ::WSAGetLastError();
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
        int rc = 0;
        fd_set writable;
        fd_set failed;
        for (;;) {
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(sock, &writable);
            FD_SET(sock, &failed);
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            const long slice = left < 0 ? 0 : left < 50 ? static_cast<long>(left) : 50;
            timeval tv{slice / 1000, (slice % 1000) * 1000};
            rc = ::select(0, nullptr, &writable, &failed, &tv);
            if (rc != 0 || left <= 50) break;
            if (abort != nullptr && abort->aborted()) {
                rc = -1;
                *error = WSAECONNABORTED;
                break;
            }
        }
        if (rc == 0) {
            result = ConnectResult::TimedOut;
        } else if (rc == SOCKET_ERROR) {
            if (*error == 0) *error = ::WSAGetLastError();
        } else {
            int soError = 0;
            int length = sizeof soError;
            if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length) != 0) {
                *error = ::WSAGetLastError();
            } else if (soError == 0 && FD_ISSET(sock, &writable)) {
                result = ConnectResult::Connected;
            } else {
                *error = soError;
            }
        }
    }
    u_long blocking = 0;
    if (::ioctlsocket(sock, FIONBIO, &blocking) != 0) return ConnectResult::Failed;
    return result;
}

void setNoDelay(SocketHandle s) {
    BOOL on = TRUE;
    (void)::setsockopt(static_cast<SOCKET>(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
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

long receiveSome(SocketHandle s, std::span<uint8_t> buffer) {
    int n = static_cast<int>(buffer.size() > 0x7fffffff ? 0x7fffffff : buffer.size());
    return ::recv(static_cast<SOCKET>(s), reinterpret_cast<char*>(buffer.data()), n, 0);
}

long sendSome(SocketHandle s, std::span<const uint8_t> bytes) {
    int n = static_cast<int>(bytes.size() > 0x7fffffff ? 0x7fffffff : bytes.size());
    return ::send(static_cast<SOCKET>(s), reinterpret_cast<const char*>(bytes.data()), n, 0);
}

void closeSocket(SocketHandle s) {
    if (s == kInvalidSocket) return;
    shutdownSocket(s);
    ::closesocket(static_cast<SOCKET>(s));
}

void shutdownSocket(SocketHandle s) {
    if (s != kInvalidSocket) ::shutdown(static_cast<SOCKET>(s), SD_BOTH);
}

}  // namespace remotevideo::platform
