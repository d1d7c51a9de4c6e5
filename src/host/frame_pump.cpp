#include "host/frame_pump.h"

#include <cstdio>
#include <mutex>

#include "host/desktop.h"
#include "base/diag.h"
#include "base/errmsg.h"
#include "base/guard.h"
#include "host/session.h"
#include "input/mouse.h"
#include "protocol/connection.h"
#include "protocol/protocol.h"
#include "screen/screen.h"
#include "transport/capture_index.h"

namespace remotevideo {

namespace {

// Null when the viewer is not set up; the line names the entry point.
RFBScreen* boundScreen(const SessionUse& use, const char* entry) {
    RFBScreen* screen = use.screen();
    if (screen == nullptr || use.protocol() == nullptr) {
        diagOut("[%s] the viewer is not initialised\n", entry);
        return nullptr;
    }
    return screen;
}

void requestNextUpdate(PumpHost& host, RFBScreen& screen) {
    Session& s = session();
    host.enterMonitor();
    if (s.fullUpdateDone == 0) {
        s.updateRequest.incremental = 0;
        s.fullUpdateDone = 1;
    } else {
        s.updateRequest.incremental = 1;
    }
    UpdateRequest request = s.updateRequest;
    host.exitMonitor();
    screen.requestUpdate(request);
    screen.updateCursor();
}

void setUpPlayback(Session& s, RFBProtocol& protocol) {
    if (s.recording.playbackLoaded.load(std::memory_order_relaxed) == 1) {
        std::FILE* file = nullptr;
        {
            // An unload meanwhile leaves the file open until this call has left.
            MutexLock lock(s.useLock);
            file = s.recording.playbackFile;
        }
        if (s.recording.playbackState.load(std::memory_order_relaxed) == PlaybackState::RewindRequested) {
            if (file != nullptr) std::fseek(file, 0, SEEK_SET);
            s.recording.playbackState.store(PlaybackState::Playing, std::memory_order_relaxed);
        }
        protocol.setPlaybackFile(file);
        protocol.setPlaybackOn(1);
    } else {
        protocol.setPlaybackOn(0);
        protocol.setPlaybackFile(nullptr);
    }
}

void followUpCapture(Session& s, RFBProtocol& protocol, PumpHost& host, RFBScreen& screen) {
    // The state hands the capture file over (see recording::startCapture).
    if (s.recording.captureState.load(std::memory_order_acquire) == CaptureState::StartRequested) {
        s.recording.captureState.store(CaptureState::Recording, std::memory_order_relaxed);
        protocol.setCaptureFlags(protocol.captureFlags() | RFBProtocol::kCaptureOn);
        protocol.setCaptureFile(s.recording.captureFile);
        if (s.recording.captureIndex != nullptr) s.recording.captureIndex->begin();
        protocol.setCaptureIndex(s.recording.captureIndex.get());
        host.enterMonitor();
        s.fullUpdateDone = 0;
        host.exitMonitor();
    }
    requestNextUpdate(host, screen);
    if (s.recording.captureState.load(std::memory_order_relaxed) == CaptureState::StopRequested) {
        protocol.setCaptureFlags(protocol.captureFlags() & ~RFBProtocol::kCaptureOn);
        protocol.setCaptureFile(nullptr);
        protocol.setCaptureIndex(nullptr);
        s.recording.captureIndex.reset();
        if (s.recording.captureFile != nullptr) {
            std::fclose(s.recording.captureFile);
            s.recording.captureFile = nullptr;
        }
        s.recording.captureState.store(CaptureState::Idle, std::memory_order_release);
    }
}

// What the host hears of an ErrMsg in a pump call, after its line: errorHandler, unless a
// destory came meanwhile.
auto tellHost(PumpHost& host, const SessionUse& use) {
    return [&host, &use](const ErrMsg& e) {
        if (!use.closed()) host.errorHandler(e.code);
    };
}

}  // namespace

bool PumpHost::addClipBoundsList(std::span<const UpdateRect> rects) {
    for (const UpdateRect& r : rects) {
        if (!addClipBounds(r.x, r.y, r.w, r.h)) return false;
    }
    return true;
}

// A destory that comes meanwhile, from another thread or from a callback, ends the call:
// its read returns at once with the socket error, and no callback follows.
bool runImage(PumpHost& host) {
    Session& s = session();
    SessionUse use;
    RFBScreen* screen = boundScreen(use, "runImage()");
    if (screen == nullptr) return false;
    RFBProtocol& protocol = *use.protocol();
    return guarded("runImage()", [&] {
        if (s.mouseSyncPending.exchange(0, std::memory_order_relaxed) == 1 && use.desktop()->mouse) {
            use.desktop()->mouse->syncPointer();
        }
        setUpPlayback(s, protocol);
        const int32_t r = protocol.processMessage();
        if (r != 0 && r != -1) return false;
        if (use.closed()) return false;

        ScreenInfo info;
        screen->getScreenInfo(info);
        bool hostCalls = true;
        // Only this thread writes the request's size, but updateImage reads it on another.
        if (info.width != s.updateRequest.width || info.height != s.updateRequest.height) {
            s.platformVersion.store(info.encoding, std::memory_order_relaxed);
            host.enterMonitor();
            s.updateRequest.width = info.width;
            s.updateRequest.height = info.height;
            host.exitMonitor();
            host.changeResolution(info.width, info.height);
        }
        screen->getScreenInfo(info);
        if (!info.updates.empty() && host.takesClipList()) {
            if (!use.closed()) host.addClipBoundsList(info.updates);
        } else {
            for (size_t i = 0; hostCalls && !use.closed() && i < info.updates.size(); ++i) {
                const UpdateRect& rect = info.updates[i];
                hostCalls = host.addClipBounds(rect.x, rect.y, rect.w, rect.h);
            }
        }
        if (use.closed()) return false;
        s.frameCount.fetch_add(1, std::memory_order_relaxed);
        if (s.recording.playbackLoaded.load(std::memory_order_relaxed) == 0) followUpCapture(s, protocol, host, *screen);
        return r == 0;
    }, false, tellHost(host, use));
}

void updateImage(PumpHost& host) {
    SessionUse use;
    RFBScreen* screen = boundScreen(use, "updateImage()");
    if (screen == nullptr) return;
    guardedVoid("updateImage()", [&] { requestNextUpdate(host, *screen); }, tellHost(host, use));
}

void refresh(PumpHost& host) {
    host.enterMonitor();
    session().fullUpdateDone = 0;
    host.exitMonitor();
}

// An ErrMsg of the send has its line and no callback; the refresh is still done.
void changeScreenInfo(PumpHost& host, int32_t level, int32_t mode) {
    SessionUse use;
    RFBScreen* screen = boundScreen(use, "changeScreenInfo()");
    if (screen == nullptr) return;
    guardedVoid("changeScreenInfo()", [&] {
        ScreenInfo info;
        screen->getScreenInfo(info);
        info.level = level;
        info.mode = mode;
        screen->setScreenInfo(info);
    });
    refresh(host);
}

}  // namespace remotevideo
