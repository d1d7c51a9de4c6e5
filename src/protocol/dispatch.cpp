// Server message dispatch and the protocol's own small client messages.
#include "protocol/protocol.h"

#include "input/keyboard.h"
#include "input/mouse.h"
#include "base/message_types.h"
#include "screen/screen.h"
#include "session/privilege.h"
#include "transport/capture_file.h"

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
            // A capture that failed takes nothing more.
            const bool fullFrame = !socket.playbackOn() && screen_->takeAnsweredRequest();
            if ((captureFlags_ & kCaptureAwaitsWhole) != 0 && fullFrame) captureFlags_ &= ~kCaptureAwaitsWhole;
            const bool capture = (captureFlags_ & (kCaptureOn | kCaptureAwaitsWhole)) == kCaptureOn && capture_ != nullptr &&
                                 !socket.playbackOn() && !capture_->failed();
            if (capture) {
                // The type byte was read before the tee is on.
                capture_->beginRecord(server_msg::kFramebufferUpdate);
                channel_->setCapture(true, capture_);
            }
            // The tee ends with the update. An update that ends in an exception leaves
            // nothing in the capture, so that it holds whole records only.
            struct TeeOff {
                SocketChannel& channel;
                CaptureWriter* capture;
                ~TeeOff() {
                    if (capture == nullptr) return;
                    channel.setCapture(false, nullptr);
                    capture->dropRecord();
                }
            } teeOff{*channel_, capture ? capture_ : nullptr};
            const bool decoded = screen_->readFramebufferUpdate();
            if (capture) {
                channel_->setCapture(false, nullptr);
                teeOff.capture = nullptr;
                capture_->endRecord(fullFrame);  // a failure is the frame pump's to report
            }
            return decoded ? 0 : -1;
        }
        case server_msg::kCursor:
            if (screen_ != nullptr) screen_->readCursor();  // bound whenever the frame pump runs
            return type;
        case server_msg::kKeepAliveRequest: channel_->skipExact(1); return type;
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
        default: return type;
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
