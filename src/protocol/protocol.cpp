#include "protocol/protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/char_bytes.h"
#include "base/failure.h"
#include "platform/memory.h"
#include "session/privilege.h"

namespace remotevideo {

RFBProtocol::~RFBProtocol() = default;

bool RFBProtocol::connect(ConnectParams* params) {
    const bool made = channel_ == nullptr;
    if (made) channel_ = std::make_unique<SocketChannel>(params->host, params->port);
    TcpSocket& socket = channel_->socket();
    if (connectLimitMillis_ > 0) socket.setDeadline(connectDeadline_, connectLimitMillis_);
    socket.setAbort(connectAbort_);
    if (made && !socket.connect()) return false;
    connected_ = exchangeVersion() && chooseSecurityType();
    return connected_;
}

bool RFBProtocol::exchangeVersion() {
    failure::phase("in the version exchange");
    char version[100] = {};
    channel_->readExact(charBytes(version, 12));
    int major = -1;
    int minor = -1;
    if (std::sscanf(version, "RFB %03d.%03d\n", &major, &minor) != 2) {
        failure::note("not an RFB server: it sent \"%s\"", failure::printable(version, 12).c_str());
        return false;
    }
    // Another version gets nothing back; the connection stays open.
    if (major != expectedMajor_ || minor != expectedMinor_) {
        failure::note("the controller speaks RFB %03d.%03d, this viewer %03d.%03d", major, minor, expectedMajor_,
                      expectedMinor_);
        return false;
    }
    SocketChannel::Message m(*channel_);
    channel_->writeBytes(charBytes(version, 12));
    channel_->flush();
    return true;
}

bool RFBProtocol::chooseSecurityType() {
    failure::phase("in the choice of the security type");
    uint8_t count = channel_->readU8();
    if (count == 0) {
        // RFB 3.8 failure: a reason follows. Read it so the stream stays in step.
        const uint32_t length = channel_->readU32();
        char reason[128];
        const uint32_t kept = std::min<uint32_t>(length, sizeof reason);
        channel_->readExact(charBytes(reason, kept));
        channel_->skipExact(length - kept);
        failure::note("the controller offers no security type: \"%s\"", failure::printable(reason, kept).c_str());
        return false;
    }
    // The last type offered is the one chosen.
    uint8_t type = 0;
    for (int i = 0; i < count; ++i) type = channel_->readU8();
    SocketChannel::Message m(*channel_);
    channel_->writeU8(type);
    channel_->flush();
    return true;
}

namespace {

// The password, kept only to keep it out of a refusal's reason text, wiped on every way out.
struct PasswordCopy {
    explicit PasswordCopy(const char* password) { std::memcpy(text, password, sizeof text - 1); }
    ~PasswordCopy() { platform::secureWipe(text, sizeof text); }
    PasswordCopy(const PasswordCopy&) = delete;
    PasswordCopy& operator=(const PasswordCopy&) = delete;
    char text[LoginRecord::kFieldSize + 1] = {};
};

// The controller's reason as a line may show it: never the password, even when the
// controller repeats it.
std::string reasonText(const char* reason, size_t length, const PasswordCopy& password) {
    std::string raw(reason, length);
    const size_t n = std::strlen(password.text);
    if (n > 0) {
        static const std::string mark = "(password)";
        for (size_t at = raw.find(password.text, 0, n); at != std::string::npos;
             at = raw.find(password.text, at + mark.size(), n))
            raw.replace(at, n, mark);
    }
    std::string out = failure::printable(raw.data(), raw.size());
    platform::secureWipe(raw.data(), raw.size());
    return out;
}

}  // namespace

bool RFBProtocol::login(LoginRecord* record) {
    loginTried_ = true;
    failure::phase("in the login");
    const PasswordCopy password(record->password);
    channel_->skipExact(24);  // login preamble, unused
    {
        SocketChannel::Message m(*channel_, SocketChannel::Message::Content::Secret);
        channel_->writeBytes(charBytes(record->userName, LoginRecord::kFieldSize));
        channel_->writeBytes(charBytes(record->password, LoginRecord::kFieldSize));
        channel_->flush();
    }
    platform::secureWipe(record->userName, sizeof record->userName + sizeof record->password);

    if (const uint32_t result = channel_->readU32(); result != 0) {
        // The reason is read whole so the stream stays in step, and kept cut to its field.
        uint32_t length = channel_->readU32();
        uint32_t kept = std::min<uint32_t>(length, LoginRecord::kReasonSize - 1);
        channel_->readExact(charBytes(record->reason, kept));
        record->reason[kept] = '\0';
        channel_->skipExact(length - kept);
        if (kept > 0) {
            failure::note("the controller refused the login: \"%s\"", reasonText(record->reason, kept, password).c_str());
        } else {
            failure::note("the controller refused the login (result %u, no reason given)", result);
        }
        failure::phase(nullptr);
        return false;
    }
    failure::phase("in the server initialisation");

    {
        SocketChannel::Message m(*channel_);
        channel_->writeU8(0);  // client initialisation: not shared
        channel_->flush();
    }

    // Server initialisation: nothing of it is kept but the vendor tail.
    channel_->readU16();                       // width
    channel_->readU16();                       // height
    channel_->skipExact(16);                   // pixel format
    channel_->skipExact(channel_->readU32());  // desktop name
    channel_->skipExact(4);

    int32_t configType = static_cast<int32_t>(channel_->readU32());
    uint8_t configBytes[4];
    channel_->readExact(configBytes);
    // Only the store of the privilege object is used: it makes no callback.
    static const HostEventsLink noHost{nullptr};
    RFBPrivilege store(*channel_, noHost, viewerConfig_);
    store.storeViewerConfig(configType, configBytes);
    loggedIn_.store(true, std::memory_order_release);
    return true;
}

}  // namespace remotevideo
