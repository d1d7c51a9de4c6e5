// How many framebuffer update requests the session keeps outstanding. With one, the next
// request leaves when an update has come back, so every frame costs a round trip; with more,
// the controller already holds the next request when it finishes a frame.
#pragma once

#include <array>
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
    // now, with `outstanding` the requests still unanswered without it: with the setting 1
    // always 1; otherwise 1, or 2 while the window grows (one at a time, so requests never
    // leave in bursts), or 0 when it has as many outstanding as it aims at, or the update
    // changed nothing and others are on their way.
    int requestsDue(int outstanding, bool empty);

    // The time from a request to the update that answered it.
    void noteAnswer(Clock::duration took);
    // After an update that got no successor: how long to wait for the next message before a
    // request leaves all the same, or a negative value when none is due. A controller that
    // merges requests answers several with one update, and would otherwise never answer
    // the ones this side still counts; when the wait runs out, the oldest count is dropped.
    // `held`: a whole request waits for the answers before it, and the wait is due in any case.
    int fallbackWaitMillis(bool held = false) const;
    void fallbackDone() { fallbackArmed_ = false; }

private:
    // The sizing, from the time requests take to be answered. Without a queue at the
    // controller a request takes the round trip and the controller's work, the shortest time
    // seen (a whole request is answered at once); each request queued behind others
    // adds a frame interval (a request waits for the controller's next frame besides). The
    // window grows by one while requests take less than an interval beyond the shortest, and
    // steps back when that made them take half an interval longer; it shrinks by one when
    // they take more than two intervals beyond it, or for an update that comes back empty.
    // Each step is judged on the updates after those asked for before it.
    void measure(bool empty);

    int32_t setting_ = 1;
    int target_ = 1;
    int settle_ = 0;  // updates still to come from before the last change
    int counted_ = 0;
    bool grew_ = false;  // the last step was up, from requests that took recentBefore_
    Clock::duration recentBefore_{};
    int holdOff_ = 0;
    bool fallbackArmed_ = false;
    // The last answers and the shortest of the session.
    std::array<Clock::duration, 16> answers_{};
    size_t nextAnswer_ = 0;
    Clock::duration shortest_ = Clock::duration::max();
};

}  // namespace remotevideo
