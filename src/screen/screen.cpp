#include "screen/screen.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/byte_order.h"
#include "base/diag.h"
#include "base/host_events.h"
#include "base/message_types.h"
#include "video/frame_sink.h"

namespace remotevideo {

RMScreen::RMScreen(SocketChannel& channel, const HostEventsLink& host)
    : channel_(channel), host_(host), updates_(std::make_unique<UpdateList>()) {
    updates_->count = 0;
}

RMScreen::~RMScreen() = default;

// The video buffer is allocated once at full size, since createDecoder is given its address and
// later updates reuse it.
RFBScreen::RFBScreen(SocketChannel& channel, const HostEventsLink& host)
    : RMScreen(channel, host), videoData_(std::make_unique<uint8_t[]>(kVideoDataSize)) {}

RFBScreen::~RFBScreen() = default;

bool RFBScreen::requestUpdate(UpdateRequest request) {
    SocketChannel& channel = channel_;
    {
        SocketChannel::Message message(channel);
        if (request.incremental == 0 && wholeAlone_.load(std::memory_order_relaxed)) {
            // Under the send lock, so that nothing leaves between this look and the request.
            MutexLock lock(requestsLock_);
            heldForWhole_ = !unanswered_.empty();
            if (heldForWhole_) return false;
        }
        channel.writeU8(client_msg::kFramebufferUpdateRequest);
        channel.writeU8(static_cast<uint8_t>(request.incremental));
        channel.writeU16(static_cast<uint16_t>(request.x));
        channel.writeU16(static_cast<uint16_t>(request.y));
        channel.writeU16(static_cast<uint16_t>(request.width));
        channel.writeU16(static_cast<uint16_t>(request.height));
        channel.flush();
        MutexLock lock(requestsLock_);
        if (request.incremental == 0) heldForWhole_ = false;  // also when it no longer waits
        if (unanswered_.size() == kMaxUnanswered) unanswered_.pop_front();
        unanswered_.push_back({request.incremental != 0, RequestWindow::Clock::now()});
    }
    if (cursorRequestPending_.exchange(false, std::memory_order_relaxed)) requestCursor();
    return true;
}

bool RFBScreen::takeAnsweredRequest() {
    MutexLock lock(requestsLock_);
    if (unanswered_.empty()) return false;  // sent unasked
    const bool incremental = unanswered_.front().incremental;
    window_.noteAnswer(RequestWindow::Clock::now() - unanswered_.front().sent);
    unanswered_.pop_front();
    return !incremental;
}

void RFBScreen::setRequestsInFlight(int32_t setting) {
    MutexLock lock(requestsLock_);
    window_.setSetting(setting);
}

int RFBScreen::requestsDue(bool empty) {
    MutexLock lock(requestsLock_);
    return window_.requestsDue(static_cast<int>(unanswered_.size()), empty);
}

int RFBScreen::requestsOutstanding() {
    MutexLock lock(requestsLock_);
    return static_cast<int>(unanswered_.size());
}

bool RFBScreen::awaitNextMessage() {
    int wait;
    {
        MutexLock lock(requestsLock_);
        if (heldForWhole_ && unanswered_.empty()) return false;  // the whole request may leave
        wait = window_.fallbackWaitMillis(heldForWhole_);
        window_.fallbackDone();
    }
    if (wait < 0 || channel_.awaitData(wait)) return true;
    MutexLock lock(requestsLock_);
    if (heldForWhole_) {
        // Nothing for so long: the controller has answered them all, with fewer updates.
        unanswered_.clear();
    } else if (!unanswered_.empty()) {
        unanswered_.pop_front();
    }
    return false;
}

bool RFBScreen::requestCursor() {
    SocketChannel& channel = channel_;
    SocketChannel::Message message(channel);
    channel.writeU8(client_msg::kCursorRequest);
    channel.flush();
    return true;
}

bool RFBScreen::sendMessage23() {
    SocketChannel& channel = channel_;
    SocketChannel::Message message(channel);
    channel.writeU8(client_msg::kMessage23);
    channel.writeU8(1);
    channel.flush();
    return true;
}

bool RFBScreen::sendMessage21(uint32_t first, uint32_t second) {
    SocketChannel& channel = channel_;
    SocketChannel::Message message(channel);
    channel.writeU8(client_msg::kMessage21);
    channel.writeU32(first);
    channel.writeU32(second);
    channel.flush();
    return true;
}

bool RFBScreen::setScreenInfo(ScreenInfo info) {
    // Level and mode alone decide: if both are unchanged, nothing is stored or sent, whatever the
    // record's size and encoding say.
    if (info.level == level_.load(std::memory_order_relaxed) && info.mode == mode_.load(std::memory_order_relaxed)) {
        return true;
    }
    // The record comes from getScreenInfo; the update list stays the screen's own.
    width_.store(info.width, std::memory_order_relaxed);
    height_.store(info.height, std::memory_order_relaxed);
    level_.store(info.level, std::memory_order_relaxed);
    mode_.store(info.mode, std::memory_order_relaxed);
    encoding_.store(info.encoding, std::memory_order_relaxed);
    SocketChannel& channel = channel_;
    SocketChannel::Message message(channel);
    channel.writeU8(client_msg::kLevelMode);
    channel.writeU16(static_cast<uint16_t>(info.level));
    channel.writeU16(static_cast<uint16_t>(info.mode));
    channel.flush();
    return true;
}

ScreenInfo& RFBScreen::getScreenInfo(ScreenInfo& out) {
    out.width = width_.load(std::memory_order_relaxed);
    out.height = height_.load(std::memory_order_relaxed);
    out.level = level_.load(std::memory_order_relaxed);
    out.mode = mode_.load(std::memory_order_relaxed);
    out.encoding = encoding_.load(std::memory_order_relaxed);
    size_t count = 0;
    {
        MutexLock lock(decodeLock_);
        count = static_cast<size_t>(updates_->count);
    }
    out.updates = std::span<const UpdateRect>(updates_->rects, count);
    return out;
}

void RFBScreen::setBuffers(std::span<uint8_t> frameBuffer, std::span<uint8_t> cursorBuffer) {
    {
        MutexLock lock(cursorLock_);
        cursorComposed_ = false;
        cursorBuffer_ = cursorBuffer;
    }
    if (frameBuffer_.data() == nullptr) frameBuffer_ = frameBuffer;
}

bool RFBScreen::readFramebufferUpdate() {
    SocketChannel& channel = channel_;
    channel.skipExact(3);
    VideoHeader header{};
    header.x = channel.readU16();
    header.y = channel.readU16();
    // The screen keeps the wire's sign; the decoder gets the size without it.
    const int32_t width = static_cast<int16_t>(channel.readU16());
    const int32_t height = static_cast<int16_t>(channel.readU16());
    const int32_t lastWidth = width_.load(std::memory_order_relaxed);
    const int32_t lastHeight = height_.load(std::memory_order_relaxed);
    header.width = static_cast<uint16_t>(std::abs(width));
    header.height = static_cast<uint16_t>(std::abs(height));
    header.encoding = channel.readU32();
    width_.store(width, std::memory_order_relaxed);
    height_.store(height, std::memory_order_relaxed);
    encoding_.store(static_cast<int32_t>(header.encoding), std::memory_order_relaxed);

    if (!decoder_) {
        MutexLock cursor(cursorLock_);
        MutexLock lock(decodeLock_);
        decoder_ = createDecoder(header, std::span<const uint8_t>(videoData_.get(), kVideoDataSize), frameBuffer_);
        cursorComposed_ = false;
    }

    const int32_t cursorMode = static_cast<int32_t>(channel.readU32());
    const int32_t lastMode = cursorMode_.load(std::memory_order_relaxed);
    if (cursorMode != lastMode || width != lastWidth || height != lastHeight) {
        MutexLock lock(cursorLock_);
        cursorComposed_ = false;
        if (cursorMode == 1 && lastMode == 0) {
            cursorRequestPending_.store(true, std::memory_order_relaxed);
            cursorShapeValid_ = false;
        }
    }
    cursorMode_.store(cursorMode, std::memory_order_relaxed);

    const int32_t length = static_cast<int32_t>(channel.readU32());
    if (headerHook_ != nullptr) headerHook_(headerContext_);
    // An update that is not decoded changed no area: the last frame's list is not the host's
    // to repaint again.
    const bool decodable = length > 0 && decoder_ && static_cast<size_t>(length) <= kVideoDataSize;
    if (!decodable) {
        MutexLock lock(decodeLock_);
        updates_->count = 0;
    }
    if (length <= 0) return false;
    // Data that cannot be decoded (no decoder for its encoding, or more than the video
    // buffer holds) is still consumed, so that the next message is read in step.
    if (!decodable) {
        channel.skipExact(static_cast<uint64_t>(length));
        return false;
    }

    channel.readExact({videoData_.get(), static_cast<size_t>(length)});
    MutexLock cursor(cursorLock_);
    MutexLock lock(decodeLock_);
    VideoHeader& target = decoder_->videoHeader();
    target.x = header.x;
    target.y = header.y;
    target.width = header.width;
    target.height = header.height;
    target.encoding = header.encoding;
    target.dataLength = static_cast<uint32_t>(length);
    updates_->count = 0;
    const bool decoded = decoder_->decode(*updates_);
    // A frame that failed may have drawn anywhere before it stopped.
    if (!decoded || frameTouchedCursor(*updates_)) cursorComposed_ = false;
    level_.store(static_cast<int32_t>(target.level), std::memory_order_relaxed);
    mode_.store(static_cast<int32_t>(target.mode), std::memory_order_relaxed);
    checkFrameFits(target.width, target.height);
    return decoded;
}

void RFBScreen::checkFrameFits(uint16_t width, uint16_t height) {
    // The decoders draw only what fits and list only what they drew, so a frame larger than
    // the buffer would otherwise pass for one that shows. Frames of one size come by the
    // thousand: the line comes once for each new size.
    const FrameSize size{width, height, decoder_->frameBytes()};
    if (size == lastFrameSize_) return;
    lastFrameSize_ = size;
    if (size.bytes <= frameBuffer_.size()) return;
    diagOut("Frame buffer too small: a %ux%u screen needs %" PRIu64 " bytes, the buffer holds %" PRIu64
            "; only what fits is drawn\n",
            unsigned{width}, unsigned{height}, size.bytes, uint64_t{frameBuffer_.size()});
}

bool RFBScreen::frameTouchedCursor(const UpdateList& updates) const {
    if (cursorComposed_ == false || cursorMode_.load(std::memory_order_relaxed) == 0) return false;
    const int64_t left = cursorX_, top = cursorY_;
    const int64_t right = left + cursorWidth_, bottom = top + cursorHeight_;
    for (int32_t i = 0; i < updates.count; ++i) {
        const UpdateRect& r = updates.rects[i];
        if (UpdateList::isWholeFrame(r)) return true;
        // Entries name blocks by column and row of their own size.
        const int64_t x = int64_t{r.x} * r.w, y = int64_t{r.y} * r.h;
        if (x < right && x + r.w > left && y < bottom && y + r.h > top) return true;
    }
    return false;
}

bool RFBScreen::readCursor() {
    SocketChannel& channel = channel_;
    const auto x = static_cast<int32_t>(channel.readU32());
    const auto y = static_cast<int32_t>(channel.readU32());
    const auto width = static_cast<int32_t>(channel.readU32());
    const auto height = static_cast<int32_t>(channel.readU32());
    const auto hasShape = channel.readU32();
    int32_t kind = 0;
    bool shapeStored = false;
    uint8_t shape[2 * kMaxCursorPixels];
    if (hasShape == 1) {
        kind = static_cast<int32_t>(channel.readU32());
        const int64_t pixels = static_cast<int64_t>(width) * height;
        if (width >= 0 && height >= 0 && pixels <= kMaxCursorPixels) {
            channel.readExact({shape, static_cast<size_t>(2 * pixels)});
            shapeStored = true;
        } else if (pixels > 0) {
            // Too big for the shape buffer: consumed and refused.
            channel.skipExact(2 * static_cast<uint64_t>(pixels));
        }
    }
    {
        MutexLock lock(cursorLock_);
        if (hasShape == 1 || x != cursorX_ || y != cursorY_ || width != cursorWidth_ || height != cursorHeight_)
            cursorComposed_ = false;
        cursorX_ = x;
        cursorY_ = y;
        cursorWidth_ = width;
        cursorHeight_ = height;
        if (hasShape == 1) {
            cursorKind_ = kind;
            cursorShapeValid_ = shapeStored;
            if (shapeStored) {
                shapeWidth_ = width;
                shapeHeight_ = height;
                std::memcpy(cursorShape_, shape, 2 * static_cast<size_t>(width) * static_cast<size_t>(height));
            }
        }
    }
    if (cursorMode_.load(std::memory_order_relaxed) == 1) requestCursor();
    return true;
}

bool RFBScreen::readScreenUILangConf() {
    const auto value = static_cast<int32_t>(channel_.readU32());
    // The pointer is loaded once, so the test and the call use the same one. The value is already
    // read, so the stream stays in step without a host.
    if (HostEvents* host = host_.load()) host->screenUILangConf(value);
    return true;
}

// Bytes from one row to the next. A 1366 pixel screen takes 5464 bytes a row, but a codec that
// pads to 1376 pixels writes 5504. No lock is taken here; updateCursor holds decodeLock_ when it
// gets here through copyRect.
int32_t RFBScreen::frameStride() const {
    // The codec's rows may be padded past the screen width; the cursor background must
    // be read with the stride it wrote.
    const int32_t stride = decoder_ ? decoder_->rowStride() : 0;
    return stride > 0 ? stride : width_.load(std::memory_order_relaxed) * 4;
}

bool RFBScreen::copyRect(int32_t x, int32_t y, int32_t width, int32_t height, std::span<uint8_t> destination) {
    if (static_cast<int64_t>(y) + height > height_.load(std::memory_order_relaxed)) return false;
    if (height < 1) return true;
    if (x < 0 || y < 0 || width < 0 || frameBuffer_.data() == nullptr) return false;
    const int64_t stride = frameStride();
    const int64_t rowBytes = static_cast<int64_t>(width) * 4;
    const int64_t start = static_cast<int64_t>(y) * stride + static_cast<int64_t>(x) * 4;
    if (rowBytes > stride) return false;
    const auto rows = static_cast<size_t>(height);
    const auto rowStride = static_cast<size_t>(stride);
    if (rowsWithin(frameBuffer_.size(), static_cast<size_t>(start), rowStride, static_cast<size_t>(rowBytes), rows) < rows)
        return false;
    if (rows * static_cast<size_t>(rowBytes) > destination.size()) return false;
    const uint8_t* source = frameBuffer_.data() + start;
    for (int32_t row = 0; row < height; ++row) {
        std::memcpy(destination.data() + row * rowBytes, source + row * stride, static_cast<size_t>(rowBytes));
    }
    return true;
}

uint8_t* RFBScreen::updateCursor() {
    MutexLock lock(cursorLock_);
    // The background is copied, and the codec asked for its stride, between two frames.
    MutexLock decoding(decodeLock_);
    if (cursorComposed_) return cursorBuffer_.data();
    const int32_t width = cursorWidth_;
    const int32_t height = cursorHeight_;
    if (cursorBuffer_.data() == nullptr || frameBuffer_.data() == nullptr || !cursorShapeValid_ || width < 1 || height < 1) {
        return nullptr;
    }
    const int32_t mode = cursorMode_.load(std::memory_order_relaxed);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t needed = mode == 0 ? kCursorHeaderSize : kCursorHeaderSize + 4 * pixels;
    // A resized cursor does not match its stored shape, and a cursor the host's buffer
    // cannot hold is not written at all.
    if (width != shapeWidth_ || height != shapeHeight_ || needed > cursorBuffer_.size()) return nullptr;
    if (mode != 0 && !decoder_) return nullptr;

    cursorComposed_ = true;
    uint8_t* const out = cursorBuffer_.data();
    storeBE32(out, static_cast<uint32_t>(mode));
    storeBE32(out + 4, static_cast<uint32_t>(cursorX_));
    storeBE32(out + 8, static_cast<uint32_t>(cursorY_));
    storeBE32(out + 12, static_cast<uint32_t>(width));
    storeBE32(out + 16, static_cast<uint32_t>(height));
    if (mode == 0) return out;

    // Only a composed shape of at most kMaxCursorPixels gets here: its size is the stored shape's.
    uint8_t* background = cursorBackground_;
    std::memset(background, 0, 4 * pixels);
    const int32_t screenWidth = width_.load(std::memory_order_relaxed);
    const int32_t screenHeight = height_.load(std::memory_order_relaxed);
    if (cursorX_ >= 0 && cursorY_ >= 0 && static_cast<int64_t>(cursorX_) + width <= screenWidth &&
        static_cast<int64_t>(cursorY_) + height <= screenHeight) {
        copyRect(cursorX_, cursorY_, width, height, std::span<uint8_t>(background, 4 * pixels));
    }
    CursorRequest request{};
    request.x = static_cast<uint32_t>(cursorX_);
    request.y = static_cast<uint32_t>(cursorY_);
    request.width = width;
    request.height = height;
    request.kind = static_cast<uint32_t>(cursorKind_);
    request.pixels = std::span<const uint8_t>(cursorShape_, 2 * pixels);
    request.background = std::span<const uint8_t>(background, 4 * pixels);
    request.output = cursorBuffer_.subspan(kCursorHeaderSize, 4 * pixels);
    decoder_->drawCursor(request);
    return out;
}

}  // namespace remotevideo
