// A Windows host that unloads the plug-in without ending it: it removes its
// instance and calls FreeLibrary without FF_DEINITIALISE, as some hosts do
// after a scan, a crash report or a plug-in reload. For the cross-built DLL
// under wine. Each case runs in its own process, watched by a thread that
// ends the process when a step hangs:
//   in-pass     the instance is removed while its worker is detecting, and
//               the DLL loaded again at once (the worker may still hold it)
//   after-pass  removed, then two seconds for its worker to end
//   never-drew  an instance that never drew a frame
// FreeLibrary must return within 100 ms; the DLL then loads again and finds
// the photo's faces, and ends properly (FF_DEINITIALISE, FreeLibrary).
//
//   wine win_unload.exe QivoraMoravelle.dll photo.jpg faces [runs]
//       every case, each `runs` times (default 1), in child processes
//   wine win_unload.exe QivoraMoravelle.dll photo.jpg faces --case NAME
//       one case in this process
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/ffgl.h"
#include "tools/winhost/wgl_host.h"

using namespace ffgl;

namespace {

constexpr const char* kCases[] = {"in-pass", "after-pass", "never-drew"};
constexpr double kFreeLibraryLimitMs = 100.0;
constexpr DWORD kCaseTimeoutMs = 300000;
constexpr DWORD kSlowStepMs = 120000;  // finding faces under wine, on a busy machine
constexpr DWORD kQuickStepMs = 10000;  // a removal or an unload

double nowMs() {
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

// Ends this process when the step it watches does not end in time: a hang
// in the loader leaves no thread able to report it otherwise.
struct Watchdog {
    HANDLE stepBegun = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const char* volatile step = "the start";
    volatile DWORD limitMs = kSlowStepMs;
    const char* caseName = "";

    static DWORD WINAPI watch(void* self) {
        auto* w = static_cast<Watchdog*>(self);
        for (;;)
            if (WaitForSingleObject(w->stepBegun, w->limitMs) == WAIT_TIMEOUT) {
                std::printf("win_unload: %s: hung in %s\n", w->caseName, w->step);
                std::fflush(stdout);
                TerminateProcess(GetCurrentProcess(), 3);
            }
    }
    void begin(const char* name, DWORD ms) {
        step = name;
        limitMs = ms;
        SetEvent(stepBegun);
    }
};

int fail(const char* caseName, const char* what) {
    std::printf("win_unload: %s: %s\n", caseName, what);
    return 1;
}

std::uint32_t paramIndex(winhost::PlugMain plugMain, const char* name) {
    const FFUInt32 n = plugMain(FF_GET_NUM_PARAMETERS, mixedU32(0), nullptr).UIntValue;
    for (FFUInt32 i = 0; i < n && n != FF_FAIL; ++i) {
        const char* p = static_cast<const char*>(plugMain(FF_GET_PARAMETER_NAME, mixedU32(i), nullptr).PointerValue);
        if (p && std::strcmp(p, name) == 0) return i;
    }
    return 0xFFFFFFFFu;
}

struct Photo {
    std::vector<unsigned char> rgba;
    int w = 0, h = 0;
    winhost::HostSurface surface;
};

// Loads the DLL, starts the plug-in (FF_INITIALISE_V2) and answers its entry point.
winhost::PlugMain load(const char* dll, HMODULE& module) {
    module = LoadLibraryA(dll);
    if (!module) return nullptr;
    auto plugMain = reinterpret_cast<winhost::PlugMain>(GetProcAddress(module, "plugMain"));
    if (plugMain) plugMain(FF_INITIALISE_V2, mixedU32(0), nullptr);
    return plugMain;
}

int runCase(const char* caseName, const char* dll, const char* photoPath, int expected) {
    Watchdog dog;
    dog.caseName = caseName;
    CloseHandle(CreateThread(nullptr, 0, Watchdog::watch, &dog, 0, nullptr));
    const bool inPass = std::strcmp(caseName, "in-pass") == 0;
    const bool drawn = std::strcmp(caseName, "never-drew") != 0;

    if (const char* problem = winhost::makeContext()) return fail(caseName, problem);
    const winhost::FramebufferCalls fbo = winhost::framebufferCalls();
    Photo photo;
    if (!winhost::loadPhoto(photoPath, photo.rgba, photo.w, photo.h)) return fail(caseName, "the photo does not load");
    photo.surface = winhost::makeSurface(fbo, photo.w, photo.h, photo.rgba.data());
    FFGLTextureStruct input{static_cast<FFUInt32>(photo.w), static_cast<FFUInt32>(photo.h),
                            static_cast<FFUInt32>(photo.w), static_cast<FFUInt32>(photo.h), photo.surface.input};
    FFGLTextureStruct* inputs[1] = {&input};
    ProcessOpenGLStruct frame{1, inputs, photo.surface.framebuffer};
    char logPath[64];
    std::snprintf(logPath, sizeof logPath, "win_unload_%lu.log", GetCurrentProcessId());

    dog.begin("the first load", kSlowStepMs);
    HMODULE module = nullptr;
    winhost::PlugMain plugMain = load(dll, module);
    if (!plugMain) return fail(caseName, "the first load failed");
    void* instance = winhost::instantiate(plugMain, photo.w, photo.h);
    if (!instance) return fail(caseName, "no instance");
    int frames = 0, faces = 0;
    std::string log;
    if (drawn) {
        if (inPass) {  // longer passes: the removal is all the likelier to meet one
            SetParameterStruct accurate{paramIndex(plugMain, "Detection Size"), mixedFloat(2.0f)};
            plugMain(FF_SET_PARAMETER, mixedPtr(&accurate), instance);
        }
        faces = winhost::framesUntilFaces(plugMain, instance, frame, expected, 900, logPath, frames, log);
        if (faces < expected) return fail(caseName, "the first load found too few faces");
        // A frame hands its capture to the worker: the pass is under way as the instance goes.
        plugMain(FF_PROCESS_OPENGL, mixedPtr(&frame), instance);
    }
    dog.begin("the removal", kQuickStepMs);
    plugMain(FF_DEINSTANTIATE_GL, mixedU32(0), instance);
    if (!inPass && drawn) Sleep(2000);

    dog.begin("FreeLibrary without FF_DEINITIALISE", kQuickStepMs);
    const double t0 = nowMs();
    FreeLibrary(module);
    const double freeMs = nowMs() - t0;
    // The DLL stays mapped while a thread of it ends; its name then still finds it.
    const char* base = std::strrchr(dll, '\\') ? std::strrchr(dll, '\\') + 1 : dll;
    bool mapped = GetModuleHandleA(base) != nullptr;
    double mappedMs = 0.0;
    if (!inPass) {
        dog.begin("waiting for the DLL to be unmapped", kQuickStepMs);
        while (GetModuleHandleA(base)) Sleep(1);
        mappedMs = nowMs() - t0;
    }

    dog.begin("the second load", kSlowStepMs);
    plugMain = load(dll, module);
    if (!plugMain) return fail(caseName, "the second load failed");
    instance = winhost::instantiate(plugMain, photo.w, photo.h);
    if (!instance) return fail(caseName, "no instance after the second load");
    int framesAgain = 0;
    const int facesAgain =
        winhost::framesUntilFaces(plugMain, instance, frame, expected, 900, logPath, framesAgain, log);
    dog.begin("the end", kQuickStepMs);
    plugMain(FF_DEINSTANTIATE_GL, mixedU32(0), instance);
    plugMain(FF_DEINITIALISE, mixedU32(0), nullptr);
    FreeLibrary(module);
    DeleteFileA(logPath);
    char unmapped[64];
    if (inPass)
        std::snprintf(unmapped, sizeof unmapped, "%s", mapped ? "still mapped at the second load" : "unmapped at once");
    else
        std::snprintf(unmapped, sizeof unmapped, "unmapped %.1f ms after FreeLibrary began", mappedMs);
    std::printf("win_unload: %s: FreeLibrary %.2f ms, the DLL %s; loaded again, %d faces within %d frames\n", caseName,
                freeMs, unmapped, facesAgain, framesAgain);
    if (freeMs > kFreeLibraryLimitMs) return fail(caseName, "FreeLibrary took longer than 100 ms");
    if (facesAgain < expected) return fail(caseName, "the second load found too few faces");
    return 0;
}

// Runs each case `runs` times, each in a child process of its own, and
// answers 0 when every run ended cleanly.
int runAll(int argc, char** argv, int runs) {
    int failed = 0;
    for (const char* name : kCases) {
        int clean = 0, hung = 0;
        for (int run = 0; run < runs; ++run) {
            std::string command = "\"" + std::string(argv[0]) + "\"";
            for (int i = 1; i < 4 && i < argc; ++i) command += " \"" + std::string(argv[i]) + "\"";
            command += std::string(" --case ") + name;
            STARTUPINFOA si{};
            si.cb = sizeof si;
            PROCESS_INFORMATION pi{};
            std::vector<char> line(command.begin(), command.end());
            line.push_back('\0');
            if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
                return fail(name, "cannot start a child process");
            DWORD code = 1;
            if (WaitForSingleObject(pi.hProcess, kCaseTimeoutMs) == WAIT_TIMEOUT) {
                TerminateProcess(pi.hProcess, 3);
                std::printf("win_unload: %s: the child process did not end\n", name);
            }
            GetExitCodeProcess(pi.hProcess, &code);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
            clean += code == 0;
            hung += code == 3;
        }
        std::printf("win_unload: %s: %d of %d runs clean, %d hung\n", name, clean, runs, hung);
        failed += runs - clean;
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::printf("usage: win_unload QivoraMoravelle.dll photo.jpg faces [runs | --case NAME]\n");
        return 1;
    }
    const int expected = std::atoi(argv[3]);
    if (argc > 5 && std::strcmp(argv[4], "--case") == 0) {
        const int r = runCase(argv[5], argv[1], argv[2], expected);
        std::fflush(stdout);
        return r;
    }
    return runAll(argc, argv, argc > 4 ? std::max(1, std::atoi(argv[4])) : 1);
}
