/*
 * Saves OpenGL state in a constructor and writes it back in the destructor, so a HostGlState on
 * the stack brackets a stretch of drawing. Some state is also forced to a known value on entry:
 * the switches go off, the colour mask opens, pixel buffers are unbound and pixel storage is
 * reset. The rest is only recorded. Both ends act on whichever context is current, so it must be
 * the same one at each.
 */
#include "fx/host_gl_state.h"

#include "fx/gl.h"

using namespace fxgl;

namespace fx {

namespace {

// Switched off for our passes: each clips, hides or alters what they write.
constexpr GLenum kSwitches[] = {GL_BLEND,     GL_SCISSOR_TEST,       GL_DEPTH_TEST,       GL_STENCIL_TEST,
                                GL_CULL_FACE, GL_RASTERIZER_DISCARD, GL_FRAMEBUFFER_SRGB, GL_COLOR_LOGIC_OP};

// Pixel transfer as our uploads and read-backs assume it: tight rows from
// the start of client memory (createTexture2D sets its own alignment).
struct PixelStore {
    GLenum name;
    GLint ours;
};
// The position in this table is also the index into pixelStore, as kSwitches is for switches; the
// constructor and destructor walk both in the same order.
constexpr PixelStore kPixelStores[] = {
    {GL_UNPACK_ALIGNMENT, 4}, {GL_UNPACK_ROW_LENGTH, 0},  {GL_UNPACK_IMAGE_HEIGHT, 0}, {GL_UNPACK_SKIP_PIXELS, 0},
    {GL_UNPACK_SKIP_ROWS, 0}, {GL_UNPACK_SKIP_IMAGES, 0}, {GL_PACK_ALIGNMENT, 4},      {GL_PACK_ROW_LENGTH, 0},
    {GL_PACK_SKIP_PIXELS, 0}, {GL_PACK_SKIP_ROWS, 0},
};

void setSwitch(GLenum name, bool on) {
    if (on) {
        glEnable(name);
    } else {
        glDisable(name);
    }
}

}  // namespace

HostGlState::HostGlState() {
    static_assert(sizeof kSwitches / sizeof kSwitches[0] == kSwitchCount, "one flag per switch");
    static_assert(sizeof kPixelStores / sizeof kPixelStores[0] == kPixelStoreCount, "one value per pixel store");
    for (int i = 0; i < kSwitchCount; ++i) {
        switches[i] = glIsEnabled(kSwitches[i]) != 0;
        if (switches[i]) glDisable(kSwitches[i]);
    }
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
    glColorMask(1, 1, 1, 1);
    // From here to the framebuffer bindings values are only read, so drawing starts with the
    // host's viewport, program and bindings still in place.
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &blendEquationRgb);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &blendEquationAlpha);
    glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &blendDstRgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstAlpha);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    // A bound pixel buffer would take our uploads' and read-backs' pointers
    // as offsets into itself.
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
    if (packBuffer) glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (unpackBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    for (int i = 0; i < kPixelStoreCount; ++i) {
        glGetIntegerv(kPixelStores[i].name, &pixelStore[i]);
        // A host row length of 1920, for example, is kept in pixelStore and replaced by 0, then
        // written back by the destructor.
        if (pixelStore[i] != kPixelStores[i].ours) glPixelStorei(kPixelStores[i].name, kPixelStores[i].ours);
    }
}

HostGlState::~HostGlState() {
    // Only values the constructor replaced are written back. Code in between must therefore leave
    // pixel storage as it found it, as createTexture2D does with the unpack alignment; otherwise a
    // host value equal to ours would be lost.
    for (int i = 0; i < kPixelStoreCount; ++i)
        if (pixelStore[i] != kPixelStores[i].ours) glPixelStorei(kPixelStores[i].name, pixelStore[i]);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer));
    // Draw and read bindings are restored separately because the host may have two different
    // framebuffers, while a bind to GL_FRAMEBUFFER, as in RenderTarget::create, replaces both.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
    glBindVertexArray(static_cast<GLuint>(vertexArray));
    glUseProgram(static_cast<GLuint>(program));
    glActiveTexture(static_cast<GLenum>(activeUnit));
    glBlendEquationSeparate(static_cast<GLenum>(blendEquationRgb), static_cast<GLenum>(blendEquationAlpha));
    glBlendFuncSeparate(static_cast<GLenum>(blendSrcRgb), static_cast<GLenum>(blendDstRgb),
                        static_cast<GLenum>(blendSrcAlpha), static_cast<GLenum>(blendDstAlpha));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
    // Sets each switch either way, so one that was off for the host but enabled during our
    // drawing, such as blending, goes off again.
    for (int i = 0; i < kSwitchCount; ++i) setSwitch(kSwitches[i], switches[i]);
}

}  // namespace fx
