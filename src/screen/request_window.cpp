#include "screen/request_window.h"

#include <algorithm>

namespace remotevideo {

namespace {

// Answers and updates a step is judged on.
constexpr size_t kJudged = 8;

}  // namespace

void RequestWindow::setSetting(int32_t setting) {
    setting = setting < kSized ? 1 : std::min<int32_t>(setting, kMaxInFlight);
    if (setting == setting_) return;
    setting_ = setting;
    target_ = setting == kSized ? std::max(1, target_) : setting;
    counted_ = 0;
    settle_ = 0;
}

void RequestWindow::measure(bool empty, Clock::time_point now) {
    arrivals_[nextArrival_] = now;
    nextArrival_ = (nextArrival_ + 1) % arrivals_.size();
    ++arrivalsSeen_;
    if (empty) {
        // Asked for faster than the screen changes.
        target_ = std::max(1, target_ - 1);
        settle_ = target_ + 1;
        counted_ = 0;
        return;
    }
    if (settle_ > 0) {
        --settle_;
        return;
    }
    if (++counted_ < static_cast<int>(kJudged) || arrivalsSeen_ < arrivals_.size()) return;
    counted_ = 0;
    // The oldest of the arrivals kept is the one after the newest.
    const Clock::duration interval = (now - arrivals_[nextArrival_]) / static_cast<int>(arrivals_.size() - 1);
    Clock::duration recent{};
    for (size_t i = 1; i <= kJudged; ++i) recent += answers_[(nextAnswer_ + answers_.size() - i) % answers_.size()];
    recent /= static_cast<int>(kJudged);
    // With one request nothing queues: what it takes now, when clearly more than the shortest,
    // is a round trip that has grown since.
    if (target_ == 1) {
        Clock::duration least = Clock::duration::max();
        for (size_t i = 1; i <= kJudged; ++i) least = std::min(least, answers_[(nextAnswer_ + answers_.size() - i) % answers_.size()]);
        if (least > shortest_ + 2 * interval) shortest_ = least;
    }
    const Clock::duration shortest = shortest_;
    if (shortest == Clock::duration::max()) return;
    if (recent < shortest + interval / 2 && target_ < kMaxInFlight) {
        ++target_;
    } else if (recent > shortest + interval * 3 / 2 && target_ > 1) {
        --target_;
    } else {
        return;
    }
    settle_ = target_ + 1;
}

int RequestWindow::requestsDue(int outstanding, bool empty, Clock::time_point now) {
    // One request after each update, whatever else the host asked for: the rhythm of a session
    // that never asked for more.
    if (setting_ == 1) return 1;
    if (setting_ == kSized) measure(empty, now);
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

int RequestWindow::fallbackWaitMillis() const {
    if (!fallbackArmed_) return -1;
    const Clock::duration longest = *std::max_element(answers_.begin(), answers_.end());
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(2 * longest).count();
    return static_cast<int>(std::clamp<long long>(millis, 100, 5000));
}

}  // namespace remotevideo
