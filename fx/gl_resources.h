// Textures and render targets owned by the object that made them and released
// in its deinit path with the context current, never in a destructor.
#pragma once

#include <cstdint>

namespace fx {

struct Texture2D {
    std::uint32_t name = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t internalFormat = 0;
};

// Makes a 2D texture, leaving the active unit and unit 0's binding as they
// were. With no pixels, the upload format follows the internal format.
// True when OpenGL reported no error; the name stays in the record either way.
bool createTexture2D(Texture2D& texture, int width, int height, std::uint32_t internalFormat, int filter, int wrap,
                     const void* pixels, std::uint32_t pixelFormat, std::uint32_t pixelType, bool mipmaps);

struct RenderTarget {
    std::uint32_t framebuffer = 0;
    Texture2D texture;

    // True when the target is complete; false leaves it empty.
    bool create(int width, int height, std::uint32_t internalFormat, int filter, int wrap);
    // False when size and format already match (filter and wrap are not
    // compared); otherwise recreates and answers true.
    bool ensure(int width, int height, std::uint32_t internalFormat, int filter, int wrap);
    void release();
};

}  // namespace fx
