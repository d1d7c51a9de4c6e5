#include "screen/request_window.h"

#include <algorithm>

namespace remotevideo {

namespace {

// Answers and updates a step is judged on, at most.
constexpr size_t kJudged = 8;
// Judgements after a step up that gained nothing before the next try.
constexpr int kHoldOff = 24;

}  // namespace

void RequestWindow::setSetting(int32_t setting) {
    setting = setting < kSized ? 1 : std::min<int32_t>(setting, kMaxInFlight);
    if (setting == setting_) return;
    setting_ = setting;
    target_ = setting == kSized ? std::max(1, target_) : setting;
    counted_ = 0;
    settle_ = 0;
}

void RequestWindow::measure(bool empty) {
    if (empty) {
        // Asked for faster than the screen changes.
        target_ = std::max(1, target_ - 1);
        settle_ = target_ + 1;
        counted_ = 0;
        grew_ = false;
        return;
    }
    if (settle_ > 0) {
        --settle_;
        return;
    }
    // Few requests take an even time: a short look does for them, and the first steps of a
    // long link, at a few frames a second, go faster.
    const size_t judged = std::min<size_t>(kJudged, 2 * static_cast<size_t>(target_) + 2);
    if (++counted_ < static_cast<int>(judged)) return;
    counted_ = 0;
    Clock::duration recent{};
    Clock::duration least = Clock::duration::max();
    for (size_t i = 1; i <= judged; ++i) {
        const Clock::duration took = answers_[(nextAnswer_ + answers_.size() - i) % answers_.size()];
        recent += took;
        least = std::min(least, took);
    }
    recent /= static_cast<int>(judged);
    // With K outstanding an update comes every K-th of the time a request takes: steadier than
    // the gaps between updates, which a rate the round trip limits leaves uneven.
    const Clock::duration interval = recent / target_;
    if (shortest_ == Clock::duration::max()) return;  // no request answered yet
    // With one request nothing queues: what it takes now, when clearly more than the shortest,
    // is a round trip that has grown since.
    if (target_ == 1 && least > shortest_ + 2 * interval) shortest_ = least;
    if (grew_) {
        // A step up after which requests take half an interval longer than before only queued
        // a request at the controller: back, and no new try for a while.
        grew_ = false;
        if (recent > recentBefore_ + interval / 2) {
            --target_;
            settle_ = target_ + 1;
            holdOff_ = kHoldOff;
            return;
        }
    }
    if (holdOff_ > 0) --holdOff_;
    if (recent < shortest_ + interval && target_ < kMaxInFlight && holdOff_ == 0) {
        ++target_;
        grew_ = true;
        recentBefore_ = recent;
    } else if (recent > shortest_ + interval * 2 && target_ > 1) {
        --target_;
    } else {
        return;
    }
    settle_ = target_ + 1;
}

int RequestWindow::requestsDue(int outstanding, bool empty) {
    // One request after each update, whatever else the host asked for: the rhythm of a session
    // that never asked for more.
    if (setting_ == 1) return 1;
    if (setting_ == kSized) measure(empty);
    // An update that changed nothing gets no successor while another request is on its way
    // (the last one is replaced, and the window does not grow): a controller that answers
    // at once sends one update a round trip then, not one for each request.
    if (outstanding > 0 && (empty || outstanding >= target_)) {
        fallbackArmed_ = true;
        return 0;
    }
    return !empty && outstanding + 1 < target_ ? 2 : 1;
}

void RequestWindow::noteAnswer(Clock::duration took) {
    answers_[nextAnswer_] = took;
    nextAnswer_ = (nextAnswer_ + 1) % answers_.size();
    shortest_ = std::min(shortest_, took);
}

int RequestWindow::fallbackWaitMillis(bool held) const {
    if (!fallbackArmed_ && !held) return -1;
    const Clock::duration longest = *std::max_element(answers_.begin(), answers_.end());
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(2 * longest).count();
    return static_cast<int>(std::clamp<long long>(millis, 100, 5000));
}

}  // namespace remotevideo
