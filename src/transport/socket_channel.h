// The connection as the message readers and writers see it: exact reads served from what
// one receive brought, and an output buffer filled under the send lock and sent with one
// flush, so that messages from different threads never interleave on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>

#include "base/mutex.h"
#include "transport/tcp_socket.h"

namespace remotevideo {

class CaptureWriter;

class SocketChannel {
public:
    // Every client message is built whole here and leaves in one send: the largest, privilege
    // control, takes 73 bytes. A longer write goes straight from the caller's memory.
    static constexpr size_t kOutputSize = 1518;
    // One receive takes up to this much of what has arrived, and the fields are served from
    // it: a stream of small messages costs a receive per block, not a wait and a receive per
    // field. A field at least this long is received straight into the reader's memory.
    static constexpr size_t kInputSize = 65536;

    SocketChannel(const char* host, int32_t port);
    explicit SocketChannel(std::unique_ptr<TcpSocket> socket);
    ~SocketChannel();
    SocketChannel(const SocketChannel&) = delete;
    SocketChannel& operator=(const SocketChannel&) = delete;

    // Holds the send lock for one outgoing message. Bytes still pending when it ends
    // (a write threw half-way) are dropped, so the next sender starts clean. A secret
    // message is wiped from the buffer when it ends, sent or not: the short messages
    // after it would leave most of it there for the rest of the session.
    class SCOPED_CAPABILITY Message {
    public:
        enum class Content { Plain, Secret };
        explicit Message(SocketChannel& channel, Content content = Content::Plain) ACQUIRE(channel.sendLock_)
            : channel_(channel), secret_(content == Content::Secret), lock_(channel.sendLock_) {}
        ~Message() RELEASE() {
            if (secret_) channel_.wipeOutput();
            channel_.pos_ = channel_.out_;
        }
        Message(const Message&) = delete;
        Message& operator=(const Message&) = delete;

    private:
        SocketChannel& channel_;
        bool secret_;
        MutexLock lock_;
    };

    // Senders: only while a Message is held.
    void writeU8(uint8_t v) REQUIRES(sendLock_);
    void writeU16(uint16_t v) REQUIRES(sendLock_);
    void writeU32(uint32_t v) REQUIRES(sendLock_);
    void writeBytes(std::span<const uint8_t> bytes) REQUIRES(sendLock_);
    void flush() REQUIRES(sendLock_);

    // Readers: exactly as many bytes as buffer holds. Bytes received beyond them wait in the
    // input buffer for the next read; in playback the file is read exactly, and buffered
    // network bytes wait until it ends.
    void readExact(std::span<uint8_t> buffer);
    // Whether a byte can be read without waiting longer than millis: one is buffered, or the
    // socket has one (or failed, which the next read reports). Playback has one always, and
    // so has a socket whose wait limit or deadline is shorter than millis: the next read
    // keeps to that.
    bool awaitData(int millis);
    // Reads and drops exactly n bytes, for fields whose content is not kept.
    void skipExact(uint64_t n);
    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32();

    TcpSocket& socket() { return *socket_; }

    // The capture tee: while it is on, every byte a reader consumes from the network is also
    // handed to the capture (borrowed; session recording owns it), and no byte received ahead.
    // Set by the reading thread between messages.
    void setCapture(bool on, CaptureWriter* capture) { capture_ = on ? capture : nullptr; }

private:
    void sendAll(std::span<const uint8_t> bytes) REQUIRES(sendLock_);
    void wipeOutput() REQUIRES(sendLock_);
    void tee(std::span<const uint8_t> bytes);

    Mutex sendLock_;
    uint8_t out_[kOutputSize] GUARDED_BY(sendLock_);
    uint8_t* pos_ GUARDED_BY(sendLock_) = out_;
    std::unique_ptr<TcpSocket> socket_;
    std::unique_ptr<uint8_t[]> in_ = std::make_unique<uint8_t[]>(kInputSize);
    size_t inPos_ = 0;
    size_t inEnd_ = 0;
    CaptureWriter* capture_ = nullptr;
};

}  // namespace remotevideo
