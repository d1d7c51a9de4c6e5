// Viewer set-up and tear-down (RemoteVideo.init and destory) apart from the JNI types:
// the JNI layer binds the host's references and hands in what they came to; tests, fuzz
// targets and benchmarks set a viewer up through the same calls.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace remotevideo {

class HostEvents;
class SessionUse;

// The host's two buffers (empty for none).
struct ViewerBuffers {
    std::span<uint8_t> frame;
    std::span<uint8_t> cursor;
};

// RemoteVideo.init's claim for the whole of its set-up: granted on a connection whose login
// was accepted, with no viewer yet and no other RemoteVideo.init setting one up, which
// two host threads at once would otherwise both do. Says why not in a line.
class ViewerSetUp {
public:
    explicit ViewerSetUp(const SessionUse& use);
    ~ViewerSetUp();
    ViewerSetUp(const ViewerSetUp&) = delete;
    ViewerSetUp& operator=(const ViewerSetUp&) = delete;
    explicit operator bool() const { return held_; }
    // Refused for a viewer that is set up, or being set up, already: a second session.
    bool secondViewer() const { return secondViewer_; }

private:
    bool held_ = false;
    bool secondViewer_ = false;
};

// Records the buffers, binds the host's callbacks, announces the viewer configuration the
// login stored (setViewerConfig), makes the four components on the connection and raises
// the lock flags of the locks that are on locally. A destory that came meanwhile (from
// setViewerConfig or another thread) leaves no viewer behind: false.
bool setUpViewer(const SessionUse& use, HostEvents* events, ViewerBuffers buffers);

// RemoteVideo.destory: removes the key-capture hook, unbinds the callbacks and releases
// the viewer's objects, at once or when the last call in flight leaves. releaseHost frees
// what the JNI layer kept of the viewer, at the same moment.
void tearDownViewer(std::function<void()> releaseHost = {});

}  // namespace remotevideo
