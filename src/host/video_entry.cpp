#include "host/video_entry.h"

#include "base/diag.h"
#include "host/desktop.h"
#include "host/session.h"
#include "protocol/connection.h"
#include "protocol/protocol.h"
#include "screen/screen.h"

namespace remotevideo::entry {

namespace {

int32_t screenInfoField(const char* entry, int32_t ScreenInfo::*field) {
    SessionUse use;
    RFBScreen* screen = use.screen();
    if (screen == nullptr) {
        diagOut("[%s] the viewer is not initialised\n", entry);
        return 0;
    }
    ScreenInfo info;
    return screen->getScreenInfo(info).*field;
}

// Runs a message on the connection; without one a line naming the entry, and `none`.
template <typename Send, typename Result>
Result onConnection(const char* entry, Result none, Send send) {
    SessionUse use;
    RFBProtocol* protocol = use.protocol();
    if (protocol == nullptr) {
        diagOut("[%s] no connection\n", entry);
        return none;
    }
    return send(*protocol);
}

}  // namespace

bool initViewer(HostEvents* events, const std::function<ViewerBuffers()>& bindHost,
                const std::function<void()>& secondViewer) {
    SessionUse use;
    const ViewerSetUp claim(use);
    if (!claim) {
        if (claim.secondViewer()) secondViewer();
        return false;
    }
    return setUpViewer(use, events, bindHost());
}

int32_t getFPS() { return session().frameCount.load(std::memory_order_relaxed); }

void resetFPS() { session().frameCount.store(0, std::memory_order_relaxed); }

int32_t getPlatVer() { return session().platformVersion.load(std::memory_order_relaxed); }

int32_t getScreenLevel() { return screenInfoField("getScreenLevel()", &ScreenInfo::level); }

int32_t getScreenMode() { return screenInfoField("getScreenMode()", &ScreenInfo::mode); }

bool sendKeepAliveAck() {
    return onConnection("sendKeepAliveAck()", false, [](RFBProtocol& p) { return p.sendKeepAliveAck(1); });
}

bool setScreenUILang(int32_t language) {
    return onConnection("setScreenUILang()", false, [language](RFBProtocol& p) { return p.setScreenUILang(language); });
}

void getScreenUILang() {
    onConnection("getScreenUILang()", 0, [](RFBProtocol& p) {
        p.getScreenUILang();
        return 0;
    });
}

}  // namespace remotevideo::entry
