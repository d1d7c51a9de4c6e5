// The server stream after a completed login: whatever the controller sends goes through
// the frame pump and the message loop with all four components bound, into host buffers
// of the capacities the input names. Built as stream_cost_fuzzer (fuzz_cost.h), each pass
// of the frame pump is also held to the deadline.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_cost.h"
#include "fuzz_link.h"
#include "host/desktop.h"
#include "host/frame_pump.h"
#include "base/host_events.h"
#include "host/input_entry.h"
#include "host/session.h"
#include "host/viewer.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "protocol/connection.h"
#include "screen/screen.h"
#include "session/privilege.h"
#include "transport/capture_file.h"

using namespace remotevideo;

namespace {

struct RecordingHost final : HostEvents {
    void addClipBounds(int32_t, int32_t, int32_t, int32_t) override {}
    void setViewerConfig(int32_t, const uint8_t data[4]) override { fuzzing::touch(data, 4); }
    void privilegeCtrl(int32_t, int32_t, const uint8_t data[256]) override { fuzzing::touch(data, 256); }
    void screenUILangConf(int32_t) override {}
    bool genKeyEvent(int32_t, int32_t) override { return true; }
};

struct Pump final : PumpHost {
    const std::vector<uint8_t>* frame = nullptr;
    RFBScreen* screen = nullptr;
    bool failed = false;

    void changeResolution(int32_t, int32_t) override {}
    void errorHandler(int32_t) override { failed = true; }
    // A listed block was drawn, at least in part: its first row, clipped to the frame's row,
    // begins in the frame buffer (the host repaints it from there, within the buffer). Only
    // where the buffer ends inside that row (a frame of raw pixels cut by it) does it end
    // early.
    bool addClipBounds(int32_t x, int32_t y, int32_t width, int32_t height) override {
        if (x == -1 && y == -1) return true;
        const int32_t stride = screen->decoder() != nullptr ? screen->decoder()->rowStride() : 0;
        if (x < 0 || y < 0 || width < 1 || height < 1 || stride < 1) __builtin_trap();
        const size_t rowStart = static_cast<size_t>(x) * width * 4;
        if (rowStart >= static_cast<size_t>(stride)) __builtin_trap();
        const size_t start = static_cast<size_t>(y) * height * stride + rowStart;
        if (start >= frame->size()) __builtin_trap();
        const size_t end =
            std::min(start + std::min<size_t>(static_cast<size_t>(width) * 4, stride - rowStart), frame->size());
        fuzzing::touch(frame->data() + start, end - start);
        return true;
    }
    void enterMonitor() override {}
    void exitMonitor() override {}
};

const std::vector<uint8_t> kHandshake = fuzzing::acceptedHandshake();
RecordingHost host;
std::unique_ptr<CaptureWriter> capture;  // the recording tee, when the input asks for one

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // An event key, so that pointer events are enciphered when the controller asks.
    ::setenv("REMOTEVIDEO_EVENT_KEY", "000102030405060708090a0b0c0d0e0f", 0);
    ::setenv("REMOTEVIDEO_EVENT_IV", "0f0e0d0c0b0a09080706050403020100", 0);
    // The library's diagnostic lines would drown the fuzzer's own.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    if (std::FILE* sink = std::fopen("/dev/null", "wb")) capture = CaptureWriter::adopt(sink, "/dev/null");
    return 0;
}

// Input: two bytes of frame-buffer capacity in pixels (in the cost build, in units of 1024
// pixels; the top bit: record the session), one byte of cursor-buffer capacity in 64-byte
// units, then the server stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const size_t frameBytes = fuzzing::frameBytes((uint32_t{data[0]} & 0x7F) << 8 | data[1]);
    const bool record = (data[0] & 0x80) != 0;
    const size_t cursorBytes = size_t{data[2]} * 64;
    fuzzing::FedLink link(kHandshake, data + 3, size - 3);
    if (!link.ok()) return 0;

    Session& s = session();
    s.connection = std::make_unique<RMConnection>(std::make_unique<RFBProtocol>(link.release()));
    auto* protocol = s.connection->getProtocol();
    ConnectParams params;
    LoginRecord login;
    std::strcpy(login.userName, "fuzz");
    if (!s.connection->connect(params) || !s.connection->login(login)) __builtin_trap();

    // Exactly the capacities: one byte past them is out of bounds.
    std::vector<uint8_t> frame(frameBytes);
    std::vector<uint8_t> cursor(cursorBytes);
    s.updateRequest = UpdateRequest{};
    s.fullUpdateDone = 0;
    setUpViewer(SessionUse(), &host, {frame, cursor});
    if (s.desktop == nullptr) __builtin_trap();
    auto* screenPtr = s.desktop->screen.get();
    if (record) {
        protocol->setCapture(capture.get());
        protocol->setCaptureFlags(1);
    }

    Pump pump;
    pump.frame = &frame;
    pump.screen = screenPtr;
    for (int messages = 0; !pump.failed && messages < 4096; ++messages) {
        const int32_t frames = s.frameCount.load();
        const fuzzing::FrameClock clock;
        runImage(pump);
        if constexpr (fuzzing::kCost) {
            ScreenInfo shown;
            screenPtr->getScreenInfo(shown);
            clock.check("pass of the frame pump", static_cast<uint32_t>(shown.encoding), shown.width, shown.height, size);
        }
        // As the host's render loop would: compose the cursor and show both buffers.
        if (screenPtr->updateCursor() != nullptr) fuzzing::touch(cursor.data(), cursor.size());
        if (s.frameCount.load() != frames) fuzzing::touch(frame.data(), frame.size());
        // Now and then input under whatever status the controller last reported
        // (enciphered or not), and room for what the viewer sends.
        if (messages % 8 == 0) {
            entry::keyboardAction(s.desktop->keyboard.get(), 0x41, 0x1e, 0, messages & 1);
            entry::mouseAction(s.desktop->mouse.get(), messages, messages, 1, (messages % 3) - 1);
            link.drain();
        }
    }

    tearDownViewer();
    return 0;
}
