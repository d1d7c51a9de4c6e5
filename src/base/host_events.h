// The host callbacks that components make from whatever thread they run on. The JNI
// layer implements them by attaching the calling thread to the host's virtual machine;
// tests put a recorder in their place.
#pragma once

#include <atomic>
#include <cstdint>

namespace remotevideo {

class HostEvents {
public:
    virtual ~HostEvents() = default;
    virtual void addClipBounds(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void setViewerConfig(int32_t type, const uint8_t data[4]) = 0;
    virtual void privilegeCtrl(int32_t first, int32_t second, const uint8_t data[256]) = 0;
    virtual void screenUILangConf(int32_t language) = 0;
    // False when the callback could not be made (no host method, no virtual machine), so
    // that the key can go to the local system instead.
    virtual bool genKeyEvent(int32_t first, int32_t down) = 0;
    // Whether genKeyEvent can be made now, asked before a key is kept from the local system.
    virtual bool canGenKeyEvent() { return true; }
};

// Where components find the host's callbacks: set while a viewer is bound, null before
// RemoteVideo.init and from RemoteVideo.destory on, so that a component that outlives the
// viewer for a moment makes no callback. The host layer owns it and hands it down.
using HostEventsLink = std::atomic<HostEvents*>;

}  // namespace remotevideo
