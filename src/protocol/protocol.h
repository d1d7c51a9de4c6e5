// The protocol spoken with the controller: an RFB 3.8 handshake with a vendor login and
// vendor messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "host/records.h"
#include "transport/socket_channel.h"

namespace remotevideo {

class RFBMouse;
class RFBKeyboard;
class RFBScreen;
class RFBPrivilege;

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
    // Login, client and server initialisation; stores the viewer configuration.
    bool login(LoginRecord* record) override;

    SocketChannel* channel() { return channel_.get(); }

    void bindComponents(RFBMouse* mouse, RFBKeyboard* keyboard, RFBScreen* screen, RFBPrivilege* privilege) {
        mouse_ = mouse;
        keyboard_ = keyboard;
        screen_ = screen;
        privilege_ = privilege;
    }

private:
    bool exchangeVersion();
    bool chooseSecurityType();

    std::unique_ptr<SocketChannel> channel_;
    int32_t captureFlags_ = 0;
    std::FILE* captureFile_ = nullptr;
    int32_t playbackOn_ = 0;
    std::FILE* playbackFile_ = nullptr;
    int32_t expectedMajor_ = 3;
    int32_t expectedMinor_ = 8;
    RFBMouse* mouse_ = nullptr;
    RFBKeyboard* keyboard_ = nullptr;
    RFBScreen* screen_ = nullptr;
    RFBPrivilege* privilege_ = nullptr;
};

}  // namespace remotevideo
