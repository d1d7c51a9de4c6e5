// The frame pump over loopback, for the decoder benchmarks' comparison with decoding alone.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace pump_bench {

// The same payload, as a width x height rectangle of the encoding, in every update: each
// one received, decoded and reported through runImage.
void pumpFrames(benchmark::State& state, int width, int height, uint32_t encoding, const std::vector<uint8_t>& payload);

// A stream of server messages as the controller pushes it, whatever the viewer asks: the
// prologue once (read before the timing), then `unit` again and again, one runImage for
// each message of it. What the viewer sends is read and dropped.
void pumpStream(benchmark::State& state, const std::vector<uint8_t>& prologue, int prologueMessages,
                const std::vector<uint8_t>& unit, int unitMessages);

// Server message 0 carrying the payload as its one rectangle.
std::vector<uint8_t> updateMessage(int width, int height, uint32_t encoding, const std::vector<uint8_t>& payload,
                                   uint32_t cursorMode = 0);

}  // namespace pump_bench
