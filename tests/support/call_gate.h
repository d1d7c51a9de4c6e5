// A host callback made slow on demand, as a host in a collection pause or busy elsewhere.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testing_support {

class CallGate {
public:
    // Inside the callback: counts it, then waits while the gate is slow (ten seconds at most,
    // so that a test that fails does not hang).
    void enter() {
        std::unique_lock<std::mutex> g(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait_for(g, std::chrono::seconds(10), [this] { return !slow_; });
    }
    void setSlow(bool slow) {
        std::lock_guard<std::mutex> g(mutex_);
        slow_ = slow;
        changed_.notify_all();
    }
    // Waits until the count-th call has come in.
    void waitForCall(int count) {
        std::unique_lock<std::mutex> g(mutex_);
        changed_.wait_for(g, std::chrono::seconds(10), [&] { return entered_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool slow_ = false;
};

}  // namespace testing_support
