// A protocol and screen bound to the viewer end of an in-process link, with host
// buffers of chosen capacities, and builders for the controller's messages.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "peer_stream.h"
#include "protocol/protocol.h"
#include "screen/screen.h"
#include "scripted_peer.h"

namespace testing_support {

constexpr uint8_t kMarker = 0x5A;  // a type no handler owns: read next if the stream is in step

struct ViewerEnd {
    explicit ViewerEnd(size_t frameCapacity = size_t{1024} * 768 * 4, size_t cursorCapacity = 20 + 64 * 64 * 4);
    ~ViewerEnd();

    // Sends bytes from the controller's side.
    void controllerSends(const std::vector<uint8_t>& bytes) const { send(controller, bytes); }
    // Everything the viewer has written so far (waits briefly for stragglers).
    std::vector<uint8_t> viewerSent(int idleMillis = 50) const { return drain(controller, idleMillis); }
    // True when the next message read is the marker.
    bool inStep();

    Link link;
    int controller;
    // The host the screen calls back; null unless a test binds one.
    remotevideo::HostEventsLink host{nullptr};
    std::unique_ptr<remotevideo::RFBProtocol> protocol;
    std::unique_ptr<remotevideo::RFBScreen> screen;
    std::vector<uint8_t> frame;
    std::vector<uint8_t> cursor;
};

// Server message 0 with one rectangle and `payload` as its video data; `length` overrides
// the announced data length.
std::vector<uint8_t> updateMessage(uint16_t width, uint16_t height, const std::vector<uint8_t>& payload,
                                   uint32_t encoding = 87, uint32_t cursorMode = 0, int64_t length = -1);
// An encoding-89 payload: a block list of one 16x16 block of 8-bit pixels 0x3F (each
// channel 0xC0) at row 0, column 0.
std::vector<uint8_t> hermonBlock();
// Server message 4; the shape (16-bit values, sent low byte first) only when given.
std::vector<uint8_t> cursorMessage(int32_t x, int32_t y, int32_t width, int32_t height,
                                   const std::vector<uint16_t>* shape = nullptr, uint32_t kind = 0);

}  // namespace testing_support
