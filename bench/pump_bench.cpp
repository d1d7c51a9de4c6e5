// The whole frame pump over a TCP loopback connection: a controller thread answers each
// update request with a frame encoded before the timing, and the library reads it from
// the socket, decodes it into the host buffer, makes the host's callbacks and sends the
// next request, all through the real runImage.
#include "pump_bench.h"

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "host/desktop.h"
#include "host/frame_pump.h"
#include "host/session.h"
#include "host/viewer.h"
#include "host_events_stub.h"
#include "peer_net.h"
#include "peer_stream.h"
#include "protocol/connection.h"
#include "protocol/protocol.h"
#include "screen/screen.h"
#include "transport/socket_channel.h"

namespace pump_bench {
namespace {

using namespace remotevideo;

// The host's side of runImage: the callbacks are counted, as a host would take them.
struct CountingHost final : PumpHost {
    int64_t clips = 0;
    int32_t errors = 0;
    void changeResolution(int32_t, int32_t) override {}
    void errorHandler(int32_t) override { ++errors; }
    bool addClipBounds(int32_t, int32_t, int32_t, int32_t) override {
        ++clips;
        return true;
    }
    void enterMonitor() override {}
    void exitMonitor() override {}
};

// The controller: every update request is answered with the frame; other messages are
// not expected. Ends when the viewer closes.
void serve(peer_net::SocketHandle controller, const std::vector<uint8_t>& message) {
    sim::PeerStream peer(controller);
    try {
        for (;;) {
            uint8_t request[10];
            peer.readExact({request, 1});
            if (request[0] != 3) break;
            peer.readExact({request + 1, 9});
            peer.write(message);
        }
    } catch (const sim::PeerClosed&) {
    }
}

}  // namespace

std::vector<uint8_t> updateMessage(int width, int height, uint32_t encoding, const std::vector<uint8_t>& payload,
                                   uint32_t cursorMode) {
    sim::Bytes b;
    b.u8(0).u8(0).u16(1).u16(0).u16(0).u16(static_cast<uint16_t>(width)).u16(static_cast<uint16_t>(height));
    b.u32(encoding).u32(cursorMode).u32(static_cast<uint32_t>(payload.size()));
    b.raw(payload);
    return b.bytes();
}

namespace {

// A viewer connected over loopback and set up as RemoteVideo.init leaves it (no recording
// or playback is ever started), with the controller's end of the connection.
class LoopbackViewer {
public:
    LoopbackViewer() {
        const peer_net::Listener listener = peer_net::listenOn("127.0.0.1", 0, 1);
        if (listener.socket == peer_net::kInvalidSocket) return;
        std::thread accepting([&] { controller = peer_net::acceptConnection(listener.socket); });
        auto socket = std::make_unique<TcpSocket>("127.0.0.1", listener.port);
        const bool connected = socket->connect();
        if (!connected) peer_net::shutdownSocket(listener.socket);  // wakes the accept
        accepting.join();
        peer_net::closeSocket(listener.socket);
        if (!connected || controller == peer_net::kInvalidSocket) {
            peer_net::closeSocket(controller);
            controller = peer_net::kInvalidSocket;
            return;
        }
        Session& s = session();
        s.updateRequest = UpdateRequest{};
        s.fullUpdateDone = 0;
        s.connection = std::make_unique<RMConnection>(
            std::make_unique<RFBProtocol>(std::make_unique<SocketChannel>(std::move(socket))));
        setUpViewer(SessionUse(), &events_, {frame_, cursor_});
    }
    // Closes the viewer's end, which ends the controller's threads; they must be joined before.
    void close() {
        if (controller != peer_net::kInvalidSocket) tearDownViewer();
    }
    ~LoopbackViewer() { peer_net::closeSocket(controller); }
    LoopbackViewer(const LoopbackViewer&) = delete;
    LoopbackViewer& operator=(const LoopbackViewer&) = delete;

    peer_net::SocketHandle controller = peer_net::kInvalidSocket;

private:
    std::vector<uint8_t> frame_ = std::vector<uint8_t>(size_t{2048} * 2048 * 4);
    std::vector<uint8_t> cursor_ = std::vector<uint8_t>(20 + 64 * 64 * 4);
    testing_support::HostEventsStub events_;
};

}  // namespace

void pumpFrames(benchmark::State& state, int width, int height, uint32_t encoding, const std::vector<uint8_t>& payload) {
    const std::vector<uint8_t> message = updateMessage(width, height, encoding, payload);
    LoopbackViewer viewer;
    if (viewer.controller == peer_net::kInvalidSocket) return state.SkipWithError("no loopback connection");
    std::thread sender(serve, viewer.controller, std::cref(message));

    CountingHost host;
    updateImage(host);         // the first request; each runImage then sends the next
    bool ok = runImage(host);  // the first frame, which makes the decoder
    host.clips = 0;
    for (auto _ : state) {
        if (!ok) break;
        ok = runImage(host);
    }
    if (!ok || host.errors != 0) state.SkipWithError("a frame was not decoded");
    state.counters["clips"] = benchmark::Counter(static_cast<double>(host.clips), benchmark::Counter::kAvgIterations);

    viewer.close();
    sender.join();
}

void pumpStream(benchmark::State& state, const std::vector<uint8_t>& prologue, int prologueMessages,
                const std::vector<uint8_t>& unit, int unitMessages) {
    LoopbackViewer viewer;
    if (viewer.controller == peer_net::kInvalidSocket) return state.SkipWithError("no loopback connection");
    // Some 256 KiB of units a send, so that the controller is never what the viewer waits for.
    const std::vector<uint8_t> units = [&] {
        std::vector<uint8_t> b;
        while (b.size() < 262144) b.insert(b.end(), unit.begin(), unit.end());
        return b;
    }();
    const peer_net::SocketHandle controller = viewer.controller;
    std::thread sender([&] {
        if (!peer_net::sendAll(controller, prologue)) return;
        while (peer_net::sendAll(controller, units)) {
        }
    });
    std::thread reader([&] { peer_net::drain(controller, 60000); });

    CountingHost host;
    for (int i = 0; i < prologueMessages; ++i) runImage(host);
    for (auto _ : state) {
        for (int i = 0; i < unitMessages; ++i) runImage(host);
    }
    if (host.errors != 0) state.SkipWithError("the stream broke");
    state.counters["payload_bytes"] = static_cast<double>(unit.size());

    viewer.close();
    sender.join();
    reader.join();
}

}  // namespace pump_bench
