#include "host/viewer.h"

#include <memory>
#include <mutex>

#include "base/diag.h"
#include "base/failure.h"
#include "base/host_events.h"
#include "host/desktop.h"
#include "host/session.h"
#include "input/key_capture.h"
#include "input/keyboard.h"
#include "protocol/connection.h"
#include "protocol/protocol.h"
#include "screen/screen.h"

namespace remotevideo {

ViewerSetUp::ViewerSetUp(const SessionUse& use) {
    Session& s = session();
    RFBProtocol* protocol = use.protocol();
    const char* refusal = nullptr;
    {
        MutexLock lock(s.useLock);
        if (protocol == nullptr || protocol->channel() == nullptr || use.closed()) {
            refusal = "[RemoteVideo.init] no connection: the viewer is not set up\n";
        } else if (!protocol->loggedIn()) {
            // A login in progress reads the socket; a failed one left the stream anywhere.
            refusal =
                "[RemoteVideo.init] not logged in (call RMConnection.checkValidUser first): the viewer is not set up\n";
        } else if (s.desktop != nullptr) {
            refusal = "[RemoteVideo.init] the viewer is already set up\n";
            secondViewer_ = true;
        } else if (s.settingUp) {
            refusal = "[RemoteVideo.init] another RemoteVideo.init is setting the viewer up; this one is refused\n";
            secondViewer_ = true;
        } else {
            s.settingUp = true;
            held_ = true;
        }
    }
    if (refusal != nullptr) diagOut("%s", refusal);
}

ViewerSetUp::~ViewerSetUp() {
    if (!held_) return;
    Session& s = session();
    MutexLock lock(s.useLock);
    s.settingUp = false;
}

bool setUpViewer(const SessionUse& use, HostEvents* events, ViewerBuffers buffers) {
    Session& s = session();
    RFBProtocol* protocol = use.protocol();
    if (protocol == nullptr || protocol->channel() == nullptr) return false;
    {
        // The frame buffer is also the monitor that refresh and updateImage may be entering.
        MutexLock lock(s.useLock);
        s.frameBuffer = buffers.frame;
    }
    s.cursorBuffer = buffers.cursor;

    s.hostEvents = events;
    if (events != nullptr) events->setViewerConfig(s.viewerConfig.type, s.viewerConfig.data);

    std::unique_ptr<Desktop> desktop = makeDesktop(*protocol, s.hostEvents, s.viewerConfig);
    desktop->screen->setBuffers(buffers.frame, buffers.cursor);
    desktop->keyboard->setStatus(InputStatus{});
    {
        MutexLock lock(s.useLock);
        // A destory from setViewerConfig, or from another thread, has taken the connection.
        if (use.closed()) {
            protocol->bindComponents(nullptr, nullptr, nullptr, nullptr);
            s.hostEvents = nullptr;
            failure::note("a RemoteVideo.destory or keepActive came during the set-up: no viewer is left");
            return false;
        }
        s.desktop = std::move(desktop);
    }
    raiseLocalLockFlags(s.locks);
    return true;
}

void tearDownViewer(std::function<void()> releaseHost) {
    endKeyCapture(session().capture);
    session().hostEvents = nullptr;
    closeViewer(std::move(releaseHost));
}

}  // namespace remotevideo
