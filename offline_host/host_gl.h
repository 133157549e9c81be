// What a host does with OpenGL around a plug-in: make the input texture and
// the output framebuffer, read the result back, and look at the state the
// plug-in left behind.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace offline_host {

struct HostTexture {
    std::uint32_t texture = 0;
    std::uint32_t framebuffer = 0;  // 0 unless made with a framebuffer
    int width = 0, height = 0;
};

// RGBA8, rows bottom first (OpenGL order); pixels may be null.
HostTexture makeTexture(int width, int height, const std::uint8_t* rgba);
// A texture with a framebuffer around it, cleared to the given colour.
HostTexture makeTarget(int width, int height, float r = 0, float g = 0, float b = 0, float a = 0);
// New pixels for the whole texture, as a host does with every camera frame.
void updateTexture(const HostTexture& t, const std::uint8_t* rgba);
void destroy(HostTexture& t);
// Reads a framebuffer back as RGBA8, rows bottom first.
std::vector<std::uint8_t> readPixels(std::uint32_t framebuffer, int width, int height);

void bindFramebufferAndViewport(std::uint32_t framebuffer, int x, int y, int width, int height);

// Every piece of state the plug-in must give back after a frame.
struct GlStateSnapshot {
    int blend = 0, blendEqRgb = 0, blendEqAlpha = 0;
    int blendSrcRgb = 0, blendDstRgb = 0, blendSrcAlpha = 0, blendDstAlpha = 0;
    int activeUnit = 0;
    int texture2d[8] = {};
    int texture2dArray[8] = {};
    int program = 0, vertexArray = 0, arrayBuffer = 0, framebuffer = 0;
    int viewport[4] = {};
};
GlStateSnapshot snapshotState();

// OpenGL objects by kind, to see what a plug-in made and did not delete.
enum class GlKind { Texture, Buffer, VertexArray, Framebuffer, Program, Shader };
bool isGlObject(GlKind kind, std::uint32_t name);
// Every live name of every kind up to `upTo`, listed by kind ("texture", ...).
using GlObjects = std::map<std::string, std::set<std::uint32_t>>;
GlObjects liveGlObjects(std::uint32_t upTo = 2048);
int glErrorCode();
// Waits until the GPU has done everything asked of it so far.
void finish();
// Leaves GL_INVALID_ENUM pending, as a host that calls glEnable(GL_TEXTURE_2D)
// in a core context does before every frame.
void leaveHostGlError();

}  // namespace offline_host
