/*
 * Wipes through explicit_bzero, which the C library declares in string.h.
 */
#include <cstring>

#include "platform/memory.h"

namespace remotevideo::platform {

void secureWipe(void* p, size_t n) { ::explicit_bzero(p, n); }

}  // namespace remotevideo::platform
