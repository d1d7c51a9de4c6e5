// The frame pump: one server message per runImage, then the frame's follow-up (new
// resolution, changed areas, frame count, recording state, next update request).
#pragma once

#include <cstdint>
#include <span>

namespace remotevideo {

struct UpdateRect;

// What the pump needs of the host, made by the JNI layer on the entry point's own
// environment (or by a test recorder).
class PumpHost {
public:
    virtual ~PumpHost() = default;
    virtual void changeResolution(int32_t width, int32_t height) = 0;
    virtual void errorHandler(int32_t code) = 0;
    // False when the host threw: no further callback of this entry point is made.
    virtual bool addClipBounds(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // A host that takes a frame's changed areas in one call, in place of one addClipBounds
    // each, says so; the pump then makes addClipBoundsList once for a frame that has any.
    // False when the host threw. By default one addClipBounds each, until one is false.
    virtual bool takesClipList() const { return false; }
    virtual bool addClipBoundsList(std::span<const UpdateRect> rects);
    // The frame buffer's monitor, held only around the full-update flag.
    virtual void enterMonitor() = 0;
    virtual void exitMonitor() = 0;
};

bool runImage(PumpHost& host);
void updateImage(PumpHost& host);
void refresh(PumpHost& host);
void changeScreenInfo(PumpHost& host, int32_t level, int32_t mode);
// The update requests kept in flight: 1 (one after each update), up to
// RequestWindow::kMaxInFlight, or 0 for a count the library sizes from the frame rate that
// each more request brings. Takes effect from the next runImage.
void setRequestsInFlight(int32_t count);

}  // namespace remotevideo
