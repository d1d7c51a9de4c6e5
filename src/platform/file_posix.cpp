#include "platform/file.h"

#include <sys/types.h>
#include <unistd.h>

namespace remotevideo::platform {

// "e": close-on-exec, as the socket is opened.
std::FILE* openFile(const char* utf8Path, FileMode mode) {
    return std::fopen(utf8Path, mode == FileMode::WriteBinary ? "wbe" : "rbe");
}

int64_t filePosition(std::FILE* file) { return static_cast<int64_t>(::ftello(file)); }

bool seekFile(std::FILE* file, int64_t offset) { return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0; }

bool truncateFile(std::FILE* file, int64_t size) { return ::ftruncate(::fileno(file), static_cast<off_t>(size)) == 0; }

}  // namespace remotevideo::platform

namespace remotevideo::platform {

// A stream without a descriptor (one in memory) is read through the stream; its position
// moves, which the caller puts back.
bool readAt(std::FILE* file, int64_t offset, void* buffer, size_t length) {
    if (::fileno(file) < 0) {
        return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(buffer, 1, length, file) == length;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        const ssize_t n = ::pread(::fileno(file), bytes, length, static_cast<off_t>(offset));
        if (n <= 0) return false;
        bytes += n;
        offset += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace remotevideo::platform
