// The one process-wide record behind all entry points.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/host_events.h"
#include "base/mutex.h"
#include "base/records.h"
#include "host/recording.h"
#include "host/session_states.h"
#include "input/key_capture.h"
#include "input/keyboard.h"
#include "platform/net.h"
#include "session/privilege.h"

namespace remotevideo {

class RMConnection;
class RMDecoder;
class RFBProtocol;
class RFBScreen;
struct Desktop;

// The session record: the parts that the host layer owns and hands down to the components
// at the viewer's set-up (the lock flags, the host link), and what the entry points share.
struct Session {
    std::unique_ptr<RMConnection> connection GUARDED_BY(useLock);
    // Made by RemoteVideo.init and released by RemoteVideo.destory.
    std::unique_ptr<Desktop> desktop GUARDED_BY(useLock);

    // The host's callbacks, bound by RemoteVideo.init and unbound by RemoteVideo.destory,
    // which a callback in flight may meet.
    HostEventsLink hostEvents{nullptr};
    // The host's buffers as RemoteVideo.init found them; frameBuffer is written under useLock.
    std::span<uint8_t> frameBuffer GUARDED_BY(useLock);
    std::span<uint8_t> cursorBuffer;

    // Fields that one host thread writes while another reads: relaxed atomics, the same
    // behaviour without a data race. fullUpdateDone and updateRequest.incremental are
    // guarded by the frame buffer's monitor.
    std::atomic<int32_t> frameCount{0};
    int32_t fullUpdateDone = 0;
    std::atomic<int32_t> platformVersion{0};
    std::atomic<int32_t> mouseSyncPending{0};
    // The update requests the frame pump keeps in flight (RequestWindow's setting: 1, the one
    // request after each update; 0, sized by the library), and whether the next ones leave
    // when an update's header has been read rather than once it is handled.
    std::atomic<int32_t> requestsInFlight{1};
    std::atomic<bool> requestsAtHeader{false};
    KeyCaptureState capture{hostEvents};
    LockKeyState locks;
    RecordingState recording;
    // As the last accepted login announced it.
    ViewerConfig viewerConfig;

    UpdateRequest updateRequest;  // guarded by the frame buffer's monitor

    // The calls in flight on the viewer's objects (SessionUse), and what a RemoteVideo.destory
    // or screenRecordingUnload took from under them: released when the last of them leaves.
    struct Retired {
        std::unique_ptr<RMConnection> connection;
        std::unique_ptr<Desktop> desktop;
        platform::OwnedFile playbackFile;
        // Releases what the JNI layer kept of the viewer (its reference), on a host thread.
        std::function<void()> releaseHost;
    };
    Mutex useLock;
    int32_t uses GUARDED_BY(useLock) = 0;
    std::atomic<uint32_t> closings{0};
    std::vector<Retired> retired GUARDED_BY(useLock);

    // The keepActive in progress (useLock): its connection becomes the session's only once it
    // has connected, so that nothing else uses it half made; meanwhile a destory or a newer
    // keepActive ends it through this.
    struct PendingConnect {
        platform::ConnectAbort abort;
        const char* endedBy = nullptr;  // what ended it, once something did
    };
    PendingConnect* pendingConnect GUARDED_BY(useLock) = nullptr;
    // A RemoteVideo.init is setting a viewer up (useLock): a second one, and a keepActive
    // that would take its connection, are refused meanwhile.
    bool settingUp GUARDED_BY(useLock) = false;

    Session();
    ~Session();
    // The viewer's state as a new session starts with it: no frame yet, one request in
    // flight, no capture or playback requested, the lock flags and the mouse sync clear. The
    // connection, the desktop, the buffers and the calls in flight are left as they are. What
    // each test starts from, in place of fields set back one by one.
    void resetViewerState();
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
    // The connection's protocol, the desktop's screen; null when there is none.
    RFBProtocol* protocol() const;
    RFBScreen* screen() const;
    // A destory has come since: the call makes no further callback and ends.
    bool closed() const;

private:
    Desktop* desktop_ = nullptr;
    RMConnection* connection_ = nullptr;
    uint32_t closings_ = 0;
};

// RemoteVideo.destory's release of the desktop, the connection and, through releaseHost,
// what the JNI layer kept of the viewer. With calls in flight the connection is shut down
// at once, so that a blocked read returns, and the release waits for the last of them.
void closeViewer(std::function<void()> releaseHost = {});
// keepActive's start: the session's connection is closed and released now or, while a call
// may be using it, shut down now and released when the last call in flight leaves; a
// keepActive still connecting is ended; `pending` is the session's connect in progress.
// False, and nothing changed, while a viewer is set up (or being set up) on the connection.
bool beginConnect(Session::PendingConnect& pending);
// keepActive's end: `connection` (null after a failed connect) becomes the session's, unless
// a destory or a newer keepActive ended the connect meanwhile: then false, and
// pending.endedBy says which.
bool finishConnect(Session::PendingConnect& pending, std::unique_ptr<RMConnection> connection);
// Sets the playback file (null: none). The one it replaces is closed now or, while a call
// may be reading it, when the last call in flight leaves.
void replacePlaybackFile(platform::OwnedFile file);

}  // namespace remotevideo
