// The few socket calls the transport needs, behind one interface: POSIX sockets here,
// Windows sockets where the library is built for Windows.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/mutex.h"

namespace remotevideo::platform {

using SocketHandle = intptr_t;
constexpr SocketHandle kInvalidSocket = -1;

// Starts the system's socket library where it needs starting (Windows sockets 2.0).
// A failure is not reported: the first socket call fails instead.
void startNetworking();

struct ResolvedAddress;  // one entry of a resolver result

// Lets another thread end a connect in progress at once: the wait for its name look-up
// returns, and the socket it connects (or has its handshake on) is shut down. Ended once,
// it stays so, and a socket handed to it later is refused.
class ConnectAbort {
public:
    void abort();
    bool aborted() const;
    // The socket in use until clearSocket; false, and not kept, once aborted.
    bool setSocket(SocketHandle s);
    void clearSocket();
    // Called (under the abort's lock) when it is ended, until cleared.
    void setWaker(std::function<void()> wake);

private:
    mutable Mutex lock_;
    bool aborted_ GUARDED_BY(lock_) = false;
    SocketHandle socket_ GUARDED_BY(lock_) = -1;
    std::function<void()> wake_ GUARDED_BY(lock_);
};

// A resolver result: a list of addresses for a stream connection.
class AddressList {
public:
    AddressList();
    ~AddressList();
    AddressList(const AddressList&) = delete;
    AddressList& operator=(const AddressList&) = delete;

    // Resolves host and port (decimal text) for stream sockets of any family.
    // Returns 0 or the resolver's error code.
    int resolve(const char* host, const char* port);
    // The same, waiting no longer than the deadline nor past an abort: a look-up that has
    // not answered by then is left to finish on its own thread, which then frees its result.
    // A numeric address needs no thread. kTimedOut or kAborted when the wait ended so.
    static constexpr int kTimedOut = 0x7FFF0001;
    static constexpr int kAborted = 0x7FFF0002;
    static constexpr int kTooManyPending = 0x7FFF0003;
    int resolveBy(const char* host, const char* port, std::chrono::steady_clock::time_point deadline, ConnectAbort* abort);
    // Look-ups left running, each on a thread of its own; past kMaxPending a new one is
    // refused rather than adding threads without bound.
    static constexpr int kMaxPending = 8;
    static int pending();
    // The system's text for a resolver error code.
    static const char* errorText(int code);

    const ResolvedAddress* first() const;
    static const ResolvedAddress* next(const ResolvedAddress* a);
    void release();

    // Tests put a resolver of their own in place of the system's: it returns the numeric
    // addresses ("::1", "127.0.0.1") that a name stands for, in order, and the list then
    // holds those with the port. An empty result is "no such host". nullptr restores the
    // system's resolver.
    using StandIn = std::vector<std::string> (*)(const char* host);
    static void setStandIn(StandIn standIn);

    void swap(AddressList& other) noexcept;

private:
    struct Copied;  // the stand-in's entries, in storage of our own
    void* list_ = nullptr;
    std::unique_ptr<Copied> copied_;
};

// Starts body(arg) on a thread that nobody joins; false when no thread could be had.
bool startDetachedThread(void (*body)(void*), void* arg);

// A socket of the address's family, type and protocol, or kInvalidSocket.
SocketHandle openSocket(const ResolvedAddress* a);
// One connect attempt that waits at most timeoutMillis for the peer to answer, or until the
// abort ends it (null: none). The socket is blocking again afterwards. On Failed, *error is
// the system's error code (0 when it gave none).
enum class ConnectResult { Connected, Failed, TimedOut };
ConnectResult connectSocket(SocketHandle s, const ResolvedAddress* a, int timeoutMillis, const ConnectAbort* abort,
                            int* error);
// The numeric address of an entry, "127.0.0.1" or "::1".
std::string addressText(const ResolvedAddress* a);
// The system's code of the last failed socket call on this thread, and the system's words
// for a code.
int lastSocketError();
std::string socketErrorText(int code);
// TCP_NODELAY on; failures are ignored.
void setNoDelay(SocketHandle s);

enum class WaitResult { Ready, Timeout, Error };
WaitResult waitReadable(SocketHandle s, int timeoutMillis);
WaitResult waitWritable(SocketHandle s, int timeoutMillis);

// One receive into buffer or send of bytes, each of at most what one call of the system
// takes. The result is the byte count, 0 for a closed peer (receive only), or a negative
// value for an error.
long receiveSome(SocketHandle s, std::span<uint8_t> buffer);
long sendSome(SocketHandle s, std::span<const uint8_t> bytes);

// Shuts the connection down in both directions and closes the descriptor.
void closeSocket(SocketHandle s);
// Shuts the connection down in both directions and keeps the descriptor: a wait on it in
// another thread returns at once.
void shutdownSocket(SocketHandle s);

}  // namespace remotevideo::platform
