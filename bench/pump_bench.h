// The frame pump over loopback, for the decoder benchmarks' comparison with decoding alone.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace pump_bench {

// The same payload, as a width x height rectangle of the encoding, in every update: each
// one received, decoded and reported through runImage.
void pumpFrames(benchmark::State& state, int width, int height, uint32_t encoding, const std::vector<uint8_t>& payload);

// Server message 0 carrying the payload as its one rectangle.
std::vector<uint8_t> updateMessage(int width, int height, uint32_t encoding, const std::vector<uint8_t>& payload);

}  // namespace pump_bench
