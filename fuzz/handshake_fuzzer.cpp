// The handshake and login as the controller's side of the wire may answer them.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "fuzz_link.h"
#include "base/errmsg.h"
#include "protocol/protocol.h"

using namespace remotevideo;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::FedLink link({}, data, size);
    if (!link.ok()) return 0;
    auto protocol = std::make_unique<RFBProtocol>(link.release());
    ConnectParams params;
    LoginRecord login;
    std::strcpy(login.userName, "fuzz");
    std::strcpy(login.password, "secret");
    bool accepted = false;
    try {
        if (!protocol->connect(&params)) return 0;
        accepted = protocol->login(&login);
    } catch (const ErrMsg&) {
        return 0;
    }
    // A refusal's reason is text that ends inside its field.
    if (!accepted && ::strnlen(login.reason, sizeof login.reason) == sizeof login.reason) __builtin_trap();
    return 0;
}
