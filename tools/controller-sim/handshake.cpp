/*
 * Plays the controller's side of the opening exchange in a fixed order: version, security types,
 * login, initialisation. Each step writes and then waits for the viewer's answer, so the order of
 * reads and writes is the protocol itself. A refusal is sent as a length and a text before the
 * function returns early.
 */
#include "handshake.h"

#include <cstring>

#include "base/char_bytes.h"

namespace sim {

namespace {

// A field filled to its last byte has no terminating zero, so the scan is bounded by the field's
// size.
std::string fieldText(const char* field, size_t n) { return std::string(field, strnlen(field, n)); }

}  // namespace

HandshakeResult serveHandshake(PeerStream& peer, const SimOptions& o, LoginSeen& login) {
    peer.write(Bytes().field(o.versionText, 12).bytes());
    char echoed[12];
    try {
        // The echoed text is not compared; only a viewer that hangs up here counts as rejecting
        // the version.
        peer.readExact(remotevideo::charBytes(echoed, sizeof echoed));
    } catch (const PeerClosed&) {
        return HandshakeResult::VersionRejected;
    }

    if (o.securityTypes.empty()) {
        peer.write(Bytes().u8(0).u32(static_cast<uint32_t>(o.securityFailure.size())).text(o.securityFailure).bytes());
        return HandshakeResult::NoSecurityType;
    }
    Bytes offer;
    offer.u8(static_cast<uint8_t>(o.securityTypes.size()));
    for (uint8_t t : o.securityTypes) offer.u8(t);
    peer.write(offer.bytes());
    peer.readU8();  // the chosen type; any is fine here

    peer.write(Bytes().field("", 24).bytes());  // login preamble
    char user[24];
    char password[24];
    peer.readExact(remotevideo::charBytes(user, sizeof user));
    peer.readExact(remotevideo::charBytes(password, sizeof password));
    login.user = fieldText(user, sizeof user);
    std::string pass = fieldText(password, sizeof password);
    // A name or password that the options leave unset matches anything, while refuseAll outweighs
    // a correct login.
    login.accepted = !o.refuseAll && (!o.user || *o.user == login.user) && (!o.password || *o.password == pass);
    std::memset(password, 0, sizeof password);
    if (!login.accepted) {
        peer.write(Bytes().u32(1).u32(static_cast<uint32_t>(o.refuseReason.size())).text(o.refuseReason).bytes());
        return HandshakeResult::LoginRefused;
    }
    peer.write(Bytes().u32(0).bytes());

    peer.readU8();  // client initialisation (shared flag)

    Bytes init;
    init.u16(o.width).u16(o.height);
    // 32 bits per pixel, depth 24, little-endian true colour, 8 bits a channel.
    init.u8(32).u8(24).u8(0).u8(1).u16(255).u16(255).u16(255).u8(16).u8(8).u8(0).u8(0).u8(0).u8(0);
    init.u32(static_cast<uint32_t>(o.desktopName.size())).text(o.desktopName);
    init.u32(0);
    init.u32(static_cast<uint32_t>(o.viewerConfigType));
    init.raw(o.viewerConfigBytes);
    peer.write(init.bytes());
    return HandshakeResult::LoggedIn;
}

}  // namespace sim
