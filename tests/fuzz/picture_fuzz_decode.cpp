// libFuzzer target: the in-memory half of a picture load (size probe, still decode,
// both GIF passes, fit) over arbitrary bytes. Small cell and frame limits keep each
// run fast; the code paths are the same as with the effect's limits.
#include "picture/picture_load.h"
#include "picture/picture_stb.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kPictureFileLimit) return 0;
    // Declared sizes up to 256 kpixel: the decoders are the same code for larger ones,
    // which would only slow every run down by allocating and clearing canvases.
    int w = 0, h = 0;
    if (stbpic::probe(data, size, w, h) && static_cast<long long>(w) * h > (1 << 18)) return 0;
    const std::vector<std::uint8_t> bytes(data, data + size);
    picture::LoadControl control;
    PictureData result;
    const bool ok = decodePicture(bytes, result, control, 128, 96, 8);
    // A result is either a complete set of layers or a reason, never a mixture.
    if (ok) {
        const std::size_t layer = static_cast<std::size_t>(result.cellSize) * result.cellSize * 4;
        if (result.cellSize < 64 || result.layerCount < 1 || result.layerCount > 8 ||
            result.pixels.size() != layer * static_cast<std::size_t>(result.layerCount) ||
            result.frameDelaysMs.size() != static_cast<std::size_t>(result.layerCount) || !result.error.empty() ||
            result.animated != (result.layerCount > 1))
            __builtin_trap();
        // Premultiplied: no colour channel above its alpha (rounding allows one step).
        for (std::size_t i = 0; i < result.pixels.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                if (result.pixels[i + c] > result.pixels[i + 3] + 1) __builtin_trap();
    } else if (result.error.empty() || !result.pixels.empty() || result.layerCount != 0) {
        __builtin_trap();
    }
    return 0;
}
