#include "screen/request_window.h"

#include <algorithm>

namespace remotevideo {

namespace {

// Updates a step is judged on, after those asked for before it.
constexpr int kMeasured = 8;
// Updates between two looks at a settled window's rate.
constexpr int kSettledPeriod = 32;

}  // namespace

void RequestWindow::setSetting(int32_t setting) {
    setting = setting < kSized ? 1 : std::min<int32_t>(setting, kMaxInFlight);
    if (setting == setting_) return;
    setting_ = setting;
    target_ = setting == kSized ? std::max(1, target_) : setting;
    settled_ = false;
    lastRate_ = 0;
    counted_ = 0;
    settle_ = 0;
}

void RequestWindow::measure(bool empty, Clock::time_point now) {
    if (empty) {
        // Asked for faster than the screen changes: one fewer, and the growth starts over
        // once updates carry changes again.
        target_ = std::max(1, target_ - 1);
        settled_ = false;
        lastRate_ = 0;
        counted_ = 0;
        return;
    }
    if (settle_ > 0) {
        --settle_;
        return;
    }
    if (counted_++ == 0) {
        measureStart_ = now;
        return;
    }
    if (counted_ < (settled_ ? kSettledPeriod : kMeasured)) return;
    const double seconds = std::chrono::duration<double>(now - measureStart_).count();
    const double rate = seconds > 0 ? (counted_ - 1) / seconds : 0;
    counted_ = 0;
    if (settled_) {
        // A slower link than the window was sized for: grow again.
        if (rate < 0.8 * lastRate_) {
            settled_ = false;
            lastRate_ = rate;
        }
        return;
    }
    // One more request in flight gains K / (K - 1) while the round trip limits the rate; the
    // step counts when it brought at least half of that.
    const bool gained = lastRate_ == 0 || (target_ > 1 && rate >= lastRate_ * (1.0 + 0.5 / (target_ - 1)));
    if (gained && target_ < kMaxInFlight) {
        lastRate_ = rate;
        ++target_;
        settle_ = target_;
        return;
    }
    // The count that gained nothing stays: stepping back would mean an update without a
    // successor (see requestsDue).
    settled_ = true;
    lastRate_ = std::max(rate, lastRate_);
}

int RequestWindow::requestsDue(int outstanding, bool empty, Clock::time_point now) {
    if (setting_ == kSized) measure(empty, now);
    // Only an update that changed nothing goes without a successor, and only while another
    // request is on its way (the last one is replaced, and the window does not grow): a controller that answers at once then sends one update a round
    // trip, not one for each request. Otherwise one request replaces the update, and one more
    // leaves while the window is below its count, so that requests never leave in bursts. No
    // other update goes without one: a controller that merged requests would not answer the
    // ones this side still counts, and the stream would stop.
    if (empty) return outstanding > 0 ? 0 : 1;
    return outstanding + 1 < target_ ? 2 : 1;
}

}  // namespace remotevideo
