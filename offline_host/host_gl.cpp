// Plays the host's side of OpenGL: it makes textures and render targets, reads pixels back, and
// records bindings and live objects so that a caller can compare them before and after a plug-in
// runs. The helpers that create, update or read put back the binding they found, while
// bindFramebufferAndViewport changes the state for good. Everything here works on the context
// current on the calling thread, so one must be current before any call.
#define GL_GLEXT_PROTOTYPES 1
#include "offline_host/host_gl.h"

#include <GL/glcorearb.h>

#include <cstddef>

namespace offline_host {

HostTexture makeTexture(int width, int height, const std::uint8_t* rgba) {
    HostTexture t;
    t.width = width;
    t.height = height;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &t.texture);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The default minifying filter expects mipmaps; with only level 0 present the texture would be
    // incomplete, so a plain linear filter is set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return t;
}

HostTexture makeTarget(int width, int height, float r, float g, float b, float a) {
    // Null pixels reserve storage with undefined contents; the clear below gives them their first
    // defined value.
    HostTexture t = makeTexture(width, height, nullptr);
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &t.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
    const GLfloat clear[4] = {r, g, b, a};
    // Clears colour attachment 0 with the values passed here, leaving the context's own clear
    // colour as it was.
    glClearBufferfv(GL_COLOR, 0, clear);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    return t;
}

void updateTexture(const HostTexture& t, const std::uint8_t* rgba) {
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Rewrites the existing storage, so rgba must hold width * height * 4 bytes for the size the
    // texture was made with.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.width, t.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

void destroy(HostTexture& t) {
    if (t.framebuffer) glDeleteFramebuffers(1, &t.framebuffer);
    if (t.texture) glDeleteTextures(1, &t.texture);
    // Resetting the names to 0 makes a second call on the same texture do nothing.
    t = HostTexture{};
}

std::vector<std::uint8_t> readPixels(std::uint32_t framebuffer, int width, int height) {
    // Widened before multiplying: 32768 x 32768 pixels need 4294967296 bytes, more than an int can
    // hold. A 1920 x 1080 frame takes 8294400.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    // Only the read binding is changed, so the framebuffer being drawn to stays bound.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return out;
}

void bindFramebufferAndViewport(std::uint32_t framebuffer, int x, int y, int width, int height) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(x, y, width, height);
}

GlStateSnapshot snapshotState() {
    GlStateSnapshot s;
    s.blend = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.blendEqRgb);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s.blendEqAlpha);
    glGetIntegerv(GL_BLEND_SRC_RGB, &s.blendSrcRgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &s.blendDstRgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.blendSrcAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &s.blendDstAlpha);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeUnit);
    // Texture bindings belong to the active unit, so each of the eight units is selected in turn.
    // The active unit was saved before the loop and is restored after it, so taking a snapshot
    // changes nothing.
    for (int u = 0; u < 8; ++u) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture2d[u]);
        glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &s.texture2dArray[u]);
    }
    glActiveTexture(static_cast<GLenum>(s.activeUnit));
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.framebuffer);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    return s;
}

bool isGlObject(GlKind kind, std::uint32_t name) {
    // A texture, buffer, vertex array or framebuffer name that was generated but never bound does
    // not count as an object yet. A shader deleted while still attached to a program does count
    // until it is detached.
    switch (kind) {
    case GlKind::Texture:
        return glIsTexture(name);
    case GlKind::Buffer:
        return glIsBuffer(name);
    case GlKind::VertexArray:
        return glIsVertexArray(name);
    case GlKind::Framebuffer:
        return glIsFramebuffer(name);
    case GlKind::Program:
        return glIsProgram(name);
    case GlKind::Shader:
        return glIsShader(name);
    }
    return false;
}

GlObjects liveGlObjects(std::uint32_t upTo) {
    static const std::pair<GlKind, const char*> kinds[] = {
        {GlKind::Texture, "texture"},         {GlKind::Buffer, "buffer"},   {GlKind::VertexArray, "vertex array"},
        {GlKind::Framebuffer, "framebuffer"}, {GlKind::Program, "program"}, {GlKind::Shader, "shader"}};
    // A kind gets an entry only when a live name is found, so an empty map means none up to the
    // limit. The default limit of 2048 costs 6 * 2048 = 12288 queries.
    GlObjects live;
    for (const auto& [kind, label] : kinds)
        for (std::uint32_t name = 1; name <= upTo; ++name)
            if (isGlObject(kind, name)) live[label].insert(name);
    return live;
}

void finish() { glFinish(); }

// Reading the error also clears it, so a second call does not report the same one again.
int glErrorCode() { return static_cast<int>(glGetError()); }

void leaveHostGlError() {
    glEnable(GL_TEXTURE_2D);  // not a capability in a core context
}

}  // namespace offline_host
