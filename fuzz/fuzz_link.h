// Shared pieces of the fuzz targets: a viewer channel whose controller has sent the
// input and closed its side, and the controller's answers to a successful handshake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "peer_net.h"
#include "transport/socket_channel.h"

namespace fuzzing {

// The input arrives on the channel; after it the viewer reads the end of the stream.
// What the viewer writes collects on the controller's end until drain().
class FedLink {
public:
    FedLink(const std::vector<uint8_t>& prefix, const uint8_t* data, size_t size);
    ~FedLink();
    FedLink(const FedLink&) = delete;
    FedLink& operator=(const FedLink&) = delete;

    // False when the input did not fit the socket's buffer (the run is skipped).
    bool ok() const { return ok_; }
    std::unique_ptr<remotevideo::SocketChannel> release() { return std::move(channel_); }
    // Drops what the viewer sent so far, so that its writes never wait for room.
    void drain() const;

private:
    std::unique_ptr<remotevideo::SocketChannel> channel_;
    peer_net::SocketHandle controller_ = peer_net::kInvalidSocket;
    bool ok_ = false;
};

// Version, one security type, login accepted and a server initialisation of 640x480.
std::vector<uint8_t> acceptedHandshake();

// Reads every byte, so that a byte the library wrote without initialising it shows
// (and a buffer that is shorter than its owner thinks).
void touch(const uint8_t* p, size_t n);

}  // namespace fuzzing
