#pragma once

#include <cstddef>

namespace remotevideo::platform {

// Zeroes memory in a way the compiler may not drop as a dead store: for secrets.
void secureWipe(void* p, size_t n);

}  // namespace remotevideo::platform
