// The cost build of the fuzz targets (make fuzz-cost, CMake option REMOTEVIDEO_FUZZ_COST):
// the library at its real sizes (a 6 MiB video data buffer, 32768 update entries), host
// frame buffers as large as the viewer's (2560x1600), and a frame that takes longer than
// the deadline to decode is a finding, as a crash is. The normal build lowers the limits so
// that small inputs reach them, which also keeps every frame cheap.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace fuzzing {

#ifdef REMOTEVIDEO_FUZZ_COST
inline constexpr bool kCost = true;
#else
inline constexpr bool kCost = false;
#endif

// Host frame buffers: the input names the capacity in these units, up to the largest.
inline constexpr size_t kFramePixelUnit = kCost ? 1024 : 1;
inline constexpr size_t kFrameUnitsMax = kCost ? 2560 * 1600 / 1024 : 16384;

// The frame-buffer capacity in bytes that two input bytes name (bit 15 left out).
inline size_t frameBytes(uint32_t units) { return size_t{units % (kFrameUnitsMax + 1)} * kFramePixelUnit * 4; }

// Times one frame from its construction: check() traps in the cost build when the frame
// took longer than the deadline (REMOTEVIDEO_FUZZ_DEADLINE_MS in the environment, else the
// build's), after a line that says what took how long. With REMOTEVIDEO_FUZZ_TIMES=1 every
// frame's time is printed, for calibrating the deadline.
class FrameClock {
public:
    FrameClock() : start_(std::chrono::steady_clock::now()) {}
    void check(const char* what, uint32_t encoding, int width, int height, size_t bytes) const {
        if constexpr (kCost) report(what, encoding, width, height, bytes);
    }
    double elapsedMs() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    void report(const char* what, uint32_t encoding, int width, int height, size_t bytes) const;
    std::chrono::steady_clock::time_point start_;
};

// What a frame costs for each byte of its payload that the decoder read: a frame that took
// ms and more than REMOTEVIDEO_FUZZ_FLOOR_US (default 100) is a finding when that is more
// than REMOTEVIDEO_FUZZ_NS_PER_BYTE (default 2000, some 20 times a dense valid frame's in
// the cost build), so that a header that claims more than was sent, or a few bits that buy
// much painting, shows however short the payload. Before it traps, retime() (the same
// frame decoded again, its time in ms) is asked three times and the fastest counts, so
// that a moment the machine was busy is no finding. Cost build only.
bool costsTooMuchPerByte(double ms, uint64_t bytesRead);
void reportPerByte(const char* what, uint32_t encoding, int width, int height, uint64_t bytesRead, double ms);
template <typename Retime>
void checkPerByte(const char* what, uint32_t encoding, int width, int height, uint64_t bytesRead, double ms, Retime retime) {
    if constexpr (!kCost) return;
    if (!costsTooMuchPerByte(ms, bytesRead)) return;
    for (int i = 0; i < 3; ++i) ms = std::min(ms, retime());
    reportPerByte(what, encoding, width, height, bytesRead, ms);
}

}  // namespace fuzzing
