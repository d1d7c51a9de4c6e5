// What RemoteVideo's set-up, screen and connection-message entry points do apart from the
// JNI types: the JNI layer converts the arguments and calls one of these (the frame pump's
// entries are in frame_pump.h, the recording's in recording.h, the input's in input_entry.h).
#pragma once

#include <cstdint>
#include <functional>

#include "host/viewer.h"

namespace remotevideo {

class HostEvents;

namespace entry {

// RemoteVideo.init: under the set-up claim, bindHost takes what the host gave and returns
// its buffers; then the viewer is set up on them (setUpViewer). Refused with a line without
// a logged-in connection, and beside another viewer or init, which also gets secondViewer.
bool initViewer(HostEvents* events, const std::function<ViewerBuffers()>& bindHost,
                const std::function<void()>& secondViewer);

// The frame counter and the encoding of the last frame that changed the size.
int32_t getFPS();
void resetFPS();
int32_t getPlatVer();
// A field of the screen's info; 0, and a line naming the entry, without a viewer.
int32_t getScreenLevel();
int32_t getScreenMode();

// Messages on the connection, which need no viewer; without a connection a line, false.
bool sendKeepAliveAck();
bool setScreenUILang(int32_t language);
void getScreenUILang();

}  // namespace entry

}  // namespace remotevideo
