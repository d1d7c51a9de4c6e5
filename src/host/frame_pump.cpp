#include "host/frame_pump.h"

#include <chrono>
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
#include "host/recording.h"
#include "platform/file.h"
#include "transport/capture_file.h"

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

// The next update request asks for the whole frame.
void askForWholeFrame(Session& s, PumpHost& host) {
    host.enterMonitor();
    s.fullUpdateDone = 0;
    host.exitMonitor();
}

// One update request: whole when a refresh, a new level or mode or a capture start asks for
// it, otherwise incremental. While a capture is on or starting, a whole one waits until the
// requests before it are answered (RFBScreen::setWholeAlone) and stays due meanwhile.
void sendRequest(PumpHost& host, RFBScreen& screen) {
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
    screen.setWholeAlone(s.recording.captureState.load(std::memory_order_relaxed) != CaptureState::Idle);
    if (!screen.requestUpdate(request)) askForWholeFrame(s, host);
}

void requestNextUpdate(PumpHost& host, RFBScreen& screen) {
    sendRequest(host, screen);
    screen.updateCursor();
}

// The requests that follow an update: as many as the screen's window asks for.
void sendRequestsDue(PumpHost& host, RFBScreen& screen, bool empty) {
    for (int due = screen.requestsDue(empty); due > 0; --due) sendRequest(host, screen);
}

struct HeaderDeparture {
    PumpHost& host;
    RFBScreen& screen;
    bool sent = false;
    static void leave(void* context) {
        auto* d = static_cast<HeaderDeparture*>(context);
        d->sent = true;
        sendRequestsDue(d->host, d->screen, false);
    }
};

void setUpPlayback(Session& s, RFBProtocol& protocol) {
    if (s.recording.playbackLoaded.load(std::memory_order_relaxed) == 1) {
        std::FILE* file = nullptr;
        {
            // An unload meanwhile leaves the file open until this call has left.
            MutexLock lock(s.useLock);
            file = s.recording.playbackFile.get();
        }
        if (s.recording.playbackState.load(std::memory_order_relaxed) == PlaybackState::RewindRequested) {
            // The start, or the record a seek asked for; a seek past the end reads the end.
            if (file != nullptr)
                platform::seekFile(file, s.recording.playbackRestart.exchange(0, std::memory_order_relaxed));
            s.recording.playbackState.store(PlaybackState::Playing, std::memory_order_relaxed);
        }
        protocol.setPlaybackFile(file);
        protocol.setPlaybackOn(1);
    } else {
        protocol.setPlaybackOn(0);
        protocol.setPlaybackFile(nullptr);
    }
}

// The follow-up of a handled update when not in playback: the capture's state and the next
// requests, unless they left at the update's header already.
void followUpCapture(Session& s, RFBProtocol& protocol, PumpHost& host, RFBScreen& screen, bool empty, bool requestsSent) {
    RecordingState& r = s.recording;
    const auto now = std::chrono::steady_clock::now();
    // The state hands the capture over (see recording::startCapture): the pump touches it
    // only from Recording on, until it stores Idle.
    CaptureState state = r.captureState.load(std::memory_order_acquire);
    bool wholeAsked = false;
    if (state == CaptureState::StartRequested) {
        state = CaptureState::Recording;
        r.captureState.store(CaptureState::Recording, std::memory_order_relaxed);
        // With requests in flight the updates that answer those sent before come first: the
        // capture begins with the answer to the whole request below.
        protocol.setCaptureFlags(protocol.captureFlags() | RFBProtocol::kCaptureOn | RFBProtocol::kCaptureAwaitsWhole);
        r.capture->begin();
        protocol.setCapture(r.capture.get());
        askForWholeFrame(s, host);
        wholeAsked = true;
        r.lastWholeFrame = now;
        r.bytesAtWholeFrame = 0;
    } else if (state == CaptureState::Recording) {
        // A whole frame now and then, from which a player can start at any time: at the
        // interval, and sooner when much has changed since the last one.
        const int32_t interval = r.wholeFrameMillis.load(std::memory_order_relaxed);
        const int64_t size = r.capture->committed();
        if (interval > 0 && (now - r.lastWholeFrame >= std::chrono::milliseconds(interval) ||
                             size - r.bytesAtWholeFrame >= RecordingState::kWholeFrameBytes)) {
            askForWholeFrame(s, host);
            wholeAsked = true;
            r.lastWholeFrame = now;
            r.bytesAtWholeFrame = size;
        }
    }
    if (!requestsSent) {
        sendRequestsDue(host, screen, empty && !wholeAsked);
    } else if (wholeAsked) {
        sendRequest(host, screen);
    }
    screen.updateCursor();
    if (state != CaptureState::Recording && state != CaptureState::StopRequested) return;
    if (r.captureState.load(std::memory_order_relaxed) == CaptureState::StopRequested || r.capture->failed()) {
        protocol.setCaptureFlags(protocol.captureFlags() & ~(RFBProtocol::kCaptureOn | RFBProtocol::kCaptureAwaitsWhole));
        protocol.setCapture(nullptr);
        if (r.capture != nullptr && !r.capture->close()) {
            // The file and its index end at the last whole record.
            diagOut("Recording stopped: %s; %s holds the %lld bytes of whole records before\n", r.capture->failure().c_str(),
                    r.capturePath.c_str(), static_cast<long long>(r.capture->committed()));
            recording::noteCaptureFailure(r.capture->failure());
        }
        r.capture.reset();
        r.captureState.store(CaptureState::Idle, std::memory_order_release);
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
    return guarded(
        "runImage()",
        [&] {
            if (s.mouseSyncPending.exchange(0, std::memory_order_relaxed) == 1 && use.desktop()->mouse) {
                use.desktop()->mouse->syncPointer();
            }
            setUpPlayback(s, protocol);
            screen->setRequestsInFlight(s.requestsInFlight.load(std::memory_order_relaxed));
            // Played-back updates answer no request.
            const bool live = s.recording.playbackLoaded.load(std::memory_order_relaxed) == 0;
            if (live && !screen->awaitNextMessage()) sendRequest(host, *screen);
            HeaderDeparture departure{host, *screen};
            const bool atHeader = live && s.requestsAtHeader.load(std::memory_order_relaxed);
            if (atHeader) screen->setHeaderHook(&HeaderDeparture::leave, &departure);
            struct HookOff {
                RFBScreen& screen;
                bool on;
                ~HookOff() {
                    if (on) screen.setHeaderHook(nullptr, nullptr);
                }
            } hookOff{*screen, atHeader};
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
            if (s.recording.playbackLoaded.load(std::memory_order_relaxed) == 0)
                followUpCapture(s, protocol, host, *screen, r == 0 && info.updates.empty(), departure.sent);
            return r == 0;
        },
        false, tellHost(host, use));
}

void updateImage(PumpHost& host) {
    SessionUse use;
    RFBScreen* screen = boundScreen(use, "updateImage()");
    if (screen == nullptr) return;
    guardedVoid(
        "updateImage()", [&] { requestNextUpdate(host, *screen); }, tellHost(host, use));
}

void refresh(PumpHost& host) {
    host.enterMonitor();
    session().fullUpdateDone = 0;
    host.exitMonitor();
}

void setRequestsInFlight(int32_t count) { session().requestsInFlight.store(count, std::memory_order_relaxed); }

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
