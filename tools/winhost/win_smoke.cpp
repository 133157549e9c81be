// A Windows host in miniature, for the cross-built DLL under wine: a WGL 4.1
// core context, LoadLibrary, plugMain only. It instantiates the effect, runs
// a few frames of a test pattern and checks that the picture came through, then
// that shapes appear around the manual face. Given a photo, it then runs frames
// of the photo until the plug-in's debug line reports the expected number of
// faces: the detector at work on the kernels this processor picks, on the
// plug-in's worker thread.
//
//   wine win_smoke.exe QivoraMoravelle.dll [photo.jpg faces]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/ffgl.h"
#include "tools/winhost/wgl_host.h"

using namespace ffgl;
using winhost::FramebufferCalls;
using winhost::HostSurface;
using winhost::instantiate;
using winhost::kFramebuffer;
using winhost::makeSurface;
using winhost::PlugMain;

namespace {

using GLenum = unsigned int;
constexpr GLenum kRGBA = 0x1908, kUByte = 0x1401;

int fail(const char* what) {
    std::printf("win_smoke: %s\n", what);
    return 1;
}

}  // namespace

extern "C" {
__declspec(dllimport) void WINAPI glReadPixels(int, int, int, int, GLenum, GLenum, void*);
__declspec(dllimport) void WINAPI glFinish();
}

namespace {

// Shapes around the manual face of "When No Face": a fresh 160 x 120 instance
// over a flat picture; the output must change around the face's ring (upper
// half) and stay the input far below it.
const char* manualFaceShowsShapes(PlugMain plugMain, const FramebufferCalls& fbo) {
    const int w = 160, h = 120;
    void* inst = instantiate(plugMain, w, h);
    if (!inst) return "instantiation for the shapes failed";
    std::vector<unsigned char> flat(w * h * 4, 60);
    const HostSurface surface = makeSurface(fbo, w, h, flat.data());
    // "When No Face": "Manual Position"; a face half the picture high at (0.5, 0.55).
    const std::pair<FFUInt32, float> settings[] = {{22, 1.0f}, {23, 0.5f}, {24, 0.55f}, {25, 0.5f}};
    for (const auto& [index, value] : settings) {
        SetParameterStruct set{index, mixedFloat(value)};
        plugMain(FF_SET_PARAMETER, mixedPtr(&set), inst);
    }
    FFGLTextureStruct input{w, h, w, h, surface.input};
    FFGLTextureStruct* inputs[1] = {&input};
    ProcessOpenGLStruct frame{1, inputs, surface.framebuffer};
    for (int i = 0; i < 3; ++i)
        if (plugMain(FF_PROCESS_OPENGL, mixedPtr(&frame), inst).UIntValue != FF_SUCCESS) return "a shapes frame failed";
    std::vector<unsigned char> out(w * h * 4);
    fbo.bind(kFramebuffer, surface.framebuffer);
    glReadPixels(0, 0, w, h, kRGBA, kUByte, out.data());
    glFinish();
    plugMain(FF_DEINSTANTIATE_GL, mixedU32(0), inst);
    int nearRing = 0, farAway = 0;
    for (int y = 0; y < h; ++y)
        for (int i = y * w * 4; i < (y + 1) * w * 4; ++i) {
            const int d = out[i] > flat[i] ? out[i] - flat[i] : flat[i] - out[i];
            int& worst = y >= h / 2 ? nearRing : farAway;  // rows from the bottom
            worst = d > worst ? d : worst;
        }
    std::printf("win_smoke: shapes around the manual face change the output by up to %d, far below by %d\n", nearRing,
                farAway);
    if (nearRing < 40) return "no shapes around the manual face";
    if (farAway > 1) return "the output changed far from the manual face";
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return fail("usage: win_smoke QivoraMoravelle.dll");

    if (const char* problem = winhost::makeContext()) return fail(problem);

    HMODULE plugin = LoadLibraryA(argv[1]);
    if (!plugin) return fail("LoadLibrary of the plug-in failed");
    auto plugMain = reinterpret_cast<PlugMain>(GetProcAddress(plugin, "plugMain"));
    if (!plugMain || !GetProcAddress(plugin, "SetLogCallback")) return fail("entry points missing");

    auto* info = static_cast<const PluginInfoStruct*>(plugMain(FF_GET_INFO, mixedU32(0), nullptr).PointerValue);
    if (!info || std::memcmp(info->PluginName, "Qivora Moravelle", 16) != 0) return fail("wrong identity");
    if (plugMain(FF_GET_NUM_PARAMETERS, mixedU32(0), nullptr).UIntValue != 31) return fail("wrong parameter count");

    const int w = 48, h = 32;
    void* inst = instantiate(plugMain, w, h);
    if (!inst) return fail("instantiation failed");

    const FramebufferCalls fbo = winhost::framebufferCalls();
    std::vector<unsigned char> pattern(w * h * 4);
    for (int i = 0; i < w * h; ++i) {
        pattern[i * 4 + 0] = static_cast<unsigned char>(i * 3);
        pattern[i * 4 + 1] = static_cast<unsigned char>(i / 7);
        pattern[i * 4 + 2] = 200;
        pattern[i * 4 + 3] = 255;
    }
    const HostSurface surface = makeSurface(fbo, w, h, pattern.data());

    FFGLTextureStruct input{w, h, w, h, surface.input};
    FFGLTextureStruct* inputs[1] = {&input};
    ProcessOpenGLStruct frame{1, inputs, surface.framebuffer};
    SetParameterStruct hide{22, mixedFloat(0.0f)};  // "When No Face": Hide
    plugMain(FF_SET_PARAMETER, mixedPtr(&hide), inst);
    for (int i = 0; i < 3; ++i)
        if (plugMain(FF_PROCESS_OPENGL, mixedPtr(&frame), inst).UIntValue != FF_SUCCESS) return fail("a frame failed");
    std::vector<unsigned char> out(w * h * 4);
    fbo.bind(kFramebuffer, surface.framebuffer);
    glReadPixels(0, 0, w, h, kRGBA, kUByte, out.data());
    glFinish();
    int worst = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const int d = out[i] > pattern[i] ? out[i] - pattern[i] : pattern[i] - out[i];
        worst = d > worst ? d : worst;
    }
    if (plugMain(FF_DEINSTANTIATE_GL, mixedU32(0), inst).UIntValue != FF_SUCCESS) return fail("deinstantiate failed");
    if (worst > 1) {
        std::printf("win_smoke: output differs from input by up to %d\n", worst);
        return 1;
    }
    if (const char* problem = manualFaceShowsShapes(plugMain, fbo)) return fail(problem);
    std::printf("win_smoke: 3 frames through the DLL, output equals input (max difference %d)\n", worst);
    if (argc < 3) {
        plugMain(FF_DEINITIALISE, mixedU32(0), nullptr);
        return 0;
    }

    const int expected = argc > 3 ? std::atoi(argv[3]) : 1;
    std::vector<unsigned char> photo;
    int pw = 0, ph = 0;
    if (!winhost::loadPhoto(argv[2], photo, pw, ph)) return fail("the photo does not load");
    const HostSurface photoSurface = makeSurface(fbo, pw, ph, photo.data());
    void* photoInst = instantiate(plugMain, pw, ph);
    if (!photoInst) return fail("instantiation for the photo failed");
    FFGLTextureStruct photoInput{static_cast<FFUInt32>(pw), static_cast<FFUInt32>(ph), static_cast<FFUInt32>(pw),
                                 static_cast<FFUInt32>(ph), photoSurface.input};
    FFGLTextureStruct* photoInputs[1] = {&photoInput};
    ProcessOpenGLStruct photoFrame{1, photoInputs, photoSurface.framebuffer};

    int frames = 0;
    std::string log;
    const int faces =
        winhost::framesUntilFaces(plugMain, photoInst, photoFrame, expected, 900, "win_smoke_faces.log", frames, log);
    std::printf("%s", log.c_str());
    plugMain(FF_DEINSTANTIATE_GL, mixedU32(0), photoInst);
    plugMain(FF_DEINITIALISE, mixedU32(0), nullptr);
    if (faces < expected) {
        std::printf("win_smoke: %d of %d faces tracked after %d frames of the photo\n", faces < 0 ? 0 : faces, expected,
                    frames);
        return 1;
    }
    std::printf("win_smoke: the photo's %d faces tracked through the DLL within %d frames\n", faces, frames);

    // Many hosts quit without releasing their instances: one instance stays
    // alive with its worker detecting, another was just removed (its worker
    // still ending), and the process must end cleanly, whatever order the
    // loader ends threads and detaches the DLL in.
    void* alive = instantiate(plugMain, pw, ph);
    void* removed = instantiate(plugMain, pw, ph);
    if (!alive || !removed) return fail("instantiation for the quit failed");
    for (int i = 0; i < 20; ++i) {
        plugMain(FF_PROCESS_OPENGL, mixedPtr(&photoFrame), alive);
        plugMain(FF_PROCESS_OPENGL, mixedPtr(&photoFrame), removed);
        glFinish();
        Sleep(10);
    }
    plugMain(FF_DEINSTANTIATE_GL, mixedU32(0), removed);
    std::printf("win_smoke: quitting with an instance alive\n");
    std::fflush(stdout);
    std::exit(0);
}
