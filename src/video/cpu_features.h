// What the processor offers beyond the build's baseline, for kernels chosen at run time.
#pragma once

namespace remotevideo::cpu {

// Whether AVX2 kernels may run: the processor has AVX2 and the build has kernels for it
// (x86-64 with gcc or clang, mingw-w64 included).
bool hasAvx2();

}  // namespace remotevideo::cpu
