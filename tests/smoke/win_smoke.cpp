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

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#include "stb_image.h"

#include "host/ffgl.h"

using namespace ffgl;

namespace {

// Only what a host needs around the plug-in; 1.1 functions come from the
// import library, the rest through wglGetProcAddress.
using GLenum = unsigned int;
using GLuint = unsigned int;
using GLint = int;
using GLsizei = int;
using PFNGENFB = void(APIENTRY*)(GLsizei, GLuint*);
using PFNBINDFB = void(APIENTRY*)(GLenum, GLuint);
using PFNFBTEX = void(APIENTRY*)(GLenum, GLenum, GLenum, GLuint, GLint);
using PFNCREATECTX = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

constexpr GLenum kFramebuffer = 0x8D40, kColor0 = 0x8CE0, kTex2D = 0x0DE1, kRGBA = 0x1908, kRGBA8 = 0x8058;
constexpr GLenum kUByte = 0x1401, kLinear = 0x2601, kMinFilter = 0x2801, kMagFilter = 0x2800;

int fail(const char* what) {
    std::printf("win_smoke: %s\n", what);
    return 1;
}

// The faces count of the last "[moravelle] frame N faces F ..." line in `log`, or -1.
int lastFaceCount(const std::string& log) {
    const size_t at = log.rfind("[moravelle] frame ");
    int frame = 0, faces = -1;
    if (at == std::string::npos || std::sscanf(log.c_str() + at, "[moravelle] frame %d faces %d", &frame, &faces) != 2)
        return -1;
    return faces;
}

std::string readFile(const char* path) {
    std::string text;
    if (FILE* f = std::fopen(path, "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

}  // namespace

extern "C" {
__declspec(dllimport) void WINAPI glGenTextures(GLsizei, GLuint*);
__declspec(dllimport) void WINAPI glBindTexture(GLenum, GLuint);
__declspec(dllimport) void WINAPI
    glTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
__declspec(dllimport) void WINAPI glTexParameteri(GLenum, GLenum, GLint);
__declspec(dllimport) void WINAPI glReadPixels(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
__declspec(dllimport) void WINAPI glFinish();
}

namespace {

using PlugMain = FFMixed(__stdcall*)(FFUInt32, FFMixed, FFInstanceID);

// A new instance drawing w x h, or null when the plug-in refused one (its
// answer is then FF_FAIL, not a pointer).
void* instantiate(PlugMain plugMain, int w, int h) {
    FFGLViewportStruct vp{0, 0, static_cast<FFUInt32>(w), static_cast<FFUInt32>(h)};
    const FFMixed made = plugMain(FF_INSTANTIATE_GL, mixedPtr(&vp), nullptr);
    if (made.UIntValue == FF_FAIL && (reinterpret_cast<UINT_PTR>(made.PointerValue) >> 32) == 0) return nullptr;
    return made.PointerValue;
}

// The framebuffer calls a 1.1 import library lacks, found through wglGetProcAddress.
struct FramebufferCalls {
    PFNGENFB generate;
    PFNBINDFB bind;
    PFNFBTEX attachTexture;
};

// What a host hands the plug-in: an input texture with the given pixels (rows
// bottom first) and an output texture of the same size behind a framebuffer,
// left bound.
struct HostSurface {
    GLuint input = 0, output = 0, framebuffer = 0;
};

HostSurface makeSurface(const FramebufferCalls& fbo, int w, int h, const unsigned char* pixels) {
    GLuint textures[2];
    glGenTextures(2, textures);
    for (int t = 0; t < 2; ++t) {
        glBindTexture(kTex2D, textures[t]);
        glTexImage2D(kTex2D, 0, kRGBA8, w, h, 0, kRGBA, kUByte, t == 0 ? pixels : nullptr);
        glTexParameteri(kTex2D, kMinFilter, kLinear);
        glTexParameteri(kTex2D, kMagFilter, kLinear);
    }
    glBindTexture(kTex2D, 0);
    HostSurface surface{textures[0], textures[1], 0};
    fbo.generate(1, &surface.framebuffer);
    fbo.bind(kFramebuffer, surface.framebuffer);
    fbo.attachTexture(kFramebuffer, kColor0, kTex2D, surface.output, 0);
    return surface;
}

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

    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "qm_smoke";
    RegisterClassA(&wc);
    HWND window =
        CreateWindowA("qm_smoke", "qm", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr, wc.hInstance, nullptr);
    HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    if (!SetPixelFormat(dc, ChoosePixelFormat(dc, &pfd), &pfd)) return fail("no OpenGL pixel format");
    HGLRC legacy = wglCreateContext(dc);
    wglMakeCurrent(dc, legacy);
    auto createContext = reinterpret_cast<PFNCREATECTX>(wglGetProcAddress("wglCreateContextAttribsARB"));
    if (!createContext) return fail("no wglCreateContextAttribsARB");
    const int attribs[] = {0x2091, 4, 0x2092, 1, 0x9126, 0x0001, 0};  // 4.1 core
    HGLRC context = createContext(dc, nullptr, attribs);
    if (!context) return fail("no OpenGL 4.1 core context");
    wglMakeCurrent(dc, context);
    wglDeleteContext(legacy);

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

    const FramebufferCalls fbo{reinterpret_cast<PFNGENFB>(wglGetProcAddress("glGenFramebuffers")),
                               reinterpret_cast<PFNBINDFB>(wglGetProcAddress("glBindFramebuffer")),
                               reinterpret_cast<PFNFBTEX>(wglGetProcAddress("glFramebufferTexture2D"))};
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

    // The photo, rows bottom first as OpenGL takes them.
    const int expected = argc > 3 ? std::atoi(argv[3]) : 1;
    int pw = 0, ph = 0, channels = 0;
    unsigned char* decoded = stbi_load(argv[2], &pw, &ph, &channels, 4);
    if (!decoded) return fail("the photo does not load");
    std::vector<unsigned char> photo(static_cast<size_t>(pw) * ph * 4);
    for (int y = 0; y < ph; ++y)
        std::memcpy(&photo[static_cast<size_t>(ph - 1 - y) * pw * 4], decoded + static_cast<size_t>(y) * pw * 4,
                    static_cast<size_t>(pw) * 4);
    stbi_image_free(decoded);
    const HostSurface photoSurface = makeSurface(fbo, pw, ph, photo.data());
    void* photoInst = instantiate(plugMain, pw, ph);
    if (!photoInst) return fail("instantiation for the photo failed");
    FFGLTextureStruct photoInput{static_cast<FFUInt32>(pw), static_cast<FFUInt32>(ph), static_cast<FFUInt32>(pw),
                                 static_cast<FFUInt32>(ph), photoSurface.input};
    FFGLTextureStruct* photoInputs[1] = {&photoInput};
    ProcessOpenGLStruct photoFrame{1, photoInputs, photoSurface.framebuffer};

    // The plug-in writes its debug line to the C runtime's stderr, which this
    // program shares with it: send it to a file and read the count back.
    const char* logPath = "win_smoke_faces.log";
    _putenv("QIVORA_FACE_DEBUG=1");
    if (!std::freopen(logPath, "w", stderr)) return fail("cannot redirect stderr");
    int faces = -1, frames = 0;
    for (; frames < 900 && faces < expected; ++frames) {
        if (plugMain(FF_PROCESS_OPENGL, mixedPtr(&photoFrame), photoInst).UIntValue != FF_SUCCESS)
            return fail("a photo frame failed");
        glFinish();
        Sleep(10);
        if (frames % 30 == 0) {
            std::fflush(stderr);
            faces = lastFaceCount(readFile(logPath));
        }
    }
    _putenv("QIVORA_FACE_DEBUG=");
    std::fflush(stderr);
    const std::string log = readFile(logPath);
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
