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
// True when the texture has the asked size and, with mipmaps, its whole chain;
// the name stays in the record either way.
bool createTexture2D(Texture2D& texture, int width, int height, std::uint32_t internalFormat, int filter, int wrap,
                     const void* pixels, std::uint32_t pixelFormat, std::uint32_t pixelType, bool mipmaps);

// Whether the texture bound to target (GL_TEXTURE_2D or GL_TEXTURE_2D_ARRAY)
// really got level 0 of the asked size and, with mipmaps, the last level.
// Textures are judged by themselves, never by glGetError: some hosts enter
// every frame with an error of their own pending, which is theirs to collect.
// Memory that runs out leaves the levels empty.
bool hasLevels(std::uint32_t target, int width, int height, int depth, bool mipmaps);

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
