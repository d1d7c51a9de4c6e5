#include "host/session.h"

#include "host/desktop.h"
#include "platform/net.h"
#include "protocol/connection.h"
#include "protocol/protocol.h"
#include "screen/screen.h"
#include "transport/capture_file.h"

namespace remotevideo {

Session::Session() = default;
// Defined here because CaptureIndex, only forward-declared in recording.h, must be complete where
// its unique_ptr is destroyed.
Session::~Session() = default;

void Session::resetViewerState() {
    updateRequest = UpdateRequest{};
    fullUpdateDone = 0;
    frameCount = 0;
    platformVersion = 0;
    mouseSyncPending = 0;
    requestsInFlight = 1;
    requestsAtHeader = false;
    locks.numLockOn = 0;
    locks.capsLockOn = 0;
    locks.scrollLockOn = 0;
    recording.captureState = CaptureState::Idle;
    recording.playbackLoaded = 0;
    recording.playbackState = PlaybackState::None;
    recording.wholeFrameMillis = RecordingState::kDefaultWholeFrameMillis;
}

Session& session() {
    // Created on first use and never deleted, so threads still inside an entry point at process
    // exit do not meet a destroyed session.
    static Session* const instance = new Session;
    return *instance;
}

namespace {

RFBProtocol* protocolOf(RMConnection* connection) { return connection != nullptr ? connection->getProtocol() : nullptr; }

// Ends the connection's traffic without closing the descriptor, which a call in flight may
// still be waiting on: its wait returns with the usual socket error.
void shutDown(RMConnection* connection) {
    RFBProtocol* protocol = protocolOf(connection);
    if (protocol != nullptr && protocol->channel() != nullptr) {
        platform::shutdownSocket(protocol->channel()->socket().handle());
    }
}

void release(std::vector<Session::Retired>& retired) {
    for (Session::Retired& r : retired) {
        if (RFBProtocol* protocol = protocolOf(r.connection.get())) {
            protocol->bindComponents(nullptr, nullptr, nullptr, nullptr);
        }
        r.desktop.reset();
        r.connection.reset();
        r.playbackFile.reset();
        if (r.releaseHost) r.releaseHost();
    }
    retired.clear();
}

// Releases now, or hands the objects to the last call in flight.
void retire(Session::Retired r) {
    Session& s = session();
    std::vector<Session::Retired> now;
    {
        MutexLock lock(s.useLock);
        if (s.uses > 0) {
            s.retired.push_back(std::move(r));
            return;
        }
        now.push_back(std::move(r));
    }
    release(now);
}

}  // namespace

SessionUse::SessionUse() {
    Session& s = session();
    MutexLock lock(s.useLock);
    ++s.uses;
    desktop_ = s.desktop.get();
    connection_ = s.connection.get();
    closings_ = s.closings.load(std::memory_order_relaxed);
}

SessionUse::~SessionUse() {
    Session& s = session();
    std::vector<Session::Retired> now;
    {
        MutexLock lock(s.useLock);
        if (--s.uses == 0) now.swap(s.retired);
    }
    release(now);
}

RFBProtocol* SessionUse::protocol() const { return protocolOf(connection_); }

RFBScreen* SessionUse::screen() const { return desktop_ != nullptr ? desktop_->screen.get() : nullptr; }

// True once closeViewer or replaceConnection has run since this use began; a change of playback
// file does not count.
bool SessionUse::closed() const { return session().closings.load(std::memory_order_relaxed) != closings_; }

namespace {

void endPendingConnect(Session& s, const char* by) REQUIRES(s.useLock) {
    if (s.pendingConnect == nullptr) return;
    if (s.pendingConnect->endedBy == nullptr) s.pendingConnect->endedBy = by;
    s.pendingConnect->abort.abort();
}

// Takes the session's connection out for release (under useLock); a call holding it ends as
// after a destory.
void takeConnection(Session& s, Session::Retired& r) REQUIRES(s.useLock) {
    r.connection = std::move(s.connection);
    s.closings.fetch_add(1, std::memory_order_relaxed);
    if (s.uses > 0) shutDown(r.connection.get());
}

}  // namespace

void closeViewer(std::function<void()> releaseHost) {
    Session& s = session();
    Session::Retired r;
    {
        MutexLock lock(s.useLock);
        endPendingConnect(s, "RemoteVideo.destory");
        r.desktop = std::move(s.desktop);
        r.releaseHost = std::move(releaseHost);
        takeConnection(s, r);
    }
    retire(std::move(r));
}

bool beginConnect(Session::PendingConnect& pending) {
    Session& s = session();
    Session::Retired r;
    {
        MutexLock lock(s.useLock);
        // The desktop's components hold the current connection's channel.
        if (s.desktop != nullptr || s.settingUp) return false;
        endPendingConnect(s, "a newer keepActive");
        takeConnection(s, r);
        s.pendingConnect = &pending;
    }
    retire(std::move(r));
    return true;
}

bool finishConnect(Session::PendingConnect& pending, std::unique_ptr<RMConnection> connection) {
    Session& s = session();
    {
        MutexLock lock(s.useLock);
        if (s.pendingConnect == &pending) s.pendingConnect = nullptr;
        // Nothing else can have set a connection up since beginConnect without ending this.
        if (pending.endedBy != nullptr || connection == nullptr) return false;
        s.connection = std::move(connection);
    }
    return true;
}

void replacePlaybackFile(platform::OwnedFile file) {
    Session& s = session();
    Session::Retired r;
    {
        MutexLock lock(s.useLock);
        r.playbackFile = std::move(s.recording.playbackFile);
        s.recording.playbackFile = std::move(file);
    }
    retire(std::move(r));
}

}  // namespace remotevideo
