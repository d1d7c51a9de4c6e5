#include "transport/socket_channel.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "base/diag.h"
#include "platform/memory.h"
#include "transport/capture_file.h"

namespace remotevideo {

SocketChannel::SocketChannel(const char* host, int32_t port) : SocketChannel(std::make_unique<TcpSocket>(host, port)) {}

SocketChannel::SocketChannel(std::unique_ptr<TcpSocket> socket) : socket_(std::move(socket)) { platform::startNetworking(); }

SocketChannel::~SocketChannel() { wipeOutput(); }

// Leaves pos_ alone; the Message destructor rewinds it separately.
void SocketChannel::wipeOutput() { platform::secureWipe(out_, sizeof out_); }

void SocketChannel::sendAll(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) bytes = bytes.subspan(static_cast<size_t>(socket_->write(bytes)));
}

void SocketChannel::writeBytes(std::span<const uint8_t> bytes) {
    const size_t n = bytes.size();
    if (n == 0) return;  // an empty vector's data() may be null
    size_t pending = static_cast<size_t>(pos_ - out_);
    if (pending + n <= kOutputSize) {
        std::memcpy(pos_, bytes.data(), n);
        pos_ += n;
        return;
    }
    // Too big for what is left: what is pending goes first, then the value straight
    // from the caller's memory, so the wire order is the order of appending.
    pos_ = out_;
    sendAll({out_, pending});
    sendAll(bytes);
}

void SocketChannel::writeU8(uint8_t v) { writeBytes({&v, 1}); }

void SocketChannel::writeU16(uint16_t v) {
    uint8_t b[2];
    storeBE16(b, v);
    writeBytes(b);
}

void SocketChannel::writeU32(uint32_t v) {
    uint8_t b[4];
    storeBE32(b, v);
    writeBytes(b);
}

void SocketChannel::flush() {
    size_t pending = static_cast<size_t>(pos_ - out_);
    if (pending == 0) return;
    pos_ = out_;
    sendAll({out_, pending});
}

void SocketChannel::tee(std::span<const uint8_t> bytes) {
    if (capture_ == nullptr || bytes.empty()) return;
    capture_->write(bytes);
}

void SocketChannel::readExact(std::span<uint8_t> buffer) {
    uint8_t* const dst = buffer.data();
    const size_t n = buffer.size();
    size_t done = 0;
    if (socket_->playbackOn()) {
        // The file is read exactly (its stdio stream buffers): a recording's end and damage
        // show at the read that meets them.
        while (done < n) done += static_cast<size_t>(socket_->read(buffer.subspan(done)));
        return;
    }
    while (done < n) {
        const size_t missing = n - done;
        if (inPos_ == inEnd_) {
            if (missing >= kInputSize) {
                const auto got = static_cast<size_t>(socket_->read(buffer.subspan(done)));
                tee({dst + done, got});
                done += got;
                continue;
            }
            inPos_ = 0;
            inEnd_ = 0;
            inEnd_ = static_cast<size_t>(socket_->read({in_.get(), kInputSize}));
        }
        const size_t take = std::min(missing, inEnd_ - inPos_);
        std::memcpy(dst + done, in_.get() + inPos_, take);
        tee({in_.get() + inPos_, take});
        inPos_ += take;
        done += take;
    }
}

bool SocketChannel::awaitData(int millis) {
    if (inPos_ != inEnd_ || socket_->playbackOn()) return true;
    // The host's limits bound this wait too: where one is shorter, the read that follows
    // waits instead, and reports the time-out as any read does.
    bool byDeadline = false;
    if (socket_->nextWait(byDeadline) < millis) return true;
    return platform::waitReadable(socket_->handle(), millis) != platform::WaitResult::Timeout;
}

void SocketChannel::skipExact(uint64_t n) {
    if (socket_->playbackOn()) {
        uint8_t scratch[1024];
        while (n > 0) {
            const size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, sizeof scratch));
            readExact({scratch, chunk});
            n -= chunk;
        }
        return;
    }
    // Dropped where they lie in the input buffer, a receive at a time.
    while (n > 0) {
        if (inPos_ == inEnd_) {
            inPos_ = 0;
            inEnd_ = 0;
            inEnd_ = static_cast<size_t>(socket_->read({in_.get(), kInputSize}));
        }
        const size_t take = static_cast<size_t>(std::min<uint64_t>(n, inEnd_ - inPos_));
        tee({in_.get() + inPos_, take});
        inPos_ += take;
        n -= take;
    }
}

uint8_t SocketChannel::readU8() {
    uint8_t v;
    readExact({&v, 1});
    return v;
}

uint16_t SocketChannel::readU16() {
    uint8_t b[2];
    readExact(b);
    return loadBE16(b);
}

uint32_t SocketChannel::readU32() {
    uint8_t b[4];
    readExact(b);
    return loadBE32(b);
}

}  // namespace remotevideo
