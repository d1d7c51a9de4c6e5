// The one place that chooses the video kernels: the sets of kernels this build has and this
// processor runs, and the set that decoders take. Decoders are handed their set when they
// are made, so a test or a benchmark can run one set beside another in the same process;
// the library itself only ever takes active().
#pragma once

#include <span>
#include <string_view>

#include "video/hermon_convert.h"
#include "video/ycc_store.h"

namespace remotevideo {

// One instruction set's kernels of every video path: the block path's colour stores and
// inverse transforms (encodings 87 and 88) and the pixel conversions of encoding 89.
struct VideoKernels {
    const char* name;  // "scalar", "sse2", "avx2" or "neon"
    YccStore block;
    HermonKernels hermon;
};

namespace kernels {

// The sets available here, the scalar reference first and the fastest last. A set takes
// the kernels of the one before it where its instruction set has none of its own (AVX2
// builds on SSE2). Every set gives the same bytes as the reference.
std::span<const VideoKernels> available();

// The set named, or null when it is not available here.
const VideoKernels* find(std::string_view name);

// The set decoders take: the fastest, unless the environment's REMOTEVIDEO_KERNELS names
// another available set (read once, at the first use; a name that is not available is told
// in one line and the fastest serves).
const VideoKernels& active();

}  // namespace kernels
}  // namespace remotevideo
