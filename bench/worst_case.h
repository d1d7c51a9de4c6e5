// Frames made to cost the decoders as much as one update can, each the size of the video
// data buffer, for the decoder benchmark's comparison with a dense valid frame.
#pragma once

#include <benchmark/benchmark.h>

namespace worst_case {

// Registers one benchmark "worst/<encoding>/<case>" for each frame; each reports its
// payload size in the counter "payload_bytes".
void registerAll(benchmark::internal::Benchmark* (*compared)(benchmark::internal::Benchmark*));

}  // namespace worst_case
