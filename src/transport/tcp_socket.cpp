/*
 * Connects, reads and writes one TCP socket under time limits, and reads from a playback file
 * instead while playback is on. Each wait is bounded by the socket's own wait limit or by a
 * deadline set from outside, whichever ends sooner. A failing read or write throws ErrMsg, with
 * the details of a socket failure left in failure::note first; connect reports by returning false.
 * Reads and writes may move fewer bytes than asked, so callers loop, as SocketChannel does.
 */
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/diag.h"
#include "base/errmsg.h"
#include "base/failure.h"
#include "transport/tcp_socket.h"

namespace remotevideo {

namespace {

// REMOTEVIDEO_SOCKET_WAIT_MS lowers (or raises) the wait for test set-ups that want a
// time-out without waiting 30 seconds.
int initialWaitMillis() {
    const char* text = std::getenv("REMOTEVIDEO_SOCKET_WAIT_MS");
    // Unset and empty both mean the default, without a diagnostic.
    if (text == nullptr || *text == '\0') return TcpSocket::kDefaultWaitMillis;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The check on end refuses trailing text such as "500ms", and also text without digits, where
    // strtol leaves end at the start. "0" fails the lower bound.
    if (*end != '\0' || value < 1 || value > TcpSocket::kMaxWaitMillis) {
        diagOut("REMOTEVIDEO_SOCKET_WAIT_MS is not a number of milliseconds from 1 to %d; using %d\n",
                TcpSocket::kMaxWaitMillis, TcpSocket::kDefaultWaitMillis);
        return TcpSocket::kDefaultWaitMillis;
    }
    return static_cast<int>(value);
}

}  // namespace

// Each socket copies this value when it is constructed, so a change reaches only sockets made
// later.
std::atomic<int> TcpSocket::defaultWaitMillis{initialWaitMillis()};

TcpSocket::TcpSocket(const char* host, int32_t port) : port_(port), waitMillis_(defaultWaitMillis.load()) {
    std::strncpy(host_, host, sizeof host_ - 1);
}

TcpSocket::~TcpSocket() { platform::closeSocket(socket_); }

// Takes over a handle that is already connected: the new object closes it in its destructor, so
// the caller must not. Host and port stay blank because connect is not needed.
std::unique_ptr<TcpSocket> TcpSocket::adopt(platform::SocketHandle connected) {
    auto s = std::make_unique<TcpSocket>("", 0);
    s->socket_ = connected;
    return s;
}

// Every resolved address is tried in order until one accepts: a name with an IPv6 and an
// IPv4 address must work where the controller answers on IPv4 alone. The wait limit (or the
// deadline) bounds the whole of connect, the name look-up included; each attempt may take an
// equal share of what is left, so a dead first address still leaves time for the others,
// and time a refusal does not use passes on.
bool TcpSocket::connect() {
    using Clock = std::chrono::steady_clock;
    const std::string port = std::to_string(port_);
    // Zero ticks mean that no deadline is set; the wait limit, counted from now, then serves as
    // one. With a deadline set, limit is used only in the messages.
    const int64_t ticks = deadlineTicks_.load(std::memory_order_relaxed);
    const int limit = ticks != 0 ? deadlineLimitMillis_ : waitMillis();
    const Clock::time_point deadline =
        ticks != 0 ? Clock::time_point(Clock::duration(ticks)) : Clock::now() + std::chrono::milliseconds(limit);
    platform::AddressList addresses;
    if (int rc = addresses.resolveBy(host_, port.c_str(), deadline, abort_); rc != 0) {
        switch (rc) {
            case platform::AddressList::kTimedOut:
                failure::note("the name was not resolved within %d ms", limit);
                diagErr("getaddrinfo: no answer within %d ms\n", limit);
                break;
            case platform::AddressList::kAborted: failure::note("the name look-up was ended"); break;
            case platform::AddressList::kTooManyPending:
                failure::note("%d earlier name look-ups have not finished; no further one is started",
                              platform::AddressList::kMaxPending);
                diagErr("getaddrinfo: %d earlier look-ups have not finished\n", platform::AddressList::kMaxPending);
                break;
            default:
                failure::note("the name was not resolved: %s", platform::AddressList::errorText(rc));
                diagErr("getaddrinfo: %s\n", platform::AddressList::errorText(rc));
        }
        return false;
    }
    int remaining = 0;
    // Counted beforehand, because each attempt's share of the time depends on how many addresses
    // are still to come.
    for (const platform::ResolvedAddress* a = addresses.first(); a != nullptr; a = platform::AddressList::next(a))
        ++remaining;
    const int total = remaining;
    platform::SocketHandle connected = platform::kInvalidSocket;
    platform::SocketHandle lastFailed = platform::kInvalidSocket;
    bool attempted = false;
    std::string lastReason;
    std::string lastAddress;
    for (const platform::ResolvedAddress* a = addresses.first(); a != nullptr;
         a = platform::AddressList::next(a), --remaining) {
        // Rounded up, so a remainder of 0.3 ms still counts as 1 ms and not as none.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Under the plain wait limit the first attempt is made even if the look-up used up the
        // time, with the 1 ms minimum below. A deadline from outside allows no such extra, so
        // nothing is tried once it has passed.
        if (left <= 0 && (attempted || ticks != 0)) {
            if (!attempted) lastReason = "no answer within " + std::to_string(limit) + " ms";
            break;
        }
        platform::SocketHandle s = platform::openSocket(a);
        if (s == platform::kInvalidSocket) {
            lastReason = platform::socketErrorText(platform::lastSocketError());
            diagErr("socket() failed: %d\n", -1);
            continue;
        }
        // The socket is handed to the abort object before the blocking connect. A refusal ends the
        // whole call, not just this address, and s must be closed here because socket_ does not
        // own it yet.
        if (abort_ != nullptr && !abort_->setSocket(s)) {
            platform::closeSocket(s);
            return false;
        }
        attempted = true;
        lastAddress = platform::addressText(a);
        // With 30000 ms left and three addresses the first gets 10000 ms. If it refuses after 100
        // ms, the second gets 29900 / 2 = 14950 ms.
        const int share = static_cast<int>(std::max<long long>(1, left / remaining));
        int error = 0;
        const platform::ConnectResult result = platform::connectSocket(s, a, share, abort_, &error);
        if (result == platform::ConnectResult::Connected) {
            connected = s;
            break;
        }
        lastReason = result == platform::ConnectResult::TimedOut ? "no answer within " + std::to_string(share) + " ms"
                     : error != 0                                ? platform::socketErrorText(error)
                                                                 : std::string("the connect failed");
        // Cleared before the close: the system may reuse the handle's number at once, and the
        // abort object must not be left holding a socket that is no longer ours.
        if (abort_ != nullptr) abort_->clearSocket();
        // Kept only as a number for the diagnostic line; the socket itself is closed next.
        lastFailed = s;
        platform::closeSocket(s);
    }
    addresses.release();
    if (connected == platform::kInvalidSocket) {
        // One line for the whole attempt, as for a single address, naming the last one tried.
        if (attempted) diagOut("connect failed sd:%d\n", static_cast<int>(lastFailed));
        if (total > 1 && !lastAddress.empty()) {
            failure::note("%s (at %s, the last of %d addresses)", lastReason.c_str(), lastAddress.c_str(), total);
        } else {
            // The reason is empty when the list held no address, since each failed attempt sets
            // one.
            failure::note("%s", lastReason.empty() ? "no address to connect to" : lastReason.c_str());
        }
    }
    // SocketChannel gathers a message before sending it, so holding back small segments to merge
    // them would only add delay.
    if (connected != platform::kInvalidSocket) platform::setNoDelay(connected);
    socket_ = connected;
    return socket_ != platform::kInvalidSocket;
}

// The limit in milliseconds serves only the messages; the waits follow the time point. A time
// point of exactly zero ticks is stored as 1, because zero stands for no deadline.
void TcpSocket::setDeadline(std::chrono::steady_clock::time_point deadline, int limitMillis) {
    deadlineLimitMillis_ = limitMillis;
    const int64_t ticks = deadline.time_since_epoch().count();
    deadlineTicks_.store(ticks != 0 ? ticks : 1, std::memory_order_relaxed);
}

// Returns the shorter of the wait limit and the time left to the deadline, and tells which one it
// was. With a limit of 30000 ms and 1200.4 ms left it gives 1201 and byDeadline true; with 40000
// ms left, 30000 and false. A deadline already passed gives 0 and true.
int TcpSocket::nextWait(bool& byDeadline) const {
    const int wait = waitMillis();
    byDeadline = false;
    const int64_t ticks = deadlineTicks_.load(std::memory_order_relaxed);
    if (ticks == 0) return wait;
    using Clock = std::chrono::steady_clock;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(Clock::time_point(Clock::duration(ticks)) - Clock::now()).count();
    if (left >= wait) return wait;
    byDeadline = true;
    return left > 0 ? static_cast<int>(left) : 0;
}

// Throws on every path. The Timeout cases in read and write have no break and rely on that.
void TcpSocket::timedOut(bool byDeadline, bool reading) const {
    if (byDeadline) {
        failure::note("no answer within the %d ms limit", deadlineLimitMillis_);
    } else {
        failure::note(reading ? "the controller sent nothing for %d ms" : "the controller took nothing for %d ms",
                      waitMillis());
    }
    if (reading) throw ErrMsg(ErrMsg::kSocketTimeout, "Socket Read Timeout\n");
    throw ErrMsg(ErrMsg::kSocketTimeout, "Socket Write Timeout\n");
}

int TcpSocket::read(std::span<uint8_t> buffer) {
    // The count is returned as an int, so a longer buffer is cut to INT_MAX.
    buffer = buffer.first(std::min<size_t>(buffer.size(), INT_MAX));
    if (playbackOn_) {
        // The end-of-file mark is set only by a read that ran into the end, so it tells a cut
        // record from a finished file. With 10 bytes left, a request for 16 returns 10, and the
        // caller's next read for the other 6 throws kPlaybackDamaged here. A file that ends
        // between requests gives 0 bytes below and kPlaybackEnd. The buffer must not be empty, or
        // it would look like that end.
        if (playbackFile_ == nullptr || std::feof(playbackFile_))
            throw ErrMsg(ErrMsg::kPlaybackDamaged, "Read: File maybe curropted\n");
        size_t n = std::fread(buffer.data(), 1, buffer.size(), playbackFile_);
        if (n == 0) throw ErrMsg(ErrMsg::kPlaybackEnd, "Read: File closed\n");
        return static_cast<int>(n);
    }
    bool byDeadline = false;
    const int wait = nextWait(byDeadline);
    // A passed deadline throws without looking at the socket, so a peer that keeps sending cannot
    // stretch it.
    if (byDeadline && wait == 0) timedOut(true, true);
    switch (platform::waitReadable(socket_, wait)) {
        case platform::WaitResult::Error:
            failure::note("waiting for the controller failed: %s",
                          platform::socketErrorText(platform::lastSocketError()).c_str());
            throw ErrMsg(ErrMsg::kSocketFailure, "Socket Read Failed\n");
        case platform::WaitResult::Timeout: timedOut(byDeadline, true);
        case platform::WaitResult::Ready: break;
    }
    long n = platform::receiveSome(socket_, buffer);
    if (n <= 0) {
        // Zero bytes mean an orderly close by the peer, less than zero an error. Both throw the
        // same code and only the note differs.
        if (n == 0) {
            failure::note("the controller closed the connection");
        } else {
            failure::note("%s", platform::socketErrorText(platform::lastSocketError()).c_str());
        }
        throw ErrMsg(ErrMsg::kSocketFailure, "Read: Socket closed\n");
    }
    return static_cast<int>(n);
}

// Playback is not consulted: writes go to the socket even while reads come from the file. The
// system may take only part of the bytes, and the caller sends the rest.
int TcpSocket::write(std::span<const uint8_t> bytes) {
    bytes = bytes.first(std::min<size_t>(bytes.size(), INT_MAX));
    bool byDeadline = false;
    const int wait = nextWait(byDeadline);
    if (byDeadline && wait == 0) timedOut(true, false);
    switch (platform::waitWritable(socket_, wait)) {
        case platform::WaitResult::Error:
            failure::note("waiting for the controller failed: %s",
                          platform::socketErrorText(platform::lastSocketError()).c_str());
            throw ErrMsg(ErrMsg::kSocketFailure, "Socket Write Failed\n");
        case platform::WaitResult::Timeout: timedOut(byDeadline, false);
        case platform::WaitResult::Ready: break;
    }
    long n = platform::sendSome(socket_, bytes);
    // Unlike in read, zero is no failure here: it is returned, and the caller's loop waits and
    // tries again.
    if (n < 0) {
        failure::note("%s", platform::socketErrorText(platform::lastSocketError()).c_str());
        throw ErrMsg(ErrMsg::kSocketFailure, "Write: Socket closed\n");
    }
    return static_cast<int>(n);
}

}  // namespace remotevideo
