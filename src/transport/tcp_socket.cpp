#include <cstdlib>
#include <cstring>
#include <string>

#include "host/diag.h"
#include "host/errmsg.h"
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
    if (*end != '\0' || value < 1 || value > 3600000) {
        diagOut("REMOTEVIDEO_SOCKET_WAIT_MS is not a number of milliseconds from 1 to 3600000; using %d\n",
                TcpSocket::kDefaultWaitMillis);
        return TcpSocket::kDefaultWaitMillis;
    }
    return static_cast<int>(value);
}

}  // namespace

std::atomic<int> TcpSocket::defaultWaitMillis{initialWaitMillis()};

TcpSocket::TcpSocket(const char* host, int32_t port) : port_(port), waitMillis_(defaultWaitMillis.load()) {
    std::strncpy(host_, host, kHostSize - 1);
}

TcpSocket::~TcpSocket() { platform::closeSocket(socket_); }

std::unique_ptr<TcpSocket> TcpSocket::adopt(platform::SocketHandle connected) {
    auto s = std::make_unique<TcpSocket>("", 0);
    s->socket_ = connected;
    return s;
}

bool TcpSocket::connect() {
    const std::string port = std::to_string(port_);
    platform::AddressList addresses;
    if (int rc = addresses.resolve(host_, port.c_str()); rc != 0) {
        diagErr("getaddrinfo: %s\n", platform::AddressList::errorText(rc));
        return false;
    }
    platform::SocketHandle s = platform::kInvalidSocket;
    for (const platform::ResolvedAddress* a = addresses.first(); a != nullptr; a = platform::AddressList::next(a)) {
        s = platform::openSocket(a);
        if (s == platform::kInvalidSocket) {
            diagErr("socket() failed: %d\n", -1);
            continue;
        }
        // Only the first address that gave a socket is tried.
        if (!platform::connectSocket(s, a)) {
            diagOut("connect failed sd:%d\n", static_cast<int>(s));
            platform::closeSocket(s);
            s = platform::kInvalidSocket;
        }
        break;
    }
    addresses.release();
    if (s != platform::kInvalidSocket) platform::setNoDelay(s);
    socket_ = s;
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
    if (captureOn_ && captureFile_ != nullptr) {
        if (std::fwrite(buffer, 1, static_cast<size_t>(n), captureFile_) < static_cast<size_t>(n)) diagOut("fwrite Error\n");
    }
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
