// What the miniature Windows hosts share: a window with a WGL 4.1 core
// context, textures and a framebuffer standing for the host's, the photo,
// and the plug-in's debug line read back from the C runtime's stderr.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "host/ffgl.h"

namespace winhost {

using PlugMain = ffgl::FFMixed(__stdcall*)(ffgl::FFUInt32, ffgl::FFMixed, ffgl::FFInstanceID);
using GLuint = unsigned int;

// A hidden window and a 4.1 core context, current on this thread; null when
// it worked, otherwise what failed.
const char* makeContext();

// The framebuffer calls a 1.1 import library lacks, found through wglGetProcAddress.
struct FramebufferCalls {
    void(APIENTRY* generate)(int, GLuint*);
    void(APIENTRY* bind)(unsigned int, GLuint);
    void(APIENTRY* attachTexture)(unsigned int, unsigned int, unsigned int, GLuint, int);
};
FramebufferCalls framebufferCalls();
constexpr unsigned int kFramebuffer = 0x8D40;

// What a host hands the plug-in: an input texture with the given pixels (rows
// bottom first) and an output texture of the same size behind a framebuffer,
// left bound.
struct HostSurface {
    GLuint input = 0, output = 0, framebuffer = 0;
};
HostSurface makeSurface(const FramebufferCalls& fbo, int w, int h, const unsigned char* pixels);

// A new instance drawing w x h, or null when the plug-in refused one (its
// answer is then FF_FAIL, not a pointer).
void* instantiate(PlugMain plugMain, int w, int h);

// The photo as RGBA rows bottom first, as OpenGL takes them.
bool loadPhoto(const char* path, std::vector<unsigned char>& rgba, int& w, int& h);

// The plug-in's face count: frames of `frame` into `instance`, 10 ms apart,
// until its debug line reports `expected` faces or `maxFrames` have run. The
// plug-in writes that line to the C runtime's stderr, which this program
// shares with it: stderr goes to `logPath` meanwhile. Answers the last count
// (-1 for none) and the frames it took.
int framesUntilFaces(PlugMain plugMain, void* instance, ffgl::ProcessOpenGLStruct& frame, int expected, int maxFrames,
                     const char* logPath, int& frames, std::string& log);

}  // namespace winhost
