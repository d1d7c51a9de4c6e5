// The video encodings of framebuffer updates, by name: the numbers the controller puts in
// a rectangle's encoding field. The library, the simulator, the fuzz targets and the
// benchmarks all name them from here.
#pragma once

#include <cstdint>

namespace remotevideo::encoding {

// Blocks of 8x8 in 4:4:4 or 4:2:0 (ast2100.h), with colour caches and passes.
inline constexpr uint32_t kAst2100 = 87;
// 16x16 macroblocks in 4:2:0 (ast_jpeg.h).
inline constexpr uint32_t kAstJpeg = 88;
// Uncompressed pixels at 8 or 16 bits (hermon.h).
inline constexpr uint32_t kHermon = 89;

// Every encoding the library decodes, in number order.
inline constexpr uint32_t kAll[] = {kAst2100, kAstJpeg, kHermon};

constexpr bool known(uint32_t e) { return e == kAst2100 || e == kAstJpeg || e == kHermon; }

}  // namespace remotevideo::encoding
