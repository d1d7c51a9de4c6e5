// Why a set-up call failed, as one line a host can read after the false (keepActive,
// checkValidUser, RemoteVideo.init, RMConnection.init). The layers below note what they
// know (the system's words for a socket error, the time waited, what a peer sent) into the
// scope of the call on their thread; the entry point keeps the line for the host.
#pragma once

#include <string>

namespace remotevideo::failure {

class Scope {
public:
    // entry: the name the line starts with, "[entry] ".
    explicit Scope(const char* entry);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // "[entry] peer: reason, phase"; without a reason the call's first diagnostic line; a
    // plain "[entry] failed" when there was neither.
    std::string line() const;
    // The call's end: after a false its line becomes the process's last failure; a true
    // clears it. Returns ok.
    bool finish(bool ok);

private:
    friend void note(const char*, ...);
    friend void overrule(const char*, ...);
    friend void phase(const char*);
    friend void setPeer(std::string);
    friend void sawLine(const char*) noexcept;

    const char* entry_;
    std::string peer_;
    std::string reason_;
    const char* phase_ = nullptr;
    std::string firstLine_;
    Scope* outer_;
};

// The reason of the call in progress on this thread; the first one stands, since it is the
// nearest to the cause. Nothing outside a set-up call.
void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A reason that stands over any noted before: the call was ended from outside.
void overrule(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Whom the call in progress talks to, put before the reason: "127.0.0.1 port 5900".
void setPeer(std::string peer);
// What the call was doing when it failed ("in the version exchange"), put after the reason.
void phase(const char* what);
// Every diagnostic line, from the printing code.
void sawLine(const char* line) noexcept;

// The line of the last set-up call that failed, empty when the last one went through.
std::string last();

// Text from a peer, fit for a line: printable ASCII as it is, anything else, quotes and
// backslashes as \xNN escapes, at most maxBytes of the input.
std::string printable(const void* bytes, size_t length, size_t maxBytes = 64);

}  // namespace remotevideo::failure
