#include "transport/socket_channel.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/byte_order.h"
#include "base/diag.h"
#include "platform/memory.h"
#include "transport/capture_file.h"

namespace remotevideo {

SocketChannel::SocketChannel(const char* host, int32_t port) : SocketChannel(std::make_unique<TcpSocket>(host, port)) {}

SocketChannel::SocketChannel(std::unique_ptr<TcpSocket> socket) : socket_(std::move(socket)) { platform::startNetworking(); }

SocketChannel::~SocketChannel() { wipeOutput(); }

void SocketChannel::wipeOutput() { platform::secureWipe(out_, sizeof out_); }

void SocketChannel::sendAll(const uint8_t* p, size_t n) {
    while (n > 0) {
        int chunk = static_cast<int>(std::min<size_t>(n, INT_MAX));
        int sent = socket_->write(p, chunk);
        p += sent;
        n -= static_cast<size_t>(sent);
    }
}

void SocketChannel::writeBytes(const void* p, size_t n) {
    if (n == 0) return;  // an empty vector's data() may be null
    size_t pending = static_cast<size_t>(pos_ - out_);
    if (pending + n <= kOutputSize) {
        std::memcpy(pos_, p, n);
        pos_ += n;
        return;
    }
    // Too big for what is left: what is pending goes first, then the value straight
    // from the caller's memory, so the wire order is the order of appending.
    pos_ = out_;
    sendAll(out_, pending);
    sendAll(static_cast<const uint8_t*>(p), n);
}

void SocketChannel::writeU8(uint8_t v) { writeBytes(&v, 1); }

void SocketChannel::writeU16(uint16_t v) {
    uint8_t b[2];
    storeBE16(b, v);
    writeBytes(b, sizeof b);
}

void SocketChannel::writeU32(uint32_t v) {
    uint8_t b[4];
    storeBE32(b, v);
    writeBytes(b, sizeof b);
}

void SocketChannel::flush() {
    size_t pending = static_cast<size_t>(pos_ - out_);
    if (pending == 0) return;
    pos_ = out_;
    sendAll(out_, pending);
}

void SocketChannel::tee(const uint8_t* p, size_t n) {
    if (capture_ == nullptr || n == 0) return;
    capture_->write(p, n);
}

void SocketChannel::readExact(void* p, size_t n) {
    auto* dst = static_cast<uint8_t*>(p);
    size_t done = 0;
    if (socket_->playbackOn()) {
        // The file is read exactly (its stdio stream buffers): a recording's end and damage
        // show at the read that meets them.
        while (done < n)
            done += static_cast<size_t>(socket_->read(dst + done, static_cast<int>(std::min<size_t>(n - done, INT_MAX))));
        return;
    }
    while (done < n) {
        const size_t missing = n - done;
        if (inPos_ == inEnd_) {
            if (missing >= kInputSize) {
                const int got = socket_->read(dst + done, static_cast<int>(std::min<size_t>(missing, INT_MAX)));
                tee(dst + done, static_cast<size_t>(got));
                done += static_cast<size_t>(got);
                continue;
            }
            inPos_ = 0;
            inEnd_ = 0;
            inEnd_ = static_cast<size_t>(socket_->read(in_.get(), static_cast<int>(kInputSize)));
        }
        const size_t take = std::min(missing, inEnd_ - inPos_);
        std::memcpy(dst + done, in_.get() + inPos_, take);
        tee(in_.get() + inPos_, take);
        inPos_ += take;
        done += take;
    }
}

bool SocketChannel::awaitData(int millis) {
    if (inPos_ != inEnd_ || socket_->playbackOn()) return true;
    return platform::waitReadable(socket_->handle(), millis) != platform::WaitResult::Timeout;
}

void SocketChannel::skipExact(uint64_t n) {
    if (socket_->playbackOn()) {
        uint8_t scratch[1024];
        while (n > 0) {
            const size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, sizeof scratch));
            readExact(scratch, chunk);
            n -= chunk;
        }
        return;
    }
    // Dropped where they lie in the input buffer, a receive at a time.
    while (n > 0) {
        if (inPos_ == inEnd_) {
            inPos_ = 0;
            inEnd_ = 0;
            inEnd_ = static_cast<size_t>(socket_->read(in_.get(), static_cast<int>(kInputSize)));
        }
        const size_t take = static_cast<size_t>(std::min<uint64_t>(n, inEnd_ - inPos_));
        tee(in_.get() + inPos_, take);
        inPos_ += take;
        n -= take;
    }
}

uint8_t SocketChannel::readU8() {
    uint8_t v;
    readExact(&v, 1);
    return v;
}

uint16_t SocketChannel::readU16() {
    uint8_t b[2];
    readExact(b, 2);
    return loadBE16(b);
}

uint32_t SocketChannel::readU32() {
    uint8_t b[4];
    readExact(b, 4);
    return loadBE32(b);
}

}  // namespace remotevideo
