// A host that removes its instance and unloads the plug-in without ending it
// (no FF_DEINITIALISE), as some hosts do after a scan or a plug-in reload:
// dlclose must not wait for a worker's pass, the module must go once its last
// thread has ended, and loading it again must find the photo's faces. Each
// case runs in its own process (ctest), with the test's timeout as watchdog;
// the sanitizer builds check that nothing leaks or races meanwhile.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/ffgl.h"
#include "offline_host/ffgl_host.h"
#include "offline_host/gl_context.h"
#include "offline_host/host_gl.h"
#include "tests/face/face_photos.h"

namespace {

using Clock = std::chrono::steady_clock;

struct UnloadCase {
    const char* name;
    bool draws;           // runs frames until the faces are found
    bool waitsForWorker;  // two seconds between the removal and the unload
    bool reloadsAtOnce;   // loads again at once, while a thread may still hold the module
};

const UnloadCase kCases[] = {
    {"RemovedDuringAPass", true, false, true},
    {"RemovedAfterItsWorkerFinished", true, true, false},
    {"NeverDrew", false, false, false},
};

// Whether the plug-in module is mapped in this process now.
bool moduleLoaded() {
    void* module = dlopen(offline_host::defaultPluginPath().c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (module) dlclose(module);
    return module != nullptr;
}

// The faces count of the last "[moravelle] frame N faces F ..." line in `log`, or -1.
int lastFaceCount(const std::string& log) {
    const std::size_t at = log.rfind("[moravelle] frame ");
    int frame = 0, faces = -1;
    if (at == std::string::npos || std::sscanf(log.c_str() + at, "[moravelle] frame %d faces %d", &frame, &faces) != 2)
        return -1;
    return faces;
}

class UnloadWithoutDeinitialise : public testing::TestWithParam<UnloadCase> {
protected:
    void SetUp() override {
        // Effect time runs at 4 ms a frame, so that even a slow build's passes
        // come often enough in it for the faces' tracks to be confirmed.
        setenv("QIVORA_FIXED_DT", "0.004", 1);
        ASSERT_TRUE(context.create()) << context.error();
        std::string error;
        ASSERT_TRUE(facetest::loadPhoto(std::string(QM_PHOTO_DIR) + "/sample1.jpg", QM_TRUTH_JSON, photo, error))
            << error;
        const facetest::Picture& p = photo.picture;
        input = offline_host::makeTexture(p.width, p.height, p.rgba.data());
        output = offline_host::makeTarget(p.width, p.height);
    }
    void TearDown() override {
        offline_host::destroy(input);
        offline_host::destroy(output);
    }

    void* load() {
        EXPECT_TRUE(host.load(offline_host::defaultPluginPath())) << host.error();
        host.call(ffgl::FF_INITIALISE_V2, 0u);
        const facetest::Picture& p = photo.picture;
        return host.instantiate(static_cast<std::uint32_t>(p.width), static_cast<std::uint32_t>(p.height));
    }
    void frame(void* instance) {
        const facetest::Picture& p = photo.picture;
        host.processFrame(instance, input.texture, static_cast<std::uint32_t>(p.width),
                          static_cast<std::uint32_t>(p.height), output.framebuffer);
    }
    // Frames 10 ms apart until the plug-in's debug line (on stderr, sent to a
    // file meanwhile) reports every face of the photo; answers the last count.
    int framesUntilFaces(void* instance) {
        const int expected = static_cast<int>(photo.faces.size());
        FILE* log = std::tmpfile();
        if (!log) return -1;
        std::fflush(stderr);
        const int saved = dup(2);
        dup2(fileno(log), 2);
        setenv("QIVORA_FACE_DEBUG", "1", 1);
        int faces = -1;
        for (int i = 0; i < 3000 && faces < expected; ++i) {
            frame(instance);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (i % 30 != 0) continue;
            std::string text(static_cast<std::size_t>(lseek(fileno(log), 0, SEEK_END)), '\0');
            if (pread(fileno(log), &text[0], text.size(), 0) > 0) faces = lastFaceCount(text);
        }
        unsetenv("QIVORA_FACE_DEBUG");
        dup2(saved, 2);
        close(saved);
        std::fclose(log);
        return faces;
    }

    offline_host::GlContext context;
    facetest::Photo photo;
    offline_host::HostTexture input, output;
    offline_host::PluginHost host;
};

TEST_P(UnloadWithoutDeinitialise, DlcloseNeverWaitsAndTheModuleLoadsAgain) {
    const UnloadCase& c = GetParam();
    void* instance = load();
    ASSERT_NE(instance, nullptr);
    if (c.draws) {
        ASSERT_EQ(framesUntilFaces(instance), static_cast<int>(photo.faces.size()));
        // A capture period's frames at full speed: one of them hands the worker
        // a picture, and its pass is under way as the instance goes.
        for (int i = 0; i < 13; ++i) frame(instance);
    }
    EXPECT_TRUE(host.deinstantiate(instance));
    if (c.waitsForWorker) std::this_thread::sleep_for(std::chrono::seconds(2));
    host.unloadWithoutDeinitialise();

    if (!c.reloadsAtOnce) {
        // The last thread of the module lets it go as it ends; the reaper ends
        // once it has nothing left to join.
        const Clock::time_point until = Clock::now() + std::chrono::seconds(30);
        while (moduleLoaded() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(moduleLoaded()) << "a thread of the module still holds it";
    }

    instance = load();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(framesUntilFaces(instance), static_cast<int>(photo.faces.size()));
    EXPECT_TRUE(host.deinstantiate(instance));
    host.unload();
    EXPECT_FALSE(moduleLoaded()) << "ended properly, the plug-in leaves no thread behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, UnloadWithoutDeinitialise, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<UnloadCase>& each) { return each.param.name; });

}  // namespace
