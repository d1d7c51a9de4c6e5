// Files opened by a UTF-8 name, never inherited by a child process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#ifdef _WIN32
#include <string>
#endif

namespace remotevideo::platform {

enum class FileMode { ReadBinary, WriteBinary };

// Null when the file cannot be opened. On Windows the name goes to the wide call, so that
// it does not pass through the ANSI code page, and names past 259 characters work.
std::FILE* openFile(const char* utf8Path, FileMode mode);

// A file the holder closes when it lets go of it.
struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// The position in an open file, also past 2 GiB (where ftell's long ends on Windows); -1 when
// the file cannot tell (a pipe).
int64_t filePosition(std::FILE* file);
// Moves to `offset` from the start, also past 2 GiB; false when the file cannot.
bool seekFile(std::FILE* file, int64_t offset);
// Cuts the file to `size` bytes; false when it cannot (a pipe). Unwritten stdio data is not
// taken into account: the file is meant to be unbuffered.
bool truncateFile(std::FILE* file, int64_t size);
// Reads `length` bytes at `offset` without using the stream's buffer; false when fewer are
// there. The stream's position may move (on Windows, in memory): put it back after.
bool readAt(std::FILE* file, int64_t offset, void* buffer, size_t length);

#ifdef _WIN32
// The name that openFile hands to the system: the name itself, or its full name with the
// prefix that lifts the 260-character limit when the full name comes near that limit.
std::wstring systemFileName(const std::wstring& name);
#endif

}  // namespace remotevideo::platform
