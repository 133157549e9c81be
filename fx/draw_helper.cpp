/*
 * Binds textures, targets and blending for a frame's drawing and records just enough to undo it.
 * begin() stores the framebuffer that bindOutput() and end() return to, while bindTexture() notes
 * the units that end() must clear. The vertex array outlives frames: ensureVertexArray() comes
 * before the first drawFullscreen(), which binds what it created.
 */
#include "fx/draw_helper.h"

#include "fx/gl.h"

using namespace fxgl;

namespace fx {

void DrawHelper::begin(std::uint32_t framebuffer) {
    hostFramebuffer = framebuffer;
    highestUnit = -1;
    blending = false;
}

void DrawHelper::bindTexture(int unit, std::uint32_t texture, std::uint32_t target) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(target, texture);
    // One bit per unit marks array textures, which end() has to unbind separately; the range test
    // keeps the shift within 32 bits.
    if (target == GL_TEXTURE_2D_ARRAY && unit >= 0 && unit < 32) arrayUnits |= 1u << unit;
    if (unit > highestUnit) highestUnit = unit;
}

void DrawHelper::bindTarget(const RenderTarget& target) {
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(target.texture.width), static_cast<GLsizei>(target.texture.height));
}

void DrawHelper::bindOutput(int width, int height) {
    glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);
    glViewport(0, 0, width, height);
}

void DrawHelper::drawFullscreen() {
    glBindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

void DrawHelper::blendPremultiplied() {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // The source colour already carries its alpha, so it is added whole: 0.5 over 0.8 at alpha 0.5
    // gives 0.9.
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    blending = true;
}

void DrawHelper::blendOff() {
    if (!blending) return;
    glDisable(GL_BLEND);
    blending = false;
}

void DrawHelper::end() {
    blendOff();
    // Units skipped during the frame are cleared too, since only the highest one is kept.
    for (int unit = highestUnit; unit >= 0; --unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, 0);
        if (unit < 32 && (arrayUnits & (1u << unit))) glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    }
    arrayUnits = 0;
    glActiveTexture(GL_TEXTURE0);
    highestUnit = -1;
    // Nothing of ours stays bound, so that deleting it later takes effect at once.
    glUseProgram(0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);
}

bool DrawHelper::ensureVertexArray() {
    if (vertexArray == 0) glGenVertexArrays(1, &vertexArray);
    return vertexArray != 0;
}

void DrawHelper::deleteVertexArray() {
    if (vertexArray == 0) return;
    glDeleteVertexArrays(1, &vertexArray);
    vertexArray = 0;
}

}  // namespace fx
