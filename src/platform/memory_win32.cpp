/*
 * Wipes through SecureZeroMemory, which comes in with the Windows headers.
 */
#include <windows.h>

#include "platform/memory.h"

namespace remotevideo::platform {

void secureWipe(void* p, size_t n) { ::SecureZeroMemory(p, n); }

}  // namespace remotevideo::platform
