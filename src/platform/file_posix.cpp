#include "platform/file.h"

#include <sys/types.h>

namespace remotevideo::platform {

// "e": close-on-exec, as the socket is opened.
std::FILE* openFile(const char* utf8Path, FileMode mode) {
    return std::fopen(utf8Path, mode == FileMode::WriteBinary ? "wbe" : "rbe");
}

int64_t filePosition(std::FILE* file) { return static_cast<int64_t>(::ftello(file)); }

}  // namespace remotevideo::platform
