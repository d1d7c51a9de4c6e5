// The one process-wide record behind all entry points.
#pragma once

#include <jni.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/records.h"
#include "host/session_states.h"

namespace remotevideo {

class RMConnection;
class RMDecoder;
class HostEvents;
struct Desktop;

struct Session {
    jfieldID ipField = nullptr;
    jfieldID portField = nullptr;
    jfieldID userNameField = nullptr;
    jfieldID passwdField = nullptr;

    std::unique_ptr<RMConnection> connection;
    // Owned; made by RemoteVideo.init and released by RemoteVideo.destory.
    Desktop* desktop = nullptr;

    // Host binding, set by RemoteVideo.init. hostEvents is null until then. viewer and
    // hostEvents go null at RemoteVideo.destory, which a callback in flight may meet.
    JavaVM* javaVM = nullptr;
    std::atomic<jobject> viewer{nullptr};
    struct Callbacks {
        jmethodID changeResolution = nullptr;
        jmethodID errorHandler = nullptr;
        jmethodID genKeyEvent = nullptr;
        jmethodID privilegeCtrl = nullptr;
        jmethodID setViewerConfig = nullptr;
        jmethodID addClipBounds = nullptr;
        jmethodID getScreenUILangConf = nullptr;
        // Optional: a frame's changed areas in one call, through clipList.
        jmethodID addClipBoundsList = nullptr;
    } callbacks;
    // The int array that addClipBoundsList gets, four ints an area for the whole update list:
    // a global reference made at the first init whose class has the method, kept for the
    // process (a runImage still in flight at destory may be filling it).
    std::atomic<jintArray> clipList{nullptr};
    std::atomic<HostEvents*> hostEvents{nullptr};
    jobject hostFrameBuffer = nullptr;  // guarded by useLock
    uint8_t* frameBufferAddress = nullptr;
    int64_t frameBufferCapacity = 0;
    jobject hostCursorBuffer = nullptr;
    uint8_t* cursorBufferAddress = nullptr;
    int64_t cursorBufferCapacity = 0;

    // Fields that one host thread writes while another reads: relaxed atomics, the same
    // behaviour without a data race. fullUpdateDone and updateRequest.incremental are
    // guarded by the frame buffer's monitor.
    std::atomic<int32_t> frameCount{0};
    int32_t fullUpdateDone = 0;
    std::atomic<int32_t> platformVersion{0};
    std::atomic<int32_t> mouseSyncPending{0};
    std::atomic<int32_t> catchKeys{kCatchKeysOff};
    std::atomic<int32_t> catchRunning{kCatchLoopRunning};
    // The hook of the last catchLoop, and the thread that pumps for it (0: none), which
    // stopCatch wakes. Sequentially consistent with catchRunning.
    std::atomic<void*> keyboardHook{nullptr};
    std::atomic<uint32_t> catchLoopThread{0};
    // Set while a catchLoop runs: a second one is refused, since stopCatch wakes only one.
    std::atomic<bool> catchLoopActive{false};
    // The Windows keys (bit 0 left, bit 1 right) whose press the hook reported and whose
    // release it has not: released to the host when forwarding goes off or the loop ends.
    std::atomic<uint32_t> heldWindowsKeys{0};
    // The fate of each Windows key's keystroke (same bits), decided at its press for its
    // repeats and release too: swallowed, or passed to the local system. The hook's alone;
    // cleared when a loop starts.
    std::atomic<uint32_t> swallowedWindowsKeys{0};
    std::atomic<uint32_t> passedWindowsKeys{0};
    std::atomic<int32_t> numLockOn{0};
    std::atomic<int32_t> capsLockOn{0};
    std::atomic<int32_t> scrollLockOn{0};

    // Session recording.
    std::atomic<CaptureState> captureState{CaptureState::Idle};
    std::FILE* captureFile = nullptr;
    std::string capturePath;  // any length the platform takes
    std::atomic<int32_t> playbackLoaded{0};
    std::atomic<PlaybackState> playbackState{PlaybackState::None};
    std::FILE* playbackFile = nullptr;  // guarded by useLock
    std::string playbackPath;

    int32_t viewerConfigType = -1;
    uint8_t viewerConfigData[4] = {};

    UpdateRequest updateRequest;  // guarded by the frame buffer's monitor

    // The calls in flight on the viewer's objects (SessionUse), and what a RemoteVideo.destory
    // or screenRecordingUnload took from under them: released when the last of them leaves.
    struct Retired {
        std::unique_ptr<RMConnection> connection;
        Desktop* desktop = nullptr;
        jobject viewer = nullptr;
        std::FILE* playbackFile = nullptr;
    };
    std::mutex useLock;
    int32_t uses = 0;
    std::atomic<uint32_t> closings{0};
    std::vector<Retired> retired;

    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

// Never destroyed: host threads may still be inside an entry point while the process exits.
Session& session();

// Held by an entry point that uses the desktop or the connection, for its whole call: what
// it sees of them stays alive until it leaves, even when a destory comes meanwhile from
// another thread or from one of its own callbacks.
class SessionUse {
public:
    SessionUse();
    ~SessionUse();
    SessionUse(const SessionUse&) = delete;
    SessionUse& operator=(const SessionUse&) = delete;

    // As the session had them when the call came in; null when there were none.
    Desktop* desktop() const { return desktop_; }
    RMConnection* connection() const { return connection_; }
    // A destory has come since: the call makes no further callback and ends.
    bool closed() const;

private:
    Desktop* desktop_ = nullptr;
    RMConnection* connection_ = nullptr;
    uint32_t closings_ = 0;
};

// RemoteVideo.destory's release of the desktop, the connection and the viewer's reference.
// With calls in flight the connection is shut down at once, so that a blocked read returns,
// and the release waits for the last of them.
void closeViewer();
// Sets the playback file (null: none). The one it replaces is closed now or, while a call
// may be reading it, when the last call in flight leaves.
void replacePlaybackFile(std::FILE* file);

}  // namespace remotevideo
