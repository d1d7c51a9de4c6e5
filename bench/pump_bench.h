// The frame pump over loopback, for the decoder benchmarks' comparison with decoding alone.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "ast2100_encoder.h"
#include "picture.h"

namespace pump_bench {

// Frames of the picture at encoding 87 (DCT blocks only, both selectors the same), each
// received, decoded and reported through runImage.
void pumpFull(benchmark::State& state, const sim::Picture& picture, sim::Sampling sampling, uint8_t selector);

}  // namespace pump_bench
