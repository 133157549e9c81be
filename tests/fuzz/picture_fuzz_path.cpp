// libFuzzer target: parameter text to path, and opening the result read-only.
#include "picture/picture_open.h"
#include "picture/picture_path.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = resolvePicturePath(text);
    // Resolution only removes or decodes bytes.
    if (path.size() > text.size()) __builtin_trap();
    if (path.size() < 4096) {
        std::string error;
        if (std::FILE* f = openPictureFile(path, error))
            std::fclose(f);
        else if (error != "not found")
            __builtin_trap();
    }
    return 0;
}
