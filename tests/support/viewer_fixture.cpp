/*
 * Stands up a protocol and a screen on one end of a link, and composes by hand the bytes a
 * controller would send to them.
 */
#include "viewer_fixture.h"

namespace testing_support {

// link is declared before controller, so its descriptor exists when copied here; link still owns
// and closes it.
ViewerEnd::ViewerEnd(size_t frameCapacity, size_t cursorCapacity)
    : controller(link.controller), frame(frameCapacity), cursor(cursorCapacity) {
    protocol = std::make_unique<remotevideo::RFBProtocol>(link.release());
    screen = std::make_unique<remotevideo::RFBScreen>(*protocol->channel(), host);
    protocol->bindComponents(nullptr, nullptr, screen.get(), nullptr);
    screen->setBuffers(frame, cursor);
}

ViewerEnd::~ViewerEnd() {
    // The screen was built on the protocol's channel, so it goes first, while frame and cursor are
    // still alive.
    screen.reset();
    protocol.reset();
}

bool ViewerEnd::inStep() {
    // Had the previous message left bytes unread or taken too many, another type would come back
    // here.
    controllerSends({kMarker});
    return protocol->processMessage() == kMarker;
}

std::vector<uint8_t> updateMessage(uint16_t width, uint16_t height, const std::vector<uint8_t>& payload, uint32_t encoding,
                                   uint32_t cursorMode, int64_t length) {
    sim::Bytes b;
    b.u8(0).u8(0).u16(1).u16(0).u16(0).u16(width).u16(height).u32(encoding).u32(cursorMode);
    // Only a negative length means the payload's real size; 0 is announced as 0.
    b.u32(static_cast<uint32_t>(length >= 0 ? length : static_cast<int64_t>(payload.size())));
    b.raw(payload);
    return b.bytes();
}

std::vector<uint8_t> hermonBlock() {
    sim::Bytes b;
    // The size covers the whole payload: 10 bytes up to and including this field, 6 more, then 256
    // pixels, 272 in all.
    b.u8(0).u8(1).u32(1).u32(10 + 6 + 256).u32(0).u8(0).u8(0);
    for (int i = 0; i < 256; ++i) b.u8(0x3F);
    return b.bytes();
}

std::vector<uint8_t> cursorMessage(int32_t x, int32_t y, int32_t width, int32_t height, const std::vector<uint16_t>* shape,
                                   uint32_t kind) {
    sim::Bytes b;
    b.u8(4).u32(static_cast<uint32_t>(x)).u32(static_cast<uint32_t>(y));
    b.u32(static_cast<uint32_t>(width)).u32(static_cast<uint32_t>(height));
    if (shape == nullptr) {
        b.u32(0);
    } else {
        b.u32(1).u32(kind);
        for (uint16_t v : *shape) b.u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8));
    }
    return b.bytes();
}

}  // namespace testing_support
