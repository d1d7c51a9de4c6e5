#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/diag.h"
#include "base/errmsg.h"
#include "transport/stream_socket.h"

namespace remotevideo {

namespace {

// REMOTEVIDEO_SOCKET_WAIT_MS lowers (or raises) the wait for test set-ups that want a
// time-out without waiting 30 seconds.
int initialWaitMillis() {
    const char* text = std::getenv("REMOTEVIDEO_SOCKET_WAIT_MS");
    if (text == nullptr || *text == '\0') return TcpSocket::kDefaultWaitMillis;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 1 || value > TcpSocket::kMaxWaitMillis) {
        diagOut("REMOTEVIDEO_SOCKET_WAIT_MS is not a number of milliseconds from 1 to %d; using %d\n",
                TcpSocket::kMaxWaitMillis, TcpSocket::kDefaultWaitMillis);
        return TcpSocket::kDefaultWaitMillis;
    }
    return static_cast<int>(value);
}

}  // namespace

std::atomic<int> TcpSocket::defaultWaitMillis{initialWaitMillis()};

TcpSocket::TcpSocket(const char* host, int32_t port) : port_(port), waitMillis_(defaultWaitMillis.load()) {
    std::strncpy(host_, host, sizeof host_ - 1);
}

TcpSocket::~TcpSocket() { platform::closeSocket(socket_); }

std::unique_ptr<TcpSocket> TcpSocket::adopt(platform::SocketHandle connected) {
    auto s = std::make_unique<TcpSocket>("", 0);
    s->socket_ = connected;
    return s;
}

// Every resolved address is tried in order until one accepts: a name with an IPv6 and an
// IPv4 address must work where the controller answers on IPv4 alone. The wait limit bounds
// the whole of connect; each attempt may take an equal share of what is left, so a dead
// first address still leaves time for the others, and time a refusal does not use passes on.
bool TcpSocket::connect() {
    const std::string port = std::to_string(port_);
    platform::AddressList addresses;
    if (int rc = addresses.resolve(host_, port.c_str()); rc != 0) {
        diagErr("getaddrinfo: %s\n", platform::AddressList::errorText(rc));
        return false;
    }
    int remaining = 0;
    for (const platform::ResolvedAddress* a = addresses.first(); a != nullptr; a = platform::AddressList::next(a))
        ++remaining;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMillis_);
    platform::SocketHandle connected = platform::kInvalidSocket;
    platform::SocketHandle lastFailed = platform::kInvalidSocket;
    bool attempted = false;
    for (const platform::ResolvedAddress* a = addresses.first(); a != nullptr; a = platform::AddressList::next(a), --remaining) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (attempted && left <= 0) break;
        platform::SocketHandle s = platform::openSocket(a);
        if (s == platform::kInvalidSocket) {
            diagErr("socket() failed: %d\n", -1);
            continue;
        }
        attempted = true;
        const int share = static_cast<int>(std::max<long long>(1, left / remaining));
        if (platform::connectSocket(s, a, share) == platform::ConnectResult::Connected) {
            connected = s;
            break;
        }
        lastFailed = s;
        platform::closeSocket(s);
    }
    addresses.release();
    // One line for the whole attempt, as for a single address, naming the last one tried.
    if (connected == platform::kInvalidSocket && attempted) diagOut("connect failed sd:%d\n", static_cast<int>(lastFailed));
    if (connected != platform::kInvalidSocket) platform::setNoDelay(connected);
    socket_ = connected;
    return socket_ != platform::kInvalidSocket;
}

int TcpSocket::read(uint8_t* buffer, int length) {
    if (playbackOn_) {
        if (playbackFile_ == nullptr || std::feof(playbackFile_)) throw ErrMsg(ErrMsg::kPlaybackDamaged, "Read: File maybe curropted\n");
        size_t n = std::fread(buffer, 1, static_cast<size_t>(length), playbackFile_);
        if (n == 0) throw ErrMsg(ErrMsg::kPlaybackEnd, "Read: File closed\n");
        return static_cast<int>(n);
    }
    switch (platform::waitReadable(socket_, waitMillis_)) {
        case platform::WaitResult::Error: throw ErrMsg(ErrMsg::kSocketFailure, "Socket Read Failed\n");
        case platform::WaitResult::Timeout: throw ErrMsg(ErrMsg::kSocketTimeout, "Socket Read Timeout\n");
        case platform::WaitResult::Ready: break;
    }
    long n = platform::receiveSome(socket_, buffer, static_cast<size_t>(length));
    if (n <= 0) throw ErrMsg(ErrMsg::kSocketFailure, "Read: Socket closed\n");
    return static_cast<int>(n);
}

int TcpSocket::write(const uint8_t* buffer, int length) {
    switch (platform::waitWritable(socket_, waitMillis_)) {
        case platform::WaitResult::Error: throw ErrMsg(ErrMsg::kSocketFailure, "Socket Write Failed\n");
        case platform::WaitResult::Timeout: throw ErrMsg(ErrMsg::kSocketTimeout, "Socket Write Timeout\n");
        case platform::WaitResult::Ready: break;
    }
    long n = platform::sendSome(socket_, buffer, static_cast<size_t>(length));
    if (n < 0) throw ErrMsg(ErrMsg::kSocketFailure, "Write: Socket closed\n");
    return static_cast<int>(n);
}

}  // namespace remotevideo
