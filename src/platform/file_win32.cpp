#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/file.h"

namespace remotevideo::platform {

namespace {

std::wstring widen(const char* utf8) {
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.data(), n) != n) return {};
    wide.resize(static_cast<size_t>(n - 1));
    return wide;
}

}  // namespace

// The limit is that of the full name: a short relative name under a deep working directory
// needs the prefix too. The prefixed form is taken literally (no relative parts, no
// forward slashes), hence the full name first.
std::wstring systemFileName(const std::wstring& name) {
    if (name.rfind(L"\\\\?\\", 0) == 0 || name.rfind(L"\\\\.\\", 0) == 0) return name;
    const DWORD n = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (n == 0) return name;
    std::wstring full(n, L'\0');
    const DWORD written = ::GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
    if (written == 0 || written >= n) return name;
    full.resize(written);
    // From 248 characters on: a directory's limit, 12 under a file's.
    if (full.size() < MAX_PATH - 12) return name;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
    return L"\\\\?\\" + full;
}

// CreateFileW with no security attributes gives a handle that is not inherited; the C
// runtime's descriptor and stream are put on top of it.
std::FILE* openFile(const char* utf8Path, FileMode mode) {
    const std::wstring name = widen(utf8Path);
    if (name.empty()) return nullptr;
    const bool write = mode == FileMode::WriteBinary;
    HANDLE h =
        ::CreateFileW(systemFileName(name).c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // The C library's number for the system's reason, which callers print as fopen's.
        switch (::GetLastError()) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_NAME: errno = ENOENT; break;
            case ERROR_ACCESS_DENIED:
            case ERROR_SHARING_VIOLATION: errno = EACCES; break;
            case ERROR_DISK_FULL:
            case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
            case ERROR_WRITE_PROTECT: errno = EROFS; break;
            default: errno = EIO; break;
        }
        return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), (write ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(h);
        return nullptr;
    }
    std::FILE* f = ::_fdopen(fd, write ? "wb" : "rb");
    if (f == nullptr) ::_close(fd);  // closes the handle with it
    return f;
}

int64_t filePosition(std::FILE* file) { return _ftelli64(file); }

// The end-of-file mark goes with the seek, as fseek's does.
bool seekFile(std::FILE* file, int64_t offset) {
    if (_fseeki64(file, offset, SEEK_SET) != 0) return false;
    std::clearerr(file);
    return true;
}

bool truncateFile(std::FILE* file, int64_t size) { return ::_chsize_s(::_fileno(file), size) == 0; }

// An overlapped read on the handle gives the offset without touching the descriptor's position.
bool readAt(std::FILE* file, int64_t offset, void* buffer, size_t length) {
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    if (h == INVALID_HANDLE_VALUE) return false;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
        at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
        DWORD n = 0;
        const DWORD ask = static_cast<DWORD>(length < 0x40000000 ? length : 0x40000000);
        if (!::ReadFile(h, bytes, ask, &n, &at) || n == 0) return false;
        bytes += n;
        offset += n;
        length -= n;
    }
    return true;
}

}  // namespace remotevideo::platform
