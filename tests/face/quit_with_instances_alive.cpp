// A host that quits without releasing its instances, as many do: it starts a
// few instances on a face photo, runs frames until their workers are busy
// detecting and calls exit(0) with them alive. The process must end cleanly,
// however the exit handlers and a pass in progress meet. The plug-in is
// linked in, so that the program can see when its workers are detecting.
//
// Without arguments the program runs itself that many times as a child
// (default 16), each child quitting a little later than the one before, and
// fails when any child does not exit with 0 (a sanitizer report, a crash or
// a hang all count).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "offline_host/ffgl_host.h"
#include "offline_host/gl_context.h"
#include "offline_host/host_gl.h"
#include "tests/effect/linked_plugin.h"
#include "tests/face/face_photos.h"

namespace {

constexpr int kInstances = 3;

int quitWithInstancesAlive(int run) {
    facetest::Photo photo;
    std::string error;
    if (!facetest::loadPhoto(std::string(QM_PHOTO_DIR) + "/sample1.jpg", QM_TRUTH_JSON, photo, error)) {
        std::fprintf(stderr, "quit: %s\n", error.c_str());
        return 2;
    }
    // Neither is ever destroyed: the host goes away with everything alive.
    auto* context = new offline_host::GlContext;
    if (!context->create()) {
        std::fprintf(stderr, "quit: %s\n", context->error().c_str());
        return 2;
    }
    auto* host = new offline_host::PluginHost;
    host->attach(plugMain, SetLogCallback);
    const facetest::Picture& picture = photo.picture;
    const offline_host::HostTexture input =
        offline_host::makeTexture(picture.width, picture.height, picture.rgba.data());
    const offline_host::HostTexture output = offline_host::makeTarget(picture.width, picture.height);
    std::vector<void*> instances;
    for (int i = 0; i < kInstances; ++i) {
        void* instance =
            host->instantiate(static_cast<std::uint32_t>(picture.width), static_cast<std::uint32_t>(picture.height));
        if (!instance) {
            std::fprintf(stderr, "quit: no instance\n");
            return 2;
        }
        instances.push_back(instance);
    }
    const auto detecting = [&] {
        int n = 0;
        for (void* instance : instances)
            if (effectOf(instance).tracker.detecting()) ++n;
        return n;
    };
    const auto allPassed = [&] {
        for (void* instance : instances)
            if (effectOf(instance).tracker.detectCount() < 1) return false;
        return true;
    };
    // Frames until every worker has finished a pass and two hold a new
    // picture: as they take turns in the detector, one of them is inside it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!(allPassed() && detecting() >= 2) && std::chrono::steady_clock::now() < until) {
        for (void* instance : instances)
            host->processFrame(instance, input.texture, static_cast<std::uint32_t>(picture.width),
                               static_cast<std::uint32_t>(picture.height), output.framebuffer);
        offline_host::finish();  // read-backs done: the next frames hand them over
    }
    if (!allPassed()) {
        std::fprintf(stderr, "quit: the workers never finished a pass\n");
        return 2;
    }
    // Each run quits at another moment of the passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(7 * (run % 8)));
    std::exit(0);
}

// A sanitizer may report from a worker while the main thread is already
// ending the process with 0: its report on the error stream counts too.
bool reportedFault(const std::string& errors) {
    return errors.find("Sanitizer") != std::string::npos || errors.find("runtime error") != std::string::npos;
}

int runChildren(const char* self, int runs) {
    int failed = 0;
    for (int run = 0; run < runs; ++run) {
        const std::string runText = std::to_string(run);
        int errorPipe[2];
        if (pipe(errorPipe) != 0) {
            std::perror("pipe");
            return 2;
        }
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 2;
        }
        if (child == 0) {
            close(errorPipe[0]);
            dup2(errorPipe[1], STDERR_FILENO);
            execl(self, self, "--child", runText.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(errorPipe[1]);
        std::string errors;
        char buffer[4096];
        ssize_t n;
        while ((n = read(errorPipe[0], buffer, sizeof buffer)) > 0) errors.append(buffer, static_cast<size_t>(n));
        close(errorPipe[0]);
        int status = 0;
        waitpid(child, &status, 0);
        const bool exitedWithZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (exitedWithZero && !reportedFault(errors)) continue;
        ++failed;
        if (WIFSIGNALED(status))
            std::printf("run %d: killed by signal %d\n", run, WTERMSIG(status));
        else
            std::printf("run %d: exit status %d\n", run, WEXITSTATUS(status));
        std::fputs(errors.c_str(), stdout);
    }
    std::printf("quit with instances alive: %d of %d runs ended cleanly\n", runs - failed, runs);
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--child") return quitWithInstancesAlive(std::atoi(argv[2]));
    const int runs = argc >= 2 ? std::atoi(argv[1]) : 16;
    return runChildren("/proc/self/exe", runs > 0 ? runs : 16);
}
