#include "host/recording.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/diag.h"
#include "base/failure.h"
#include "host/session.h"
#include "platform/file.h"
#include "transport/capture_file.h"

namespace remotevideo::recording {

namespace {

Mutex failureLock;
std::string failureLine GUARDED_BY(failureLock);

}  // namespace

std::string captureFailure() {
    MutexLock lock(failureLock);
    return failureLine;
}

void noteCaptureFailure(const std::string& line) {
    MutexLock lock(failureLock);
    failureLine = line;
}

namespace {

bool startCaptureIn(const char* path) {
    Session& s = session();
    // Two starts at once would share the path, the file and the index: the second is refused.
    std::unique_lock<std::mutex> entry(s.recording.startLock, std::try_to_lock);
    if (!entry.owns_lock()) {
        failure::note("another start of a capture is under way");
        diagOut("screenRecordingStartCapture(): another start of a capture is under way\n");
        return false;
    }
    // The capture is handed between this thread and the frame pump's by the state:
    // acquire what the pump released with Idle, release the capture with StartRequested.
    if (s.recording.captureState.load(std::memory_order_acquire) != CaptureState::Idle) {
        failure::note("a capture is running (screenRecordingStopCapture first)");
        return false;
    }
    if (s.recording.capture != nullptr) {
        failure::note("a capture is open");
        diagOut("captureFile != NULL\n");
        return false;
    }
    s.recording.capturePath = path;
    std::string why;
    std::string indexProblem;
    std::unique_ptr<CaptureWriter> capture = CaptureWriter::open(s.recording.capturePath, why, indexProblem);
    if (capture == nullptr) {
        failure::note("%s", why.c_str());
        diagOut("captureFile == NULL: %s\n", why.c_str());
        noteCaptureFailure(why);
        return false;
    }
    if (!capture->indexed()) diagOut("capture index not written: %s\n", indexProblem.c_str());
    noteCaptureFailure("");
    s.recording.capture = std::move(capture);
    s.recording.captureState.store(CaptureState::StartRequested, std::memory_order_release);
    return true;
}

bool loadIn(const char* path) {
    Session& s = session();
    std::unique_lock<std::mutex> entry(s.recording.loadLock, std::try_to_lock);
    if (!entry.owns_lock()) {
        failure::note("another load is under way");
        diagOut("screenRecordingLoad(): another load is under way\n");
        return false;
    }
    bool open = s.recording.playbackLoaded.load(std::memory_order_relaxed) != 0;
    if (!open) {
        MutexLock lock(s.useLock);
        open = s.recording.playbackFile != nullptr;
    }
    if (open) {
        failure::note("a recording is loaded (screenRecordingUnload first)");
        return false;
    }
    s.recording.playbackPath = path;
    platform::OwnedFile file(platform::openFile(s.recording.playbackPath.c_str(), platform::FileMode::ReadBinary));
    if (file == nullptr) {
        const int error = errno;
        failure::note("cannot open %s: %s", s.recording.playbackPath.c_str(),
                      error != 0 ? std::strerror(error) : "the system gave no reason");
    }
    const bool loaded = file != nullptr;
    replacePlaybackFile(std::move(file));
    s.recording.playbackState.store(loaded ? PlaybackState::Playing : PlaybackState::None, std::memory_order_relaxed);
    s.recording.playbackLoaded.store(loaded ? 1 : 0, std::memory_order_relaxed);
    return loaded;
}

}  // namespace

// Each of the three leaves RMConnection.lastFailure's line: why it was refused, or cleared.
bool startCapture(const char* path) {
    failure::Scope scope("screenRecordingStartCapture");
    return scope.finish(startCaptureIn(path));
}

// A capture that ended on a failure is no longer recording: its stop is false, and
// captureFailure() says why.
bool stopCapture() {
    failure::Scope scope("screenRecordingStopCapture");
    CaptureState state = CaptureState::Recording;
    if (session().recording.captureState.compare_exchange_strong(state, CaptureState::StopRequested,
                                                                 std::memory_order_relaxed)) {
        return scope.finish(true);
    }
    const std::string why = captureFailure();
    if (!why.empty()) {
        failure::note("%s", why.c_str());
    } else if (state == CaptureState::StartRequested) {
        failure::note("the capture has not begun yet: it begins with the next frame");
    } else {
        failure::note("no capture is running");
    }
    return scope.finish(false);
}

bool load(const char* path) {
    failure::Scope scope("screenRecordingLoad");
    return scope.finish(loadIn(path));
}

// A frame-pump pass that is reading the file goes on with it; it is closed when that pass has left.
bool unload() {
    Session& s = session();
    if (s.recording.playbackLoaded.load(std::memory_order_relaxed) == 0) return false;
    {
        MutexLock lock(s.useLock);
        if (s.recording.playbackFile == nullptr) return false;
    }
    s.recording.playbackLoaded.store(0, std::memory_order_relaxed);
    s.recording.playbackState.store(PlaybackState::None, std::memory_order_relaxed);
    replacePlaybackFile(nullptr);
    return true;
}

bool stop() {
    session().recording.playbackRestart.store(0, std::memory_order_relaxed);
    session().recording.playbackState.store(PlaybackState::RewindRequested, std::memory_order_relaxed);
    return true;
}

bool seek(int64_t offset) {
    Session& s = session();
    if (offset < 0 || s.recording.playbackLoaded.load(std::memory_order_relaxed) == 0) return false;
    s.recording.playbackRestart.store(offset, std::memory_order_relaxed);
    s.recording.playbackState.store(PlaybackState::RewindRequested, std::memory_order_relaxed);
    return true;
}

bool setWholeFrameInterval(int32_t seconds) {
    if (seconds < 0 || seconds > 86400) return false;
    session().recording.wholeFrameMillis.store(seconds * 1000, std::memory_order_relaxed);
    return true;
}

}  // namespace remotevideo::recording
