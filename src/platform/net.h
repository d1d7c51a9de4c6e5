// The few socket calls the transport needs, behind one interface: POSIX sockets here,
// Windows sockets where the library is built for Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace remotevideo::platform {

using SocketHandle = intptr_t;
constexpr SocketHandle kInvalidSocket = -1;

// Starts the system's socket library where it needs starting (Windows sockets 2.0).
// A failure is not reported: the first socket call fails instead.
void startNetworking();

struct ResolvedAddress;  // one entry of a resolver result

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

private:
    struct Copied;  // the stand-in's entries, in storage of our own
    void* list_ = nullptr;
    std::unique_ptr<Copied> copied_;
};

// A socket of the address's family, type and protocol, or kInvalidSocket.
SocketHandle openSocket(const ResolvedAddress* a);
// One connect attempt that waits at most timeoutMillis for the peer to answer. The socket
// is blocking again afterwards.
enum class ConnectResult { Connected, Failed, TimedOut };
ConnectResult connectSocket(SocketHandle s, const ResolvedAddress* a, int timeoutMillis);
// TCP_NODELAY on; failures are ignored.
void setNoDelay(SocketHandle s);

enum class WaitResult { Ready, Timeout, Error };
WaitResult waitReadable(SocketHandle s, int timeoutMillis);
WaitResult waitWritable(SocketHandle s, int timeoutMillis);

// One receive or send call. The result is the byte count, 0 for a closed peer (receive
// only), or a negative value for an error.
long receiveSome(SocketHandle s, void* buffer, size_t length);
long sendSome(SocketHandle s, const void* buffer, size_t length);

// Shuts the connection down in both directions and closes the descriptor.
void closeSocket(SocketHandle s);
// Shuts the connection down in both directions and keeps the descriptor: a wait on it in
// another thread returns at once.
void shutdownSocket(SocketHandle s);

}  // namespace remotevideo::platform
