/*
 * Reads a device's two status bytes into the shared record, marking it known, and sends bare
 * one-byte messages, flushed at once.
 */
#include "input/input_status.h"

#include "transport/socket_channel.h"

namespace remotevideo {

void SharedInputStatus::read(SocketChannel& channel) {
    uint32_t encrypted = channel.readU8();
    uint32_t mode = channel.readU8();
    store({true, mode, encrypted});
}

void sendTypeOnly(SocketChannel& channel, uint8_t type) {
    SocketChannel::Message m(channel);
    channel.writeU8(type);
    channel.flush();
}

}  // namespace remotevideo
