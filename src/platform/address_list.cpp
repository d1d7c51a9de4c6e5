// The resolver result list; getaddrinfo behaves alike on both platforms.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>

#include "platform/net.h"
#include "platform/resolved_address.h"

namespace remotevideo::platform {

namespace {

std::atomic<AddressList::StandIn> standIn{nullptr};
std::atomic<int> pendingLookups{0};

// A look-up on a thread of its own, shared by the thread and the call that waits for it:
// whichever lets go of it last frees the result.
struct Lookup {
    std::string host;
    std::string port;
    Mutex lock;
    std::condition_variable changed;
    bool finished GUARDED_BY(lock) = false;
    bool stopped GUARDED_BY(lock) = false;  // the caller's abort
    int rc GUARDED_BY(lock) = 0;
    AddressList result GUARDED_BY(lock);
};

void runLookup(void* arg) {
    auto* held = static_cast<std::shared_ptr<Lookup>*>(arg);
    std::shared_ptr<Lookup> job = std::move(*held);
    delete held;
    AddressList r;
    const int rc = r.resolve(job->host.c_str(), job->port.c_str());
    {
        MutexLock lock(job->lock);
        job->rc = rc;
        job->result.swap(r);
        job->finished = true;
    }
    job->changed.notify_all();
    pendingLookups.fetch_sub(1);
}

bool isNumeric(const char* host, const char* port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host, port, &hints, &result) != 0) return false;
    ::freeaddrinfo(result);
    return true;
}

}  // namespace

void ConnectAbort::abort() {
    MutexLock lock(lock_);
    aborted_ = true;
    if (socket_ != kInvalidSocket) shutdownSocket(socket_);
    if (wake_) wake_();
}

bool ConnectAbort::aborted() const {
    MutexLock lock(lock_);
    return aborted_;
}

bool ConnectAbort::setSocket(SocketHandle s) {
    MutexLock lock(lock_);
    if (aborted_) return false;
    socket_ = s;
    return true;
}

void ConnectAbort::clearSocket() {
    MutexLock lock(lock_);
    socket_ = kInvalidSocket;
}

void ConnectAbort::setWaker(std::function<void()> wake) {
    MutexLock lock(lock_);
    wake_ = std::move(wake);
    if (aborted_ && wake_) wake_();
}

int AddressList::pending() { return pendingLookups.load(); }

void AddressList::swap(AddressList& other) noexcept {
    std::swap(list_, other.list_);
    std::swap(copied_, other.copied_);
}

int AddressList::resolveBy(const char* host, const char* port, std::chrono::steady_clock::time_point deadline,
                           ConnectAbort* abort) {
    release();
    if (standIn.load() == nullptr && isNumeric(host, port)) return resolve(host, port);
    if (pendingLookups.fetch_add(1) >= kMaxPending) {
        pendingLookups.fetch_sub(1);
        return kTooManyPending;
    }
    auto job = std::make_shared<Lookup>();
    job->host = host;
    job->port = port;
    auto* handed = new std::shared_ptr<Lookup>(job);
    if (!startDetachedThread(runLookup, handed)) {
        delete handed;
        pendingLookups.fetch_sub(1);
        return resolve(host, port);  // no thread to be had: wait as long as the resolver takes
    }
    if (abort != nullptr) {
        abort->setWaker([job] {
            {
                MutexLock lock(job->lock);
                job->stopped = true;
            }
            job->changed.notify_all();
        });
    }
    int rc;
    {
        UniqueLock lock(job->lock);
        while (!job->finished && !job->stopped) {
            if (job->changed.wait_until(lock.forWait(), deadline) == std::cv_status::timeout) break;
        }
        if (job->finished) {
            swap(job->result);
            rc = job->rc;
        } else {
            rc = job->stopped ? kAborted : kTimedOut;
        }
    }
    if (abort != nullptr) abort->setWaker(nullptr);
    return rc;
}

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

std::string addressText(const ResolvedAddress* a) {
    char text[NI_MAXHOST] = {};
    if (::getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
        return "?";
    return text;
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
