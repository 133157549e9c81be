/*
 * Creates textures and single-colour-attachment framebuffers, and checks by querying the texture
 * that storage really exists. RenderTarget::ensure calls create only on a mismatch; create empties
 * the target, has createTexture2D make the texture, then attaches it to a new framebuffer. The
 * creating functions borrow the context's binding points and put back what they read from them, so
 * the order of query, bind and restore matters.
 */
#include "fx/gl_resources.h"

#include "fx/gl.h"

using namespace fxgl;

namespace fx {

namespace {
// glTexImage2D checks format and type even when the pixel pointer is null, so an allocation
// without data still needs a pair that is legal for the internal format.
void uploadFormatFor(GLenum internalFormat, GLenum& format, GLenum& type) {
    switch (internalFormat) {
    case GL_R8:
        format = GL_RED;
        type = GL_UNSIGNED_BYTE;
        break;
    case GL_R16F:
    case GL_R32F:
        format = GL_RED;
        type = GL_FLOAT;
        break;
    case GL_RG8:
        format = GL_RG;
        type = GL_UNSIGNED_BYTE;
        break;
    case GL_RG16F:
    case GL_RG32F:
        format = GL_RG;
        type = GL_FLOAT;
        break;
    case GL_RGBA16F:
    case GL_RGBA32F:
        format = GL_RGBA;
        type = GL_FLOAT;
        break;
    default:
        format = GL_RGBA;
        type = GL_UNSIGNED_BYTE;
        break;
    }
}
}  // namespace

// Overwrites texture.name without deleting an earlier texture, so the caller releases that first,
// as RenderTarget::create does.
bool createTexture2D(Texture2D& texture, int width, int height, std::uint32_t internalFormat, int filter, int wrap,
                     const void* pixels, std::uint32_t pixelFormat, std::uint32_t pixelType, bool mipmaps) {
    GLint activeUnit = GL_TEXTURE0, bound = 0, alignment = 4;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    // The 2D binding belongs to the active unit, so unit 0 must be selected before its binding is
    // read.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);

    glGenTextures(1, &texture.name);
    glBindTexture(GL_TEXTURE_2D, texture.name);
    if (!pixels) uploadFormatFor(internalFormat, pixelFormat, pixelType);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Rows in pixels are tightly packed. At alignment 4, a GL_RED byte image 3 texels wide would
    // be read with 4 bytes per row, slanting it and running past its end.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, pixelFormat, pixelType,
                 pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    if (mipmaps) {
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    } else {
        // The default minifying filter uses mipmaps, which would leave a texture with only level 0
        // incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    // Must come before the old binding returns, since hasLevels queries whatever is bound to the
    // target.
    const bool made = hasLevels(GL_TEXTURE_2D, width, height, 1, mipmaps);

    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    glActiveTexture(static_cast<GLenum>(activeUnit));
    texture.width = static_cast<std::uint32_t>(width);
    texture.height = static_cast<std::uint32_t>(height);
    texture.internalFormat = internalFormat;
    return made;
}

bool hasLevels(std::uint32_t target, int width, int height, int depth, bool mipmaps) {
    if (width <= 0 || height <= 0 || depth <= 0) return false;
    GLint w = 0, h = 0, d = depth;
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &h);
    if (target == GL_TEXTURE_2D_ARRAY) glGetTexLevelParameteriv(target, 0, GL_TEXTURE_DEPTH, &d);
    if (w != width || h != height || d != depth) return false;
    if (!mipmaps) return true;
    // The chain ends in a level one texel wide along the longer side.
    int top = 0;
    // Counts halvings of the longer side. For 640 by 360 that is 640, 320, 160, 80, 40, 20, 10, 5,
    // 2, 1, so top is 9, where the width must be 1. A level that was never allocated reports 0.
    for (int side = width > height ? width : height; side > 1; side >>= 1) ++top;
    GLint topWidth = 0;
    glGetTexLevelParameteriv(target, top, GL_TEXTURE_WIDTH, &topWidth);
    return topWidth == 1;
}

// Zeroing the names makes a repeated call do nothing, and the cleared size and format describe an
// empty target.
void RenderTarget::release() {
    if (framebuffer) {
        glDeleteFramebuffers(1, &framebuffer);
        framebuffer = 0;
    }
    if (texture.name) glDeleteTextures(1, &texture.name);
    texture = Texture2D{};
}

bool RenderTarget::create(int width, int height, std::uint32_t internalFormat, int filter, int wrap) {
    release();
    if (width <= 0 || height <= 0) return false;
    if (!createTexture2D(texture, width, height, internalFormat, filter, wrap, nullptr, 0, 0, false)) {
        release();
        return false;
    }
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.name, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        // The previous framebuffer goes back before release, because deleting a bound framebuffer
        // resets the binding to 0.
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
        release();
        return false;
    }
    const GLfloat clear[4] = {0, 0, 0, 0};
    // Clears to transparent black without changing the context's glClearColor value. The scissor
    // test and colour mask still apply, which HostGlState neutralises on entry.
    glClearBufferfv(GL_COLOR, 0, clear);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    return true;
}

// True means the old contents are gone, not that creation worked: after a failure framebuffer is
// 0, so the next call tries again.
bool RenderTarget::ensure(int width, int height, std::uint32_t internalFormat, int filter, int wrap) {
    if (framebuffer && texture.width == static_cast<std::uint32_t>(width) &&
        texture.height == static_cast<std::uint32_t>(height) && texture.internalFormat == internalFormat)
        return false;
    create(width, height, internalFormat, filter, wrap);
    return true;
}

}  // namespace fx
