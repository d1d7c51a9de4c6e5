// How many framebuffer update requests the session keeps outstanding. With one, the next
// request leaves when an update has come back, so every frame costs a round trip; with more,
// the controller already holds the next request when it finishes a frame.
#pragma once

#include <chrono>
#include <cstdint>

namespace remotevideo {

class RequestWindow {
public:
    using Clock = std::chrono::steady_clock;

    // A count above this would only queue requests at the controller (and delay the whole
    // frame that refresh asks for): 16 keep 60 frames a second over a 250 ms round trip.
    static constexpr int kMaxInFlight = 16;
    // The setting that lets the window size itself.
    static constexpr int kSized = 0;

    // kSized, or a fixed count from 1 (one request at a time, as without the setting) to
    // kMaxInFlight; other values are brought into that range.
    void setSetting(int32_t setting);
    int32_t setting() const { return setting_; }
    // The count the window aims at now.
    int target() const { return target_; }

    // An update has come back; `empty` when it changed nothing. How many requests to send
    // now, with `outstanding` the requests still unanswered without it: 1 or 2, or 0 for an
    // empty update while others are on their way. A count lowered during a session therefore
    // stops the growth at once, and the requests already outstanding go as updates come back
    // empty.
    int requestsDue(int outstanding, bool empty, Clock::time_point now);

private:
    // The sizing: the window grows by one while each step raises the frame rate, settles at
    // the last count that did, and shrinks by one for each update that comes back empty. A
    // step is judged on the updates after those asked for before it.
    void measure(bool empty, Clock::time_point now);

    int32_t setting_ = 1;
    int target_ = 1;
    int settle_ = 0;       // updates still to come from before the last change
    int counted_ = 0;      // updates of the measurement so far
    Clock::time_point measureStart_{};
    double lastRate_ = 0;  // frames a second at the count before
    bool settled_ = false;
    int settledFor_ = 0;   // updates since the window settled; it tries one more now and then
};

}  // namespace remotevideo
