// The one process-wide record behind all entry points.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>

#include "host/records.h"

namespace remotevideo {

class RMConnection;
struct Desktop;

struct Session {
    jfieldID ipField = nullptr;
    jfieldID portField = nullptr;
    jfieldID userNameField = nullptr;
    jfieldID passwdField = nullptr;

    std::unique_ptr<RMConnection> connection;
    // Owned; made by RemoteVideo.init and released by RemoteVideo.destory.
    Desktop* desktop = nullptr;

    int32_t viewerConfigType = -1;
    uint8_t viewerConfigData[4] = {};

    UpdateRequest updateRequest;

    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

// Never destroyed: host threads may still be inside an entry point while the process exits.
Session& session();

}  // namespace remotevideo
