/*
 * Sets up a Windows host for an FFGL plug-in: an OpenGL context on a hidden window, textures with
 * a framebuffer to draw into, a photo as input, and a loop that draws until enough faces are
 * reported. makeContext() must succeed first, since the later GL calls need its context current on
 * the same thread. The face count does not come back through plugMain; it is read from log lines
 * in stderr, which is sent to a file.
 */
#include "tools/winhost/wgl_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#include "stb_image.h"

using namespace ffgl;

extern "C" {
// opengl32.dll exports these older functions directly; the framebuffer functions are not among its
// exports and are looked up at run time.
__declspec(dllimport) void WINAPI glGenTextures(int, winhost::GLuint*);
__declspec(dllimport) void WINAPI glBindTexture(unsigned int, winhost::GLuint);
__declspec(dllimport) void WINAPI
    glTexImage2D(unsigned int, int, int, int, int, int, unsigned int, unsigned int, const void*);
__declspec(dllimport) void WINAPI glTexParameteri(unsigned int, unsigned int, int);
__declspec(dllimport) void WINAPI glFinish();
}

namespace winhost {

namespace {

using PFNCREATECTX = HGLRC(WINAPI*)(HDC, HGLRC, const int*);
constexpr unsigned int kColor0 = 0x8CE0, kTex2D = 0x0DE1, kRGBA = 0x1908, kRGBA8 = 0x8058;
constexpr unsigned int kUByte = 0x1401, kLinear = 0x2601, kMinFilter = 0x2801, kMagFilter = 0x2800;

// The faces count of the last "[moravelle] frame N faces F ..." line in `log`, or -1.
int lastFaceCount(const std::string& log) {
    // Searching from the end finds the newest line: "[moravelle] frame 30 faces 2" gives 2. The -1
    // for no match stays distinct from a reported 0.
    const size_t at = log.rfind("[moravelle] frame ");
    int frame = 0, faces = -1;
    if (at == std::string::npos || std::sscanf(log.c_str() + at, "[moravelle] frame %d faces %d", &frame, &faces) != 2)
        return -1;
    return faces;
}

// A file that cannot be opened gives an empty text, which lastFaceCount turns into -1.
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

// Answers null on success and the error text on failure.
const char* makeContext() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "qm_winhost";
    RegisterClassA(&wc);
    HWND window =
        CreateWindowA("qm_winhost", "qm", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr, wc.hInstance, nullptr);
    HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    if (!SetPixelFormat(dc, ChoosePixelFormat(dc, &pfd), &pfd)) return "no OpenGL pixel format";
    // wglGetProcAddress works only while a context is current, so a plain one is made first just
    // to reach wglCreateContextAttribsARB. It is deleted once the new context has taken its place.
    HGLRC legacy = wglCreateContext(dc);
    wglMakeCurrent(dc, legacy);
    auto createContext = reinterpret_cast<PFNCREATECTX>(wglGetProcAddress("wglCreateContextAttribsARB"));
    if (!createContext) return "no wglCreateContextAttribsARB";
    const int attribs[] = {0x2091, 4, 0x2092, 1, 0x9126, 0x0001, 0};  // 4.1 core
    HGLRC context = createContext(dc, nullptr, attribs);
    if (!context) return "no OpenGL 4.1 core context";
    wglMakeCurrent(dc, context);
    wglDeleteContext(legacy);
    return nullptr;
}

// Needs the context from makeContext() to be current; without one the lookups give null.
FramebufferCalls framebufferCalls() {
    FramebufferCalls calls{};
    calls.generate = reinterpret_cast<decltype(calls.generate)>(wglGetProcAddress("glGenFramebuffers"));
    calls.bind = reinterpret_cast<decltype(calls.bind)>(wglGetProcAddress("glBindFramebuffer"));
    calls.attachTexture = reinterpret_cast<decltype(calls.attachTexture)>(wglGetProcAddress("glFramebufferTexture2D"));
    return calls;
}

HostSurface makeSurface(const FramebufferCalls& fbo, int w, int h, const unsigned char* pixels) {
    GLuint textures[2];
    glGenTextures(2, textures);
    for (int t = 0; t < 2; ++t) {
        glBindTexture(kTex2D, textures[t]);
        glTexImage2D(kTex2D, 0, kRGBA8, w, h, 0, kRGBA, kUByte, t == 0 ? pixels : nullptr);
        // Only level 0 is uploaded, while the default minifying filter expects mipmaps; without
        // this line the texture would be incomplete and could not be sampled properly.
        glTexParameteri(kTex2D, kMinFilter, kLinear);
        glTexParameteri(kTex2D, kMagFilter, kLinear);
    }
    glBindTexture(kTex2D, 0);
    HostSurface surface{textures[0], textures[1], 0};
    fbo.generate(1, &surface.framebuffer);
    // The framebuffer is still bound when the function returns.
    fbo.bind(kFramebuffer, surface.framebuffer);
    fbo.attachTexture(kFramebuffer, kColor0, kTex2D, surface.output, 0);
    return surface;
}

void* instantiate(PlugMain plugMain, int w, int h) {
    FFGLViewportStruct vp{0, 0, static_cast<FFUInt32>(w), static_cast<FFUInt32>(h)};
    const FFMixed made = plugMain(FF_INSTANTIATE_GL, mixedPtr(&vp), nullptr);
    // A pointer whose low 32 bits match FF_FAIL is still an instance, so the upper half must be
    // zero as well.
    if (made.UIntValue == FF_FAIL && (reinterpret_cast<UINT_PTR>(made.PointerValue) >> 32) == 0) return nullptr;
    return made.PointerValue;
}

bool loadPhoto(const char* path, std::vector<unsigned char>& rgba, int& w, int& h) {
    int channels = 0;
    // The 4 asks for four channels whatever the file holds, so each decoded row is w * 4 bytes.
    unsigned char* decoded = stbi_load(path, &w, &h, &channels, 4);
    if (!decoded) return false;
    rgba.resize(static_cast<size_t>(w) * h * 4);
    // stb_image puts the top row first and OpenGL the bottom row, so the rows are flipped: with h
    // = 3, row 0 lands in row 2 and row 2 in row 0.
    for (int y = 0; y < h; ++y)
        std::memcpy(&rgba[static_cast<size_t>(h - 1 - y) * w * 4], decoded + static_cast<size_t>(y) * w * 4,
                    static_cast<size_t>(w) * 4);
    stbi_image_free(decoded);
    return true;
}

int framesUntilFaces(PlugMain plugMain, void* instance, ProcessOpenGLStruct& frame, int expected, int maxFrames,
                     const char* logPath, int& frames, std::string& log) {
    _putenv("QIVORA_FACE_DEBUG=1");
    int faces = -1;
    frames = 0;
    // stderr stays redirected to this file after the function returns.
    if (!std::freopen(logPath, "w", stderr)) return -1;
    // Counts only frames that were drawn: when the check at index 30 finds enough faces, the loop
    // ends with frames at 31, while a failed frame breaks out uncounted.
    for (; frames < maxFrames && faces < expected; ++frames) {
        if (plugMain(FF_PROCESS_OPENGL, mixedPtr(&frame), instance).UIntValue != FF_SUCCESS) break;
        glFinish();
        Sleep(10);
        // Reads the log at indexes 0, 30, 60 and so on. readFile opens the file separately, so
        // buffered text must be flushed first to be seen.
        if (frames % 30 == 0) {
            std::fflush(stderr);
            faces = lastFaceCount(readFile(logPath));
        }
    }
    _putenv("QIVORA_FACE_DEBUG=");
    std::fflush(stderr);
    log = readFile(logPath);
    return faces;
}

}  // namespace winhost
