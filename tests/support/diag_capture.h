// The diagnostic lines printed while one is in scope, kept apart by stream instead of
// printed: what a test compares a diagnostic with. Lines from any thread count.
#pragma once

#include <mutex>
#include <string>

#include "base/diag.h"

namespace testing_support {

class DiagCapture final : public remotevideo::diag::Sink {
public:
    DiagCapture() : previous_(remotevideo::diag::setSink(this)) {}
    ~DiagCapture() { remotevideo::diag::setSink(previous_); }
    DiagCapture(const DiagCapture&) = delete;
    DiagCapture& operator=(const DiagCapture&) = delete;

    // What went to standard output, and to standard error, line breaks included.
    std::string out() const {
        std::lock_guard<std::mutex> lock(lock_);
        return out_;
    }
    std::string err() const {
        std::lock_guard<std::mutex> lock(lock_);
        return err_;
    }

    // Forgets what was kept so far: the next comparison sees only what comes after.
    void clear() {
        std::lock_guard<std::mutex> lock(lock_);
        out_.clear();
        err_.clear();
    }

    bool take(remotevideo::diag::Stream stream, const char* text) noexcept override {
        try {
            std::lock_guard<std::mutex> lock(lock_);
            (stream == remotevideo::diag::Stream::err ? err_ : out_) += text;
            return true;
        } catch (...) {
            return false;  // printed instead
        }
    }

private:
    remotevideo::diag::Sink* previous_;
    mutable std::mutex lock_;
    std::string out_;
    std::string err_;
};

}  // namespace testing_support
