// The library's model of the remote display: reads framebuffer updates and cursor
// messages, hands video data to the decoder, composes the cursor for the host and sends
// the screen's own client messages.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>

#include "base/host_events.h"
#include "base/mutex.h"
#include "base/records.h"
#include "screen/request_window.h"
#include "transport/socket_channel.h"
#include "video/decoder.h"

namespace remotevideo {

struct ScreenInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t level = 0;
    int32_t mode = 0;
    int32_t encoding = 0;
    // The areas the last frame drew (the screen's own list: the pump's thread alone reads it).
    std::span<const UpdateRect> updates;
};

class RMScreen {
public:
    // The channel and the link stay valid for the screen's life.
    RMScreen(SocketChannel& channel, const HostEventsLink& host);
    virtual ~RMScreen();
    RMScreen(const RMScreen&) = delete;
    RMScreen& operator=(const RMScreen&) = delete;

    virtual bool requestUpdate(UpdateRequest) { return true; }
    virtual bool sendMessage23() { return true; }
    virtual bool sendMessage21(uint32_t, uint32_t) { return true; }
    virtual bool setScreenInfo(ScreenInfo) { return true; }
    virtual ScreenInfo& getScreenInfo(ScreenInfo& out) { return out; }
    // The host's frame and cursor buffers: nothing is written past them.
    virtual void setBuffers(std::span<uint8_t>, std::span<uint8_t>) {}
    virtual uint8_t* getFrameBuffer() { return nullptr; }
    virtual uint8_t* updateCursor() { return nullptr; }

protected:
    SocketChannel& channel_;
    const HostEventsLink& host_;
    std::unique_ptr<UpdateList> updates_;
};

class RFBScreen final : public RMScreen {
public:
    // One update's compressed data. 6 MiB is more than a 1920 x 1200 frame takes even
    // uncompressed at 16 bits a pixel (4.4 MiB); a longer update is consumed and not decoded.
#ifdef REMOTEVIDEO_VIDEO_DATA_SIZE
    // A build that must reach the limit (the fuzzers) lowers it.
    static constexpr size_t kVideoDataSize = REMOTEVIDEO_VIDEO_DATA_SIZE;
#else
    static constexpr size_t kVideoDataSize = 6291456;
#endif
    // A 64 x 64 cursor, 8192 bytes of shape at 16 bits a pixel; a larger shape is consumed
    // and refused.
    static constexpr int kMaxCursorPixels = 4096;
    // The cursor buffer's header that the host reads: mode, x, y, width, height, 32 bits each.
    static constexpr size_t kCursorHeaderSize = 20;

    RFBScreen(SocketChannel& channel, const HostEventsLink& host);
    ~RFBScreen() override;

    bool requestUpdate(UpdateRequest request) override;
    bool sendMessage23() override;
    bool sendMessage21(uint32_t first, uint32_t second) override;
    bool setScreenInfo(ScreenInfo info) override;
    ScreenInfo& getScreenInfo(ScreenInfo& out) override;
    void setBuffers(std::span<uint8_t> frameBuffer, std::span<uint8_t> cursorBuffer) override;
    uint8_t* getFrameBuffer() override { return frameBuffer_.data(); }
    uint8_t* updateCursor() override;
    virtual bool readScreenUILangConf();
    virtual bool requestCursor();

    // The update being read answers the oldest update request not yet answered: true when
    // that one was non-incremental, so the update is a whole frame. The controller answers
    // the requests in order, each with one update or several with one; a whole request that
    // left alone (setWholeAlone) is therefore answered by the next update either way. The dispatcher takes it for each
    // update of the live stream (a played-back one answers none).
    bool takeAnsweredRequest();

    // The scheduling of update requests: the count kept in flight (RequestWindow's setting)
    // and how many requests to send after an update, from the requests still unanswered.
    void setRequestsInFlight(int32_t setting);
    int requestsDue(bool empty);
    int requestsOutstanding();
    // While set, a whole request leaves only when no other is unanswered, so that the next
    // update is its answer also from a controller that merges requests (a capture's start and
    // its index's marks depend on it). requestUpdate then holds it back and returns false; the
    // caller asks again after the next update or when awaitNextMessage is false.
    void setWholeAlone(bool on) { wholeAlone_.store(on, std::memory_order_relaxed); }
    // After an update that got no successor, or while a whole request is held back: waits up
    // to the window's fallback for the next message. False when none came: the oldest request
    // is then taken as answered by an update that answered several (all of them while a whole
    // request waits), and the caller sends one all the same; false at once when a held whole
    // request may leave. Reading thread.
    bool awaitNextMessage();
    // Called once an update's header has been read and before its data, on the reading
    // thread, while set (null: none): for requests that leave before the update is decoded.
    void setHeaderHook(void (*hook)(void*), void* context) {
        headerHook_ = hook;
        headerContext_ = context;
    }

    // Bodies of server messages 0 and 4; the dispatcher has read the type byte.
    bool readFramebufferUpdate();
    bool readCursor();
    // Copies a frame-buffer area out, packed at width x 4 bytes a row; false when it or
    // the destination does not hold it.
    bool copyRect(int32_t x, int32_t y, int32_t width, int32_t height, std::span<uint8_t> destination) REQUIRES(decodeLock_);

    RMDecoder* decoder() { return decoder_.get(); }

private:
    // The size of a decoded frame and the frame-buffer bytes it spans.
    struct FrameSize {
        uint16_t width = 0;
        uint16_t height = 0;
        uint64_t bytes = 0;
        bool operator==(const FrameSize&) const = default;
    };

    int32_t frameStride() const REQUIRES(decodeLock_);
    // After a decode: whether the frame's listed blocks reach the cursor's rectangle.
    bool frameTouchedCursor(const UpdateList& updates) const REQUIRES(cursorLock_);
    // Says so, once for each new size, when a frame is larger than the host's buffer.
    void checkFrameFits(uint16_t width, uint16_t height) REQUIRES(decodeLock_);

    std::span<uint8_t> frameBuffer_;
    FrameSize lastFrameSize_;
    std::unique_ptr<uint8_t[]> videoData_;
    std::span<uint8_t> cursorBuffer_ GUARDED_BY(cursorLock_);

    // Written by the reading thread, read by host threads through getScreenInfo.
    std::atomic<int32_t> width_{0};
    std::atomic<int32_t> height_{0};
    std::atomic<int32_t> level_{0};
    std::atomic<int32_t> mode_{0};
    std::atomic<int32_t> encoding_{0};

    // The incremental flags of the requests not yet answered, oldest first, noted in wire
    // order under the send lock; at most kMaxUnanswered (more are outstanding in no sound
    // session: the oldest go).
    static constexpr size_t kMaxUnanswered = 64;
    Mutex requestsLock_;
    struct Unanswered {
        bool incremental;
        RequestWindow::Clock::time_point sent;
    };
    std::deque<Unanswered> unanswered_ GUARDED_BY(requestsLock_);
    RequestWindow window_ GUARDED_BY(requestsLock_);
    std::atomic<bool> wholeAlone_{false};
    bool heldForWhole_ GUARDED_BY(requestsLock_) = false;  // a whole request waits for the answers before it
    void (*headerHook_)(void*) = nullptr;
    void* headerContext_ = nullptr;

    std::atomic<int32_t> cursorMode_{0};
    std::atomic<bool> cursorRequestPending_{false};

    // The cursor as the last cursor messages left it; guarded because updateImage may
    // compose it on a host thread while the reading thread stores a new shape.
    Mutex cursorLock_ ACQUIRED_BEFORE(decodeLock_);
    bool cursorShapeValid_ GUARDED_BY(cursorLock_) = false;
    int32_t cursorX_ GUARDED_BY(cursorLock_) = 0;
    int32_t cursorY_ GUARDED_BY(cursorLock_) = 0;
    int32_t cursorWidth_ GUARDED_BY(cursorLock_) = 0;
    int32_t cursorHeight_ GUARDED_BY(cursorLock_) = 0;
    int32_t cursorKind_ GUARDED_BY(cursorLock_) = 0;
    // The size the stored shape was sent for: a cursor of another size is not composed from it.
    int32_t shapeWidth_ GUARDED_BY(cursorLock_) = 0;
    int32_t shapeHeight_ GUARDED_BY(cursorLock_) = 0;
    uint8_t cursorShape_[2 * kMaxCursorPixels] GUARDED_BY(cursorLock_) = {};  // as received: low byte first
    // The host's cursor buffer holds the composition of the cursor as it stands: composing
    // again waits for a new shape or position, a new mode or buffer, or a frame that drew
    // under the cursor.
    bool cursorComposed_ GUARDED_BY(cursorLock_) = false;
    // The frame under the cursor while it is composed; kept so that composing allocates nothing.
    uint8_t cursorBackground_[4 * kMaxCursorPixels] GUARDED_BY(cursorLock_) = {};

    // Held while the decoder is made and while it draws a frame and lists its areas, so that
    // updateImage's cursor and getScreenInfo on host threads see no half-drawn frame; taken
    // after cursorLock_.
    Mutex decodeLock_;
    std::unique_ptr<RMDecoder> decoder_;
};

}  // namespace remotevideo
