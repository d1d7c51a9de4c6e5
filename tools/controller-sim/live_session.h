// A logged-in viewer's session: answers update requests with frames of the live scene in
// the encoding of the options (only the changed blocks when the request is incremental), serves cursor
// requests and takes the viewer's other messages.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_messages.h"
#include "peer_stream.h"
#include "scene.h"
#include "sim_options.h"

namespace sim {

struct SessionCounters {
    int updateRequests = 0;
    int incrementalRequests = 0;
    int mergedRequests = 0;  // answered by the update of another (mergeRequests)
    int mostQueued = 0;      // the most update requests read together before one update
    int framesSent = 0;
    int cursorRequests = 0;
    int levelModeChanges = 0;
    int keepAliveAnswers = 0;
    int languageRequests = 0;
    int32_t lastLanguage = -1;
    int keyEvents = 0;
    int pointerEvents = 0;
    int privilegeMessages = 0;
    int statusQueries = 0;
};

class LiveSession {
public:
    LiveSession(PeerStream& peer, const SimOptions& options);
    ~LiveSession();
    // Until the viewer hangs up (PeerClosed ends it).
    void run();
    const SessionCounters& counters() const { return counters_; }

private:
    void takeMessage(uint8_t type);
    bool readUpdateRequest();
    void answerUpdateRequest(bool incremental);
    void sendCursor();
    void sendFrame(const std::vector<uint8_t>& payload, int width, int height);
    void resizeIfDue();
    void takeInput(const ClientMessage& message);
    void logInput(const ClientMessage& message);
    void dumpScene() const;

    PeerStream& peer_;
    const SimOptions& options_;
    std::unique_ptr<Scene> scene_;
    size_t resolutionIndex_ = 0;
    uint64_t tick_ = 0;
    std::chrono::steady_clock::time_point nextTick_;
    int cursorX_ = 100;
    int cursorY_ = 100;
    SessionCounters counters_;
    class Encoder;
    std::unique_ptr<Encoder> encoder_;
    std::FILE* record_ = nullptr;
    std::FILE* inputLog_ = nullptr;
    std::optional<EventCipherKey> eventKey_;
    uint8_t mouseMode_ = 0;
    // The input the screen echoes.
    std::vector<uint32_t> keys_;
    int pointerX_ = -1;
    int pointerY_ = -1;
    uint8_t buttons_ = 0;
};

}  // namespace sim
