// The protocol spoken with the controller: an RFB 3.8 handshake with a vendor login and
// vendor messages.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/records.h"
#include "session/privilege.h"
#include "transport/socket_channel.h"

namespace remotevideo {

class RMMouse;
class RMKeyboard;
class RFBScreen;
class RMPrivilege;
class CaptureWriter;

class RMProtocol {
public:
    virtual ~RMProtocol() = default;
    virtual bool connect(ConnectParams*) { return true; }
    virtual bool login(LoginRecord*) { return true; }
    virtual int32_t processMessage() { return 0; }
    virtual bool sendKeepAliveAck(uint8_t) { return true; }
    virtual bool setScreenUILang(int32_t) { return true; }
    virtual void getScreenUILang() {}
};

class RFBProtocol : public RMProtocol {
public:
    RFBProtocol() = default;
    // For a channel made elsewhere (an in-process peer); connect then skips the TCP step.
    explicit RFBProtocol(std::unique_ptr<SocketChannel> channel) : channel_(std::move(channel)) {}
    ~RFBProtocol() override;

    // Connection, version and security exchange.
    bool connect(ConnectParams* params) override;
    // Login, client and server initialisation; stores the viewer configuration here.
    bool login(LoginRecord* record) override;

    // Reads and handles one server message; 0 or -1 for a framebuffer update (decoded or
    // not), otherwise the message type.
    int32_t processMessage() override;
    bool sendKeepAliveAck(uint8_t value) override;
    bool setScreenUILang(int32_t language) override;
    void getScreenUILang() override;

    // What connect waits by: one deadline for the whole of it (limitMillis is what a time-out
    // says), and an abort another thread may end it with (borrowed; null: none). Set before
    // connect; the socket keeps them until the caller clears them.
    void limitConnect(std::chrono::steady_clock::time_point deadline, int limitMillis, platform::ConnectAbort* abort) {
        connectDeadline_ = deadline;
        connectLimitMillis_ = limitMillis;
        connectAbort_ = abort;
    }

    SocketChannel* channel() { return channel_.get(); }
    // The handshake went through; the login was accepted. A login is tried once: the first
    // caller of claimLogin gets it.
    bool connected() const { return connected_; }
    bool loginTried() const { return loginTried_.load(); }
    bool claimLogin() { return !loginTried_.exchange(true); }
    bool loggedIn() const { return loggedIn_.load(std::memory_order_acquire); }
    // What the last accepted login's server initialisation announced.
    const ViewerConfig& viewerConfig() const { return viewerConfig_; }

    // Recording hooks driven by the frame pump. The capture and the playback file are borrowed.
    static constexpr int32_t kCaptureOn = 1;  // the capture flags' bit 0: updates go to the capture
    // Bit 1: the capture waits for the update that answers a whole request, and begins with it.
    static constexpr int32_t kCaptureAwaitsWhole = 2;
    // Each recorded update becomes one record of the capture, with its index entry.
    void setCapture(CaptureWriter* capture) { capture_ = capture; }
    void setCaptureFlags(int32_t flags) { captureFlags_ = flags; }
    int32_t captureFlags() const { return captureFlags_; }
    void setPlaybackFile(std::FILE* file) { playbackFile_ = file; }
    void setPlaybackOn(int32_t on) { playbackOn_ = on; }

    void bindComponents(RMMouse* mouse, RMKeyboard* keyboard, RFBScreen* screen, RMPrivilege* privilege) {
        mouse_ = mouse;
        keyboard_ = keyboard;
        screen_ = screen;
        privilege_ = privilege;
    }

private:
    bool exchangeVersion();
    bool chooseSecurityType();

    std::unique_ptr<SocketChannel> channel_;
    bool connected_ = false;
    std::atomic<bool> loginTried_{false};
    std::atomic<bool> loggedIn_{false};
    std::chrono::steady_clock::time_point connectDeadline_{};
    int connectLimitMillis_ = 0;
    platform::ConnectAbort* connectAbort_ = nullptr;
    ViewerConfig viewerConfig_;
    int32_t captureFlags_ = 0;
    CaptureWriter* capture_ = nullptr;
    int32_t playbackOn_ = 0;
    std::FILE* playbackFile_ = nullptr;
    int32_t expectedMajor_ = 3;
    int32_t expectedMinor_ = 8;
    RMMouse* mouse_ = nullptr;
    RMKeyboard* keyboard_ = nullptr;
    RFBScreen* screen_ = nullptr;
    RMPrivilege* privilege_ = nullptr;
};

}  // namespace remotevideo
