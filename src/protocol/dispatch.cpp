// Server message dispatch and the protocol's own small client messages.
#include "protocol/protocol.h"

#include "input/keyboard.h"
#include "input/mouse.h"
#include "base/message_types.h"
#include "screen/screen.h"
#include "session/privilege.h"
#include "platform/file.h"
#include "transport/capture_index.h"

namespace remotevideo {

int32_t RFBProtocol::processMessage() {
    TcpSocket& socket = channel_->socket();
    if (playbackOn_ == 0) {
        socket.setPlayback(false, nullptr);
    } else if (playbackOn_ == 1) {
        socket.setPlayback(true, playbackFile_);
    }

    const uint8_t type = channel_->readU8();
    switch (type) {
        case server_msg::kFramebufferUpdate: {
            if (screen_ == nullptr) return type;
            // Played-back bytes bypass the tee, so nothing at all is captured while playback
            // is on: the capture file stays a sequence of whole updates.
            const bool fullFrame = !socket.playbackOn() && screen_->takeAnsweredRequest();
            if ((captureFlags_ & kCaptureAwaitsWhole) != 0 && fullFrame) captureFlags_ &= ~kCaptureAwaitsWhole;
            const bool capture = (captureFlags_ & (kCaptureOn | kCaptureAwaitsWhole)) == kCaptureOn &&
                                 captureFile_ != nullptr && !socket.playbackOn();
            const int64_t recordStart = capture && captureIndex_ != nullptr ? platform::filePosition(captureFile_) : -1;
            if (capture) {
                // The type byte was read before the tee is on.
                std::fputc(server_msg::kFramebufferUpdate, captureFile_);
                channel_->setCapture(true, captureFile_);
            }
            // The tee ends with the update, also when it ends in an exception, so that
            // no byte of a later message reaches the capture file.
            struct TeeOff {
                SocketChannel& channel;
                bool on;
                ~TeeOff() {
                    if (on) channel.setCapture(false, nullptr);
                }
            } teeOff{*channel_, capture};
            const bool decoded = screen_->readFramebufferUpdate();
            // Only a whole record has an entry; a capture file that cannot say where it
            // stands (a pipe) has none.
            if (recordStart >= 0) {
                const int64_t recordEnd = platform::filePosition(captureFile_);
                if (recordEnd > recordStart) captureIndex_->append(recordStart, recordEnd - recordStart, fullFrame);
            }
            return decoded ? 0 : -1;
        }
        case server_msg::kCursor:
            if (screen_ != nullptr) screen_->readCursor();  // bound whenever the frame pump runs
            return type;
        case server_msg::kKeepAliveRequest:
            channel_->skipExact(1);
            return type;
        case server_msg::kKeyboardStatusReply:
            // Two keyboard bytes, then two mouse bytes; an absent reader still consumes.
            if (keyboard_ != nullptr) {
                keyboard_->readStatus();
            } else {
                channel_->skipExact(2);
            }
            [[fallthrough]];
        case server_msg::kMouseStatusReply:
            if (mouse_ != nullptr) {
                mouse_->readStatus();
            } else {
                channel_->skipExact(2);
            }
            return type;
        case server_msg::kPrivilegeControl:
            if (privilege_ != nullptr) {
                privilege_->readPrivilegeCtrl();
            } else {
                channel_->skipExact(8 + RFBPrivilege::kReceivedDataSize);
            }
            return type;
        case server_msg::kScreenUILangConf:
            if (screen_ != nullptr) {
                screen_->readScreenUILangConf();
            } else {
                channel_->skipExact(4);
            }
            return type;
        default:
            return type;
    }
}

bool RFBProtocol::sendKeepAliveAck(uint8_t value) {
    SocketChannel::Message message(*channel_);
    channel_->writeU8(client_msg::kKeepAliveAck);
    channel_->writeU8(value);
    channel_->flush();
    return true;
}

bool RFBProtocol::setScreenUILang(int32_t language) {
    SocketChannel::Message message(*channel_);
    channel_->writeU8(client_msg::kLanguageSetting);
    channel_->writeU32(static_cast<uint32_t>(language));
    channel_->flush();
    return true;
}

void RFBProtocol::getScreenUILang() {
    SocketChannel::Message message(*channel_);
    channel_->writeU8(client_msg::kLanguageRequest);
    channel_->flush();
}

}  // namespace remotevideo
