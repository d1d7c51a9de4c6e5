/*
 * Runs one logged-in session on a single thread, driven by what the viewer sends. run() reads a
 * type byte and takeMessage() consumes that message's body, because nothing else marks where the
 * next message begins. An update request passes the stall, resize, clock and merge steps before
 * the scene is drawn, encoded and sent. Key and pointer messages only change state, which the next
 * drawn scene echoes. The count of frames sent decides stalls and size changes and numbers the
 * dumps.
 */
#include "live_session.h"

#include <algorithm>
#include <thread>

#include "ast2100_encoder.h"
#include "ast_jpeg_encoder.h"
#include "hermon_encoder.h"
#include "picture.h"
#include "base/message_types.h"
#include "video/encodings.h"

namespace sim {

namespace client_msg = remotevideo::client_msg;
namespace server_msg = remotevideo::server_msg;

namespace {

constexpr int kCursorSize = 32;

// An arrow: opaque white with a black rim, the rest transparent (masked cursor values).
std::vector<uint8_t> arrowShape() {
    // Each pixel is 16 bits, low byte first, so the shape takes 32 * 32 * 2 = 2048 bytes. Row 10
    // of the arrow spans x 0 to 5, with rim at 0 and 5 and white between; row 23 closes it with
    // rim from 0 to 11.
    std::vector<uint8_t> shape;
    for (int y = 0; y < kCursorSize; ++y) {
        for (int x = 0; x < kCursorSize; ++x) {
            uint16_t v = 0x8000;  // transparent
            if (x <= y / 2 && y < 24) v = (x == 0 || x == y / 2 || y == 23) ? 0x0000 : 0x0FFF;
            shape.push_back(static_cast<uint8_t>(v));
            shape.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
    return shape;
}

void loadBackground(Scene& scene, const std::string& path) {
    const Picture picture = loadPng(path);
    scene.setBackground(picture.pixels, picture.width, picture.height);
}

}  // namespace

// The encoder of the session's encoding, with the quality the viewer asked for last.
class LiveSession::Encoder {
public:
    explicit Encoder(const SimOptions& options) : encoding_(options.encoding) {
        settings_.sampling = options.subsample420 ? Sampling::Yuv420 : Sampling::Yuv444;
        settings_.lumaSelector = static_cast<uint8_t>(options.lumaSelector);
        settings_.chromaSelector = static_cast<uint8_t>(options.chromaSelector);
        // Encoding 88 has selectors only up to 7, so an option of 11 becomes 7 here.
        jpegSettings_.selector = static_cast<uint8_t>(std::min(options.lumaSelector, 7));
        depth_ = options.hermonDepth == 8 ? HermonDepth::Bits8 : HermonDepth::Bits16;
    }
    void setQuality(uint16_t level, uint16_t mode) {
        // A value out of range leaves the old setting in place: level 9 changes the luma selector
        // but not the JPEG one, and an unknown mode keeps the sampling. The chroma selector stays
        // as the options set it.
        if (level <= 11) settings_.lumaSelector = static_cast<uint8_t>(level);
        if (level <= 7) jpegSettings_.selector = static_cast<uint8_t>(level);
        if (mode == modeValue(Sampling::Yuv420)) settings_.sampling = Sampling::Yuv420;
        if (mode == modeValue(Sampling::Yuv444)) settings_.sampling = Sampling::Yuv444;
    }
    const std::vector<uint8_t>& encode(const Scene& scene, bool full) {
        const PictureView view{scene.pixels(), scene.width(), scene.height(), static_cast<size_t>(scene.stride())};
        // ControllerSim::start refused every other encoding.
        switch (encoding_) {
            case remotevideo::encoding::kAstJpeg:
                return full ? jpeg_.encodeFrame(view, jpegSettings_) : jpeg_.encodeChanges(view, jpegSettings_);
            case remotevideo::encoding::kHermon:
                return full ? hermon_.encodeFrame(view, depth_) : hermon_.encodeChanges(view, depth_);
            case remotevideo::encoding::kAst2100:
            default: return full ? ast2100_.encodeFrame(view, settings_) : ast2100_.encodeChanges(view, settings_);
        }
    }

private:
    uint32_t encoding_;
    Ast2100Encoder ast2100_;
    EncoderSettings settings_;
    AstJpegEncoder jpeg_;
    AstJpegSettings jpegSettings_;
    HermonEncoder hermon_;
    HermonDepth depth_;
};

LiveSession::LiveSession(PeerStream& peer, const SimOptions& options)
    : peer_(peer),
      options_(options),
      scene_(std::make_unique<Scene>(options.width, options.height)),
      nextTick_(std::chrono::steady_clock::now()),
      encoder_(std::make_unique<Encoder>(options)) {
    if (!options_.background.empty()) loadBackground(*scene_, options_.background);
    // Append mode keeps what earlier sessions recorded. A file that cannot be opened leaves a null
    // pointer, which the writing code tests, so the session goes on without a recording; the input
    // log works the same way.
    if (!options_.record.empty()) record_ = std::fopen(options_.record.c_str(), "ab");
    eventKey_ = eventCipherKeyFromEnvironment();
    if (!options_.inputLog.empty()) inputLog_ = std::fopen(options_.inputLog.c_str(), "a");
}

LiveSession::~LiveSession() {
    if (record_ != nullptr) std::fclose(record_);
    if (inputLog_ != nullptr) std::fclose(inputLog_);
}

void LiveSession::dumpScene() const {
    // A path with "%d" takes the frame's number (1 for the first frame sent).
    std::string path = options_.sceneDump;
    // Only the first "%d" is replaced. Without one, every frame is saved to the same path.
    const size_t at = path.find("%d");
    if (at != std::string::npos) path.replace(at, 2, std::to_string(counters_.framesSent));
    Picture picture(scene_->width(), scene_->height());
    picture.pixels.assign(scene_->pixels(), scene_->pixels() + static_cast<size_t>(scene_->stride()) * picture.height);
    savePng(path, picture);
}

void LiveSession::run() {
    // There is no normal way out: the loop ends by an exception, such as PeerClosed from a read or
    // from an unknown message type.
    for (;;) takeMessage(peer_.readU8());
}

bool LiveSession::readUpdateRequest() {
    const bool incremental = peer_.readU8() != 0;
    uint8_t area[8];
    // The requested area is read only to reach the next message; the answer does not depend on it.
    peer_.readExact(area);
    ++counters_.updateRequests;
    if (incremental) ++counters_.incrementalRequests;
    return incremental;
}

void LiveSession::takeMessage(uint8_t type) {
    switch (type) {
        case client_msg::kFramebufferUpdateRequest: answerUpdateRequest(readUpdateRequest()); break;
        case client_msg::kCursorRequest:
            ++counters_.cursorRequests;
            sendCursor();
            break;
        case client_msg::kLevelMode: {
            // Level and mode: the new quality applies from the next frame.
            const uint16_t level = peer_.readU16();
            const uint16_t mode = peer_.readU16();
            ++counters_.levelModeChanges;
            encoder_->setQuality(level, mode);
            break;
        }
        case client_msg::kMessage21: {
            uint8_t body[8];
            // Read and dropped, so that the next byte taken is a message type again.
            peer_.readExact(body);
            break;
        }
        case client_msg::kKeepAliveAck:
            peer_.readU8();
            ++counters_.keepAliveAnswers;
            break;
        case client_msg::kMessage23: peer_.readU8(); break;
        case client_msg::kLanguageRequest:
            ++counters_.languageRequests;
            peer_.write(Bytes()
                            .u8(server_msg::kScreenUILangConf)
                            .u32(static_cast<uint32_t>(std::max(0, counters_.lastLanguage)))
                            .bytes());
            break;
        case client_msg::kLanguageSetting: counters_.lastLanguage = static_cast<int32_t>(peer_.readU32()); break;
        default: {
            std::optional<ClientMessage> message = readClientMessageBody(type, peer_, eventKey_ ? &*eventKey_ : nullptr);
            // A message the simulator does not know: its length is unknown too.
            if (!message) throw PeerClosed("unknown client message");
            takeInput(*message);
            break;
        }
    }
}

void LiveSession::logInput(const ClientMessage& m) {
    if (inputLog_ == nullptr) return;
    switch (m.type) {
        case kKeyEvent: std::fprintf(inputLog_, "key down=%u code=0x%x\n", m.down, m.key); break;
        case kPointerEvent:
            std::fprintf(inputLog_, "pointer enciphered=%d deciphered=%d buttons=%u x=%u y=%u\n", m.enciphered ? 1 : 0,
                         m.deciphered ? 1 : 0, m.buttons, m.x, m.y);
            break;
        case kPrivilegeControl: {
            std::fprintf(inputLog_, "privilege code=%u data=", m.code);
            // Two digits a byte keep the data unambiguous: 0x0a and 0xff give "0aff".
            for (uint8_t b : m.data) std::fprintf(inputLog_, "%02x", b);
            std::fputc('\n', inputLog_);
            break;
        }
        default: std::fprintf(inputLog_, "message type=%u\n", m.type); break;
    }
    // Flushed after each message, so the log can be followed while the session is still running.
    std::fflush(inputLog_);
}

void LiveSession::takeInput(const ClientMessage& message) {
    logInput(message);
    switch (message.type) {
        case kKeyEvent:
            ++counters_.keyEvents;
            if (message.down != 0) {
                // Only presses are kept, and only the latest twelve: a thirteenth pushes out the
                // oldest.
                keys_.push_back(message.key);
                if (keys_.size() > 12) keys_.erase(keys_.begin());
            }
            break;
        case kPointerEvent:
            ++counters_.pointerEvents;
            // An enciphered event shows only when the simulator holds the key.
            if (!message.enciphered || message.deciphered) {
                pointerX_ = message.x;
                pointerY_ = message.y;
                buttons_ = message.buttons;
            }
            break;
        case kPrivilegeControl: ++counters_.privilegeMessages; break;
        case kMouseMode:
        // Remembered only to be reported back in the two status replies below.
        case kMouseStatusSet: mouseMode_ = message.mode; break;
        case kKeyboardStatusQuery:
            ++counters_.statusQueries;
            peer_.write(keyboardStatusReply(0, 0, options_.encipherPointer ? 1 : 0, mouseMode_));
            break;
        case kMouseStatusQuery:
            ++counters_.statusQueries;
            peer_.write(mouseStatusReply(options_.encipherPointer ? 1 : 0, mouseMode_));
            break;
        default: break;
    }
}

void LiveSession::resizeIfDue() {
    // Runs before a frame is sent, so with resizeEvery 3 frames 1 to 3 have the first size and
    // frame 4 the second. The test for zero frames is needed because 0 % 3 is also 0, which would
    // skip the first size.
    if (options_.resizeEvery <= 0 || options_.resolutions.empty() || counters_.framesSent == 0 ||
        counters_.framesSent % options_.resizeEvery != 0) {
        return;
    }
    resolutionIndex_ = (resolutionIndex_ + 1) % options_.resolutions.size();
    const auto [w, h] = options_.resolutions[resolutionIndex_];
    // The index has already moved on, so a size listed twice in a row simply lasts for two turns.
    if (w == scene_->width() && h == scene_->height()) return;
    scene_ = std::make_unique<Scene>(w, h);
    // The background belongs to the scene that was just replaced, so it has to be loaded again for
    // the new one.
    if (!options_.background.empty()) loadBackground(*scene_, options_.background);
}

void LiveSession::answerUpdateRequest(bool incremental) {
    // The request has been read and counted by now; only its answer is withheld, and other
    // messages are still served.
    if (options_.stallAfter > 0 && counters_.framesSent >= options_.stallAfter) return;
    resizeIfDue();
    if (incremental && options_.sceneRate > 0) {
        // The scene steps on a clock: an incremental request waits for the next step.
        std::this_thread::sleep_until(nextTick_);
        // At a rate of 60 the step is 16666 microseconds. When the viewer has fallen behind by
        // more than a step, the clock restarts from now, so the missed steps are not made up in a
        // burst.
        nextTick_ =
            std::max(nextTick_ + std::chrono::microseconds(1000000 / options_.sceneRate), std::chrono::steady_clock::now());
    }
    if (options_.mergeRequests) {
        // Every request that came meanwhile is answered by this update; the viewer's other
        // messages are taken in their order.
        int queued = 1;
        while (peer_.readable()) {
            const uint8_t type = peer_.readU8();
            if (type != client_msg::kFramebufferUpdateRequest) {
                // Update requests never go this way, so takeMessage() cannot lead back into this
                // function.
                takeMessage(type);
                continue;
            }
            // The read stands first so that the request's body is consumed even when `incremental`
            // is already false. One full request among those merged makes the whole update full.
            incremental = readUpdateRequest() && incremental;
            ++counters_.mergedRequests;
            ++queued;
        }
        // The request that started this update counts too: three more found waiting give 4 here
        // and add 3 to mergedRequests.
        counters_.mostQueued = std::max(counters_.mostQueued, queued);
    }
    if (options_.consoleBusy) {
        // The scene is neither stepped nor drawn, but the answer still counts as a frame sent.
        sendFrame(hermonBusyPayload(), 1, 1);
        return;
    }
    // Set before rendering, so that input taken during the wait or the merge already shows in this
    // frame.
    scene_->setInput(keys_, pointerX_, pointerY_, buttons_);
    scene_->render(++tick_);
    // The encoder sends a picture of a new size whole by itself.
    sendFrame(encoder_->encode(*scene_, !incremental), scene_->width(), scene_->height());
}

void LiveSession::sendFrame(const std::vector<uint8_t>& payload, int width, int height) {
    Bytes header;
    // One rectangle at the origin. The header is 24 bytes and ends with the payload's length,
    // which tells the viewer how much follows.
    header.u8(server_msg::kFramebufferUpdate).u8(0).u16(1);
    header.u16(0).u16(0).u16(static_cast<uint16_t>(width)).u16(static_cast<uint16_t>(height));
    header.u32(options_.encoding).u32(static_cast<uint32_t>(options_.cursorMode)).u32(static_cast<uint32_t>(payload.size()));
    peer_.write(header.bytes());
    peer_.write(payload);
    // The file gets the same bytes as the viewer, after the write to the viewer, so an update
    // whose write throws is not recorded or counted.
    if (record_ != nullptr) {
        std::fwrite(header.bytes().data(), 1, header.bytes().size(), record_);
        std::fwrite(payload.data(), 1, payload.size(), record_);
        std::fflush(record_);
    }
    // Must come before dumpScene(), which puts this count in the file name.
    ++counters_.framesSent;
    if (!options_.sceneDump.empty()) dumpScene();
}

void LiveSession::sendCursor() {
    // The cursor wanders along a diagonal of the screen.
    cursorX_ = (cursorX_ + 7) % std::max(1, scene_->width() - kCursorSize);
    // The range keeps the whole cursor on the screen: a height of 768 gives 0 to 735. On a screen
    // of 32 rows or fewer the modulus is 1, which avoids a division by zero and pins the cursor to
    // 0.
    cursorY_ = (cursorY_ + 5) % std::max(1, scene_->height() - kCursorSize);
    // Built once and shared by all sessions. They run on threads of their own, and the language
    // makes the first initialisation of a local static thread-safe.
    static const std::vector<uint8_t> shape = arrowShape();
    Bytes message;
    message.u8(server_msg::kCursor).u32(static_cast<uint32_t>(cursorX_)).u32(static_cast<uint32_t>(cursorY_));
    message.u32(kCursorSize).u32(kCursorSize).u32(1).u32(0).raw(shape);
    peer_.write(message.bytes());
}

}  // namespace sim
