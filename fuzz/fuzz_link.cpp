/*
 * Puts a fuzz input on one end of a connected socket pair and hands the other end to the viewer's
 * channel, so that a target reads it as it would a live connection. The constructor queues prefix
 * and input and then ends the sending side, all before the viewer reads. The rest turns excess
 * into traps: one check holds a frame's whole time to a deadline, the other weighs it against the
 * bytes read. Their limits come from the environment.
 */
#include "fuzz_link.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_cost.h"

namespace fuzzing {

FedLink::FedLink(const std::vector<uint8_t>& prefix, const uint8_t* data, size_t size) {
    const peer_net::SocketPair pair = peer_net::connectedPair();
    // On this return ok_ stays false and channel_ stays empty, so a caller must test ok() before
    // it uses release().
    if (pair.viewer == peer_net::kInvalidSocket) return;
    controller_ = pair.controller;
    // The whole input goes in one send that never waits: an input that does not fit is skipped.
    peer_net::setSendBuffer(controller_, 1 << 20);
    peer_net::setNonBlocking(controller_);
    auto socket = remotevideo::TcpSocket::adopt(pair.viewer);
    socket->setWaitMillis(1000);
    channel_ = std::make_unique<remotevideo::SocketChannel>(std::move(socket));

    std::vector<uint8_t> bytes(prefix);
    bytes.insert(bytes.end(), data, data + size);
    const long sent = bytes.empty() ? 0 : peer_net::sendSome(controller_, bytes);
    // A partial send or an error result differs from the full size too, so either leaves ok_
    // false.
    ok_ = sent == static_cast<long>(bytes.size());
    peer_net::finishSending(controller_);
}

FedLink::~FedLink() { peer_net::closeSocket(controller_); }

void FedLink::drain() const { (void)peer_net::drain(controller_, 0); }

// Not a branch for the fuzzer to explore. Coverage is clang's alone: the replay of the
// kept findings in the test build (gcc) has none to leave out.
#if defined(__clang__)
#define RV_NO_COVERAGE no_sanitize("coverage"),
#else
#define RV_NO_COVERAGE
#endif
// The sum goes into a volatile so that the compiler can't drop the reads; without them a sanitizer
// would have nothing to check.
__attribute__((RV_NO_COVERAGE noinline)) void touch(const uint8_t* p, size_t n) {
    volatile uint8_t sink = 0;
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + p[i]);
    sink = sum;
    (void)sink;
}

#ifndef REMOTEVIDEO_FUZZ_DEADLINE_MS
#define REMOTEVIDEO_FUZZ_DEADLINE_MS 0
#endif

namespace {

// Unset or empty gives the fallback, but text without a leading number gives 0, as strtol does.
long environmentNumber(const char* name, long otherwise) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : otherwise;
}

}  // namespace

void FrameClock::report(const char* what, uint32_t encoding, int width, int height, size_t bytes) const {
    // Static, so the environment is read at the first call and later changes have no effect.
    static const long deadline = environmentNumber("REMOTEVIDEO_FUZZ_DEADLINE_MS", REMOTEVIDEO_FUZZ_DEADLINE_MS);
    static const bool print = environmentNumber("REMOTEVIDEO_FUZZ_TIMES", 0) != 0;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    const bool slow = ms > static_cast<double>(deadline);
    if (!slow && !print) return;
    std::fprintf(stderr, "%s: encoding %u, %dx%d, %zu bytes: %.1f ms%s\n", what, encoding, width, height, bytes, ms,
                 slow ? (" is past the deadline of " + std::to_string(deadline) + " ms").c_str() : "");
    if (slow) __builtin_trap();
}

bool costsTooMuchPerByte(double ms, uint64_t bytesRead) {
    // Both limits are brought to milliseconds. With the defaults, 100 bytes allow 0.2 ms; below 50
    // bytes the 0.1 ms floor decides. Zero bytes count as one.
    static const double floor = static_cast<double>(environmentNumber("REMOTEVIDEO_FUZZ_FLOOR_US", 100)) / 1e3;
    static const double limit = static_cast<double>(environmentNumber("REMOTEVIDEO_FUZZ_NS_PER_BYTE", 2000)) / 1e6;
    return ms > floor && ms > limit * static_cast<double>(std::max<uint64_t>(bytesRead, 1));
}

void reportPerByte(const char* what, uint32_t encoding, int width, int height, uint64_t bytesRead, double ms) {
    // Tested again because the caller may have lowered ms by retiming since its first test.
    if (!costsTooMuchPerByte(ms, bytesRead)) return;
    std::fprintf(stderr, "%s: encoding %u, %dx%d, %llu bytes read: %.3f ms, %.0f ns a byte read, past the limit\n", what,
                 encoding, width, height, static_cast<unsigned long long>(bytesRead), ms,
                 ms * 1e6 / static_cast<double>(std::max<uint64_t>(bytesRead, 1)));
    __builtin_trap();
}

std::vector<uint8_t> acceptedHandshake() {
    std::vector<uint8_t> b;
    auto u8 = [&](uint8_t v) { b.push_back(v); };
    // High byte first: 640 goes out as 0x02 0x80.
    auto u16 = [&](uint16_t v) {
        u8(static_cast<uint8_t>(v >> 8));
        u8(static_cast<uint8_t>(v));
    };
    auto u32 = [&](uint32_t v) {
        u16(static_cast<uint16_t>(v >> 16));
        u16(static_cast<uint16_t>(v));
    };
    // The loop also visits the literal's closing NUL, which is skipped to keep the version at 12
    // bytes.
    for (char c : "RFB 003.008\n") {
        if (c != '\0') u8(static_cast<uint8_t>(c));
    }
    u8(1);  // one security type
    u8(1);
    b.insert(b.end(), 24, 0);  // login preamble
    u32(0);                    // login accepted
    u16(640);
    u16(480);
    b.insert(b.end(), 16, 0);  // pixel format
    u32(0);                    // no desktop name
    u32(0);
    u32(1);  // viewer configuration
    // Here the closing NUL is sent, as the fourth byte of the configuration.
    for (char c : "abc") u8(static_cast<uint8_t>(c));
    return b;
}

}  // namespace fuzzing
