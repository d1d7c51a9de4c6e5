#include "platform/file.h"

namespace remotevideo::platform {

// "e": close-on-exec, as the socket is opened.
std::FILE* openFile(const char* utf8Path, FileMode mode) {
    return std::fopen(utf8Path, mode == FileMode::WriteBinary ? "wbe" : "rbe");
}

}  // namespace remotevideo::platform
