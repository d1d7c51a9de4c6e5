// The byte stream to the controller.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

#include "base/limits.h"
#include "platform/net.h"

namespace remotevideo {

class StreamSocket {
public:
    virtual ~StreamSocket() = default;
    // Opens the connection; false when no address of the host accepted in time.
    virtual bool connect() = 0;
    // One bounded read into buffer (not empty): at least 1 byte, at most its size and
    // INT_MAX, or an ErrMsg.
    virtual int read(std::span<uint8_t> buffer) = 0;
    // One bounded write of bytes (not empty): the count the platform took, at most INT_MAX,
    // or an ErrMsg.
    virtual int write(std::span<const uint8_t> bytes) = 0;
};

// A TCP client whose every wait is bounded. It also carries the playback source of session
// recording, which serves reads from a file instead of the network (the capture tee is the
// channel's, which knows what its readers consumed).
class TcpSocket final : public StreamSocket {
public:
    // How long one wait for the next byte (or for room to send) may take, and how long
    // connect may take over all the host's addresses together. A controller silent for 30
    // seconds while a message is due is taken as gone. Tests lower it.
    static constexpr int kDefaultWaitMillis = 30000;
    // The longest wait REMOTEVIDEO_SOCKET_WAIT_MS may ask for: an hour; beyond that a dead
    // link would pass for a hang.
    static constexpr int kMaxWaitMillis = 3600000;
    static std::atomic<int> defaultWaitMillis;

    TcpSocket(const char* host, int32_t port);
    ~TcpSocket() override;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Wraps a descriptor that is already connected, for peers made in the same process.
    static std::unique_ptr<TcpSocket> adopt(platform::SocketHandle connected);

    bool connect() override;
    int read(std::span<uint8_t> buffer) override;
    int write(std::span<const uint8_t> bytes) override;

    // The file is borrowed; session recording owns it.
    void setPlayback(bool on, std::FILE* file) {
        playbackOn_ = on ? 1 : 0;
        playbackFile_ = file;
    }
    bool playbackOn() const { return playbackOn_ != 0; }

    // May change while another thread waits: the next wait takes the new value.
    void setWaitMillis(int millis) { waitMillis_.store(millis, std::memory_order_relaxed); }
    int waitMillis() const { return waitMillis_.load(std::memory_order_relaxed); }
    // One limit for a whole exchange (a set-up call): every wait of connect, read and write
    // ends by then, however the peer spaces its bytes. limitMillis is what the line of a
    // time-out names. clearDeadline: each wait has the wait limit again.
    void setDeadline(std::chrono::steady_clock::time_point deadline, int limitMillis);
    void clearDeadline() { deadlineTicks_.store(0, std::memory_order_relaxed); }
    // How long the next wait may take, and whether the deadline rather than the wait limit
    // bounds it; a deadline already passed is a time-out at once.
    int nextWait(bool& byDeadline) const;
    // What connect hands its sockets to, so that another thread can end it (null: none).
    void setAbort(platform::ConnectAbort* abort) { abort_ = abort; }
    platform::SocketHandle handle() const { return socket_; }

private:
    char host_[kHostFieldSize] = {};
    int32_t port_ = 0;
    int32_t playbackOn_ = 0;
    std::FILE* playbackFile_ = nullptr;
    [[noreturn]] void timedOut(bool byDeadline, bool reading) const;

    platform::SocketHandle socket_ = platform::kInvalidSocket;
    std::atomic<int> waitMillis_;
    // steady_clock ticks; 0: no deadline.
    std::atomic<int64_t> deadlineTicks_{0};
    int deadlineLimitMillis_ = 0;
    platform::ConnectAbort* abort_ = nullptr;
};

}  // namespace remotevideo
