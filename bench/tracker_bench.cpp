// What face tracking costs the host and what it gives: frames of 1920 x 1080
// through plugMain with a photo of faces as input, the host paced at 60 frames
// a second (a step of 1/60 s, the rest of each 16.7 ms slept) and fresh
// sensor-like noise of +-4 levels on every frame.
//
//   tracker_bench [--image FILE] [--frames N] [--smoothing S]
//
// Two instances take turns in every host frame: one tracks, the other has its
// tracker stopped (idle) and is handed the tracking instance's faces, so it
// draws the same shapes and the difference between the two is the tracker's
// cost. Both see the same machine load, so their render-thread times compare
// fairly. Printed
// last, one line:
//   tracking: frames N p50_on A p99_on B p50_idle C p99_idle D p99_ratio R
//             det_per_s E allocs_per_frame F first_visible_frame V
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "effect/moravelle.h"
#include "offline_host/ffgl_host.h"
#include "offline_host/gl_context.h"
#include "offline_host/host_gl.h"
#include "tests/effect/linked_plugin.h"
#include "tests/face/face_photos.h"

// ---- counting allocator: heap allocations made while this thread counts ----

namespace {
thread_local bool t_counting = false;
std::atomic<long long> g_allocations{0};

void* counted(std::size_t size) {
    if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* countedAligned(std::size_t size, std::align_val_t align) {
    if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void* operator new(std::size_t size, std::align_val_t align) { return countedAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return countedAligned(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920, kHeight = 1080;
constexpr double kFrameSeconds = 1.0 / 60.0;

// Each instance's clock steps 1/60 s a frame.
double g_onClock = 0.0, g_idleClock = 0.0;
double onClock() { return g_onClock += kFrameSeconds; }
double idleClock() { return g_idleClock += kFrameSeconds; }

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t i = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

// Camera-like noise: every frame the photo plus fresh values in -4..4.
class NoisyPhoto {
public:
    explicit NoisyPhoto(const std::vector<std::uint8_t>& rgba) : base(rgba), frame(rgba) {
        for (int v = 0; v < 512 + 8; ++v) clampTable[v] = static_cast<std::uint8_t>(std::clamp(v - 4, 0, 255));
    }
    const std::uint8_t* next() {
        for (size_t i = 0; i < base.size(); i += 4) {
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            const std::uint64_t r = state * 0x2545F4914F6CDD1DULL;
            for (size_t c = 0; c < 3; ++c) {
                const int n = static_cast<int>(((r >> (8 * c)) & 0xFF) * 9 >> 8);  // 0..8
                frame[i + c] = clampTable[base[i + c] + n];
            }
        }
        return frame.data();
    }

private:
    std::vector<std::uint8_t> base, frame;
    std::uint8_t clampTable[512 + 8];
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
};

struct Args {
    std::string image = QM_PHOTO_DIR "/sample1.jpg";
    int frames = 600;
    float smoothing = -1.0f;  // below 0: the parameter's default
};

bool parseArgs(int argc, char** argv, Args& a) {
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        if (k == "--image" && i + 1 < argc) {
            a.image = argv[++i];
        } else if (k == "--frames" && i + 1 < argc) {
            a.frames = std::atoi(argv[++i]);
        } else if (k == "--smoothing" && i + 1 < argc) {
            a.smoothing = static_cast<float>(std::atof(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: tracker_bench [--image FILE] [--frames N] [--smoothing S]\n");
            return false;
        }
    }
    if (a.frames < 60) {
        std::fprintf(stderr, "tracker_bench: --frames must be at least 60\n");
        return false;
    }
    return true;
}

class Bench {
public:
    bool open(const facetest::Photo& photo, float smoothing) {
        if (!context.create()) {
            std::fprintf(stderr, "tracker_bench: no OpenGL context: %s\n", context.error().c_str());
            return false;
        }
        host.attach(plugMain, SetLogCallback);
        faces = photo.faces;
        noise = std::make_unique<NoisyPhoto>(photo.picture.rgba);
        input = offline_host::makeTexture(kWidth, kHeight, photo.picture.rgba.data());
        black = offline_host::makeTexture(kWidth, kHeight, std::vector<std::uint8_t>(kWidth * kHeight * 4, 0).data());
        output = offline_host::makeTarget(kWidth, kHeight);
        on = instance(onClock);
        idle = instance(idleClock);
        if (!on || !idle) return false;
        effect(idle)->tracker.shutdown();  // this one only copies
        if (smoothing >= 0.0f) host.setFloat(on, host.paramIndex("Smoothing"), smoothing);
        return true;
    }
    void close() {
        for (void* i : {on, idle})
            if (i) host.deinstantiate(i);
        offline_host::destroy(input);
        offline_host::destroy(black);
        offline_host::destroy(output);
        host.unload();
    }

    // One host frame: new camera pixels, both instances, the display wait.
    struct Times {
        double on = 0, idle = 0;          // the call and its drawing
        double onCall = 0, idleCall = 0;  // the call alone
        long long allocations = 0;
    };
    Times frame(bool photo) {
        const Clock::time_point start = Clock::now();
        if (photo) offline_host::updateTexture(input, noise->next());
        const std::uint32_t texture = photo ? input.texture : black.texture;
        offline_host::finish();  // both instances start from an idle GPU
        Times t;
        // Taking turns at going first: the first to draw with a new picture
        // pays the driver for it.
        const bool idleFirst = (frames++ & 1) != 0;
        effect(idle)->injectFaces(tracks().data(), tracks().size());
        if (idleFirst) t.idle = timed(idle, texture, t.idleCall);
        const long long before = g_allocations.load();
        t_counting = true;
        t.on = timed(on, texture, t.onCall);
        t_counting = false;
        t.allocations = g_allocations.load() - before;
        if (!idleFirst) t.idle = timed(idle, texture, t.idleCall);
        offline_host::finish();  // the host's buffer swap
        const double rest = kFrameSeconds * 1000.0 - msSince(start);
        if (rest > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(rest));
        return t;
    }

    // One host frame with the tracking instance alone and the still photo:
    // as light as a host frame gets, for the detection rate.
    void aloneFrame() {
        const Clock::time_point start = Clock::now();
        host.processFrame(on, input.texture, kWidth, kHeight, output.framebuffer);
        offline_host::finish();
        const double rest = kFrameSeconds * 1000.0 - msSince(start);
        if (rest > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(rest));
    }

    const std::vector<fx::FaceTrack>& tracks() { return effect(on)->tracker.tracks; }
    int detections() { return effect(on)->tracker.detectCount(); }
    bool onAFace(const fx::FaceTrack& t) const {
        if (faces.empty()) return t.confirmed;
        for (const facetest::Face& f : faces)
            if (facetest::distanceInHeights(t.cx, t.cy, f.cx, f.cy, 16.0f / 9.0f) <= 0.2f * f.h) return true;
        return false;
    }

private:
    void* instance(double (*clock)()) {
        void* i = host.instantiate(kWidth, kHeight);
        if (!i) {
            std::fprintf(stderr, "tracker_bench: the plug-in refused an instance\n");
            return nullptr;
        }
        effect(i)->clock = clock;
        return i;
    }
    // One instance's frame, and the host waiting for the drawing it asked for.
    // A software rasteriser draws whenever it is flushed, on this thread, so
    // without the wait an instance that flushes itself (the tracker does, to
    // start its read-back) would pay for drawing that another instance
    // leaves to the host's buffer swap.
    double timed(void* i, std::uint32_t texture, double& callMs) {
        const Clock::time_point c = Clock::now();
        host.processFrame(i, texture, kWidth, kHeight, output.framebuffer);
        callMs = msSince(c);
        offline_host::finish();
        return msSince(c);
    }
    static Moravelle* effect(void* i) { return &effectOf(i); }

    offline_host::GlContext context;
    offline_host::PluginHost host;
    std::vector<facetest::Face> faces;
    std::unique_ptr<NoisyPhoto> noise;
    offline_host::HostTexture input, black, output;
    void* on = nullptr;
    void* idle = nullptr;
    unsigned frames = 0;
};

// Frame-to-frame movement of the centres of confirmed tracks, in face heights.
struct Steadiness {
    std::vector<double> steps;
    std::vector<fx::FaceTrack> last;
    void see(const std::vector<fx::FaceTrack>& now) {
        // Tracks keep their order; a track present in both frames with the same
        // number of detections or one more is the same track.
        if (now.size() == last.size())
            for (size_t i = 0; i < now.size(); ++i)
                if (now[i].confirmed && last[i].confirmed && now[i].hits >= last[i].hits) {
                    const double dx = (now[i].cx - last[i].cx) * kWidth / kHeight, dy = now[i].cy - last[i].cy;
                    steps.push_back(std::sqrt(dx * dx + dy * dy) / std::max(1e-6f, now[i].h));
                }
        last = now;
    }
};

}  // namespace

int main(int argc, char** argv) {
    Args args;
    if (!parseArgs(argc, argv, args)) return 2;
    facetest::Photo photo;
    std::string error;
    if (!facetest::loadPhoto(args.image, QM_TRUTH_JSON, photo, error)) {
        std::fprintf(stderr, "tracker_bench: %s\n", error.c_str());
        return 1;
    }
    photo = facetest::covering(photo, kWidth, kHeight);
    Bench bench;
    if (!bench.open(photo, args.smoothing)) return 1;

    // Warm-up: the tracks confirm and fade in, buffers reach their sizes.
    for (int i = 0; i < 120; ++i) bench.frame(true);

    // Steady frames.
    std::vector<double> onMs, idleMs, onCallMs, idleCallMs;
    long long allocations = 0;
    Steadiness steadiness;
    const Clock::time_point steadyStart = Clock::now();
    for (int i = 0; i < args.frames; ++i) {
        const Bench::Times t = bench.frame(true);
        onMs.push_back(t.on);
        idleMs.push_back(t.idle);
        onCallMs.push_back(t.onCall);
        idleCallMs.push_back(t.idleCall);
        allocations += t.allocations;
        steadiness.see(bench.tracks());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - steadyStart).count();

    // Detection rate: the tracking instance alone, paced at 60 frames a second.
    const int passesBefore = bench.detections();
    const Clock::time_point rateStart = Clock::now();
    for (int i = 0; i < args.frames; ++i) bench.aloneFrame();
    const double rateSeconds = std::chrono::duration<double>(Clock::now() - rateStart).count();
    const double detPerS = static_cast<double>(bench.detections() - passesBefore) / rateSeconds;
    // A host slower than 60 frames a second caps the rate above: the capture
    // interval is counted in time steps of 1/60 s. Per frame, it is the
    // tracker's own cadence.
    const double detPerFrame = static_cast<double>(bench.detections() - passesBefore) / args.frames;
    const size_t tracked = bench.tracks().size();

    // Cuts: an empty picture until every track is gone, then the photo.
    std::vector<int> firstVisible;
    for (int cut = 0; cut < 5; ++cut) {
        for (int i = 0; i < 600 && !bench.tracks().empty(); ++i) bench.frame(false);
        for (int i = 0; i < 7 + 3 * cut; ++i) bench.frame(false);  // a different capture phase each time
        int seen = -1;
        for (int i = 1; i <= 300 && seen < 0; ++i) {
            bench.frame(true);
            for (const fx::FaceTrack& t : bench.tracks())
                if (t.visibility > 0.5f && bench.onAFace(t)) seen = i;
        }
        firstVisible.push_back(seen);
    }
    bench.close();

    std::printf(
        "pacing: two instances %.1f frames a second, one alone %.1f (target 60); %zu tracks; %.3f detections a "
        "frame, %.1f a second at 60 frames a second\n",
        args.frames / seconds, args.frames / rateSeconds, tracked, detPerFrame, 60.0 * detPerFrame);
    char smoothingText[32] = "default 0.6";
    if (args.smoothing >= 0.0f) std::snprintf(smoothingText, sizeof smoothingText, "%.2f", args.smoothing);
    std::printf(
        "steadiness: %zu track steps, centre movement per frame p50 %.3f%% p99 %.3f%% max %.3f%% of the "
        "face height (noise +-4, Smoothing %s)\n",
        steadiness.steps.size(), 100 * percentile(steadiness.steps, 0.5), 100 * percentile(steadiness.steps, 0.99),
        100 * (steadiness.steps.empty() ? 0.0 : *std::max_element(steadiness.steps.begin(), steadiness.steps.end())),
        smoothingText);
    std::printf(
        "calls alone (without waiting for their drawing): p50_on %.3f p99_on %.3f p50_idle %.3f p99_idle %.3f\n",
        percentile(onCallMs, 0.5), percentile(onCallMs, 0.99), percentile(idleCallMs, 0.5),
        percentile(idleCallMs, 0.99));
    std::printf("cuts: first visible frame");
    for (int v : firstVisible) std::printf(" %d", v);
    std::printf(" (the largest is reported)\n");
    const double p99On = percentile(onMs, 0.99), p99Idle = percentile(idleMs, 0.99);
    std::printf(
        "tracking: frames %d p50_on %.3f p99_on %.3f p50_idle %.3f p99_idle %.3f p99_ratio %.2f det_per_s %.1f "
        "allocs_per_frame %.2f first_visible_frame %d\n",
        args.frames, percentile(onMs, 0.5), p99On, percentile(idleMs, 0.5), p99Idle,
        p99Idle > 0 ? p99On / p99Idle : 0.0, detPerS, static_cast<double>(allocations) / args.frames,
        std::count(firstVisible.begin(), firstVisible.end(), -1)
            ? -1
            : *std::max_element(firstVisible.begin(), firstVisible.end()));
    return 0;
}
