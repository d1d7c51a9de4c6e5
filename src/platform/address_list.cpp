// The resolver result list; getaddrinfo behaves alike on both platforms.
#include <atomic>
#include <cstring>
#include <list>

#include "platform/net.h"
#include "platform/resolved_address.h"

namespace remotevideo::platform {

namespace {

// Process-wide; resolve loads it once, so a change during a call counts from the next one.
std::atomic<AddressList::StandIn> standIn{nullptr};

}  // namespace

// Each entry owns its address, so the chain can be walked like the system's.
struct AddressList::Copied {
    struct Entry {
        ResolvedAddress info{};
        sockaddr_storage address{};
    };
    // A list, because info.ai_addr points into its own entry: growing a vector would move the
    // entries and leave those pointers dangling.
    std::list<Entry> entries;
};

AddressList::AddressList() = default;
AddressList::~AddressList() { release(); }

void AddressList::setStandIn(StandIn s) { standIn.store(s); }

int AddressList::resolve(const char* host, const char* port) {
    // Dropped first, so entries from an earlier resolve become invalid and a failed call leaves
    // the list empty.
    release();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    const StandIn s = standIn.load();
    if (s == nullptr) {
        addrinfo* result = nullptr;
        int rc = ::getaddrinfo(host, port, &hints, &result);
        if (rc == 0) list_ = result;
        return rc;
    }
    auto copied = std::make_unique<Copied>();
    // Numeric only: getaddrinfo parses the text and asks no name service.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    for (const std::string& numeric : s(host)) {
        addrinfo* one = nullptr;
        if (int rc = ::getaddrinfo(numeric.c_str(), port, &hints, &one); rc != 0) return rc;
        for (const addrinfo* a = one; a != nullptr; a = a->ai_next) {
            Copied::Entry& e = copied->entries.emplace_back();
            // Copied because the source is freed below; sockaddr_storage has room for any family's
            // address.
            std::memcpy(&e.address, a->ai_addr, a->ai_addrlen);
            e.info.ai_family = a->ai_family;
            e.info.ai_socktype = a->ai_socktype;
            e.info.ai_protocol = a->ai_protocol;
            e.info.ai_addrlen = a->ai_addrlen;
            e.info.ai_addr = reinterpret_cast<sockaddr*>(&e.address);
        }
        ::freeaddrinfo(one);
    }
    if (copied->entries.empty()) return EAI_NONAME;
    addrinfo* previous = nullptr;
    for (Copied::Entry& e : copied->entries) {
        if (previous != nullptr) previous->ai_next = &e.info;
        previous = &e.info;
    }
    copied_ = std::move(copied);
    return 0;
}

const ResolvedAddress* AddressList::first() const {
    // front() is valid here: resolve stores copied_ only when it has entries. Without a result of
    // either kind, first returns null.
    if (copied_) return &copied_->entries.front().info;
    return static_cast<const ResolvedAddress*>(static_cast<addrinfo*>(list_));
}

const ResolvedAddress* AddressList::next(const ResolvedAddress* a) {
    return static_cast<const ResolvedAddress*>(a->ai_next);
}

// May be called repeatedly, as both members are null afterwards. Copied entries go with their
// list, not through freeaddrinfo.
void AddressList::release() {
    if (list_ != nullptr) ::freeaddrinfo(static_cast<addrinfo*>(list_));
    list_ = nullptr;
    copied_.reset();
}

}  // namespace remotevideo::platform
