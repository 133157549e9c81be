#include "picture_open.h"

#include <cstring>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <vector>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32

std::FILE* openByName(const std::string& path) {
    // Strict conversion: a name that is not valid UTF-8 is left to the ANSI fallback.
    const int n =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (n > 0) {
        std::vector<wchar_t> wide(static_cast<std::size_t>(n) + 1, L'\0');
        if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), wide.data(),
                                n) == n) {
            if (std::FILE* f = _wfopen(wide.data(), L"rb")) return f;
        }
    }
    return std::fopen(path.c_str(), "rb");
}

std::FILE* openByUtf8Name(const std::string& path) {
    // Only disk files: a pipe or a device (\\.\pipe\x, COM1, CON, NUL) could block
    // the loading thread in a read, and with it the effect's teardown, which joins it.
    std::FILE* f = openByName(path);
    if (!f) return nullptr;
    const std::intptr_t handle = _get_osfhandle(_fileno(f));
    if (handle == -1 || GetFileType(reinterpret_cast<HANDLE>(handle)) != FILE_TYPE_DISK) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

#else

std::FILE* openByUtf8Name(const std::string& path) {
    // Byte names. O_NONBLOCK keeps a FIFO from blocking the open (and with it the
    // effect's teardown, which joins the loading thread); only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) ::close(fd);
    return f;
}

#endif

}  // namespace

std::FILE* openPictureFile(const std::string& path, std::string& error) {
    // An embedded NUL (from a %00 escape) would silently open a shorter name.
    std::FILE* f = nullptr;
    if (!path.empty() && std::memchr(path.data(), '\0', path.size()) == nullptr) f = openByUtf8Name(path);
    if (!f) error = "not found";
    return f;
}
