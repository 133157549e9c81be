// Cost of the effect's frame at 1920 x 1080 around 4 injected faces ("Count"
// 24, "Extra Sparkles" 1, "Glow" 1.5), through plugMain of the plug-in linked
// into this program:
//   cpu_us       processor time of building the items and the vertex list
//   allocs       C++ heap allocations on the render thread in steady frames
//   frame_ms     the whole plug-in frame, up to glFinish
//   copy_ms      a pass-through frame of the same size in the same run
//   instantiate_ms, first_frame_ms  making the instance (its programs) and its
//                first frame (where a software renderer compiles them)
//   fs_invocations  fragments shaded in the effect's frame (the copy of the
//                input included), by the driver's pipeline statistics query
//                where it has one, else -1
// First the particle layouts with their list held at the 400 cap, then, last,
// the halo ring line.
//
//   build/bench/effect_bench [frames] [--ring-only] [--face-scale F]
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "offline_host/gl_context.h"
#include "offline_host/host_gl.h"
#include "tests/effect/linked_plugin.h"
#include "tests/effect/moravelle_probe.h"

// Every C++ allocation of the process goes through here; only those on the
// render thread while counting is on are counted.
namespace {
thread_local bool countAllocations = false;
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (countAllocations) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// The pipeline statistics query is outside the plug-in's function list, so
// it is looked up here, from the context's own library.
extern "C" void* eglGetProcAddress(const char* name);

namespace {

constexpr unsigned kFragmentShaderInvocations = 0x82F4;  // GL_FRAGMENT_SHADER_INVOCATIONS_ARB
constexpr unsigned kQueryResult = 0x8866;                // GL_QUERY_RESULT

// Counts the fragments shaded between begin and end; count() waits for them.
class FragmentCounter {
public:
    void setUp() {
        gen = reinterpret_cast<void (*)(int, unsigned*)>(eglGetProcAddress("glGenQueries"));
        beginQuery = reinterpret_cast<void (*)(unsigned, unsigned)>(eglGetProcAddress("glBeginQuery"));
        endQuery = reinterpret_cast<void (*)(unsigned)>(eglGetProcAddress("glEndQuery"));
        result =
            reinterpret_cast<void (*)(unsigned, unsigned, std::uint64_t*)>(eglGetProcAddress("glGetQueryObjectui64v"));
        if (gen && beginQuery && endQuery && result) gen(1, &query);
    }
    void begin() {
        if (query) beginQuery(kFragmentShaderInvocations, query);
    }
    void end() {
        if (query) endQuery(kFragmentShaderInvocations);
    }
    double count() {
        if (!query) return -1;
        std::uint64_t n = 0;
        result(query, kQueryResult, &n);
        return static_cast<double>(n);
    }

private:
    void (*gen)(int, unsigned*) = nullptr;
    void (*beginQuery)(unsigned, unsigned) = nullptr;
    void (*endQuery)(unsigned) = nullptr;
    void (*result)(unsigned, unsigned, std::uint64_t*) = nullptr;
    unsigned query = 0;
};

using Clock = std::chrono::steady_clock;
constexpr int kW = 1920, kH = 1080;

double threadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

struct Result {
    size_t items = 0;
    double quadCover = 0;  // summed quad area over the frame's area
    double cpuP50 = 0, cpuP99 = 0, allocsPerFrame = 0, frameP50 = 0, copyP50 = 0;
    double fragments = 0;  // shaded in the last steady frame, -1 without the query
    double instantiateMs = 0, firstFrameMs = 0;
};

class Bench {
public:
    bool setUp() {
        if (!context.create()) {
            std::fprintf(stderr, "effect_bench: no OpenGL 4.1 context: %s\n", context.error().c_str());
            return false;
        }
        host.attach(plugMain, SetLogCallback);
        std::vector<std::uint8_t> px(static_cast<size_t>(kW) * kH * 4);
        for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7 / 5);
        input = offline_host::makeTexture(kW, kH, px.data());
        output = offline_host::makeTarget(kW, kH);
        copyOutput = offline_host::makeTarget(kW, kH);
        fragments.setUp();
        return true;
    }
    void tearDown() {
        offline_host::destroy(input);
        offline_host::destroy(output);
        offline_host::destroy(copyOutput);
        host.unload();
    }

    // layout: the "Layout" option; fillParticles: keep the list at 400.
    Result run(float layout, bool fillParticles, int frames) {
        const Clock::time_point made0 = Clock::now();
        void* effect = instance(layout);
        const Clock::time_point made1 = Clock::now();
        void* copy = instance(0.0f);
        Moravelle& m = effectOf(effect);
        MoravelleProbe probe(m);
        // An effect instance without faces and "Hide": the frame is the copy alone.
        host.setFloat(copy, static_cast<std::uint32_t>(m.pWhenNoFace), 0.0f);
        effectOf(copy).injectFaces(nullptr, 0);

        const auto topUp = [&] {
            if (!fillParticles) return;
            const auto& faces = probe.frameFaces();
            for (size_t i = 0; probe.particles().size() < moravelle::Particles::kMaxParticles && !faces.empty(); ++i) {
                const fx::FaceTrack& f = faces[i % faces.size()];
                probe.spawnParticle(static_cast<int>(i % faces.size()), f.w, f.h, kW, kH, layout == 4.0f);
                probe.particles().back().age = 0.3f;  // past the grow-in, fully shown
            }
        };

        Result r;
        std::vector<double> frameMs, copyMs, cpuUs;
        long counted = 0;
        const int warmUp = 120;
        for (int i = 0; i < warmUp + frames; ++i) {
            const bool steady = i >= warmUp;
            topUp();
            offline_host::finish();
            SteppedClock::now += 1.0 / 60.0;
            allocations = 0;
            countAllocations = true;
            const Clock::time_point t0 = Clock::now();
            host.processFrame(effect, input.texture, kW, kH, output.framebuffer);
            offline_host::finish();
            const Clock::time_point t1 = Clock::now();
            countAllocations = false;
            // One more frame of the same kind, counted outside the timing.
            if (steady && i == warmUp + frames - 1) {
                SteppedClock::now += 1.0 / 60.0;
                fragments.begin();
                host.processFrame(effect, input.texture, kW, kH, output.framebuffer);
                fragments.end();
                r.fragments = fragments.count();
            }
            if (i == 0) {
                r.instantiateMs = std::chrono::duration<double, std::milli>(made1 - made0).count();
                r.firstFrameMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
            }
            if (steady) {
                counted += allocations;
                frameMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                const std::vector<Item> items = probe.items();
                r.items = items.size();
                r.quadCover = 0;
                for (const Item& it : items) r.quadCover += 4.0 * it.size * it.ext * it.size * it.ext;
                r.quadCover /= static_cast<double>(kW) * kH;
            }

            host.processFrame(copy, input.texture, kW, kH, copyOutput.framebuffer);
            offline_host::finish();
            const Clock::time_point t2 = Clock::now();
            host.processFrame(copy, input.texture, kW, kH, copyOutput.framebuffer);
            offline_host::finish();
            if (steady) copyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t2).count());

            // The hook's item building once more on the same state (what the
            // frame above did), timed alone on this thread's processor clock.
            if (steady) {
                topUp();
                fx::FrameInfo info{};
                info.width = kW;
                info.height = kH;
                info.dt = 1.0f / 60.0f;
                const double c0 = threadCpuUs();
                probe.buildItems(info);
                cpuUs.push_back(threadCpuUs() - c0);
            }
        }
        host.deinstantiate(effect);
        host.deinstantiate(copy);
        r.cpuP50 = percentile(cpuUs, 0.5);
        r.cpuP99 = percentile(cpuUs, 0.99);
        r.allocsPerFrame = static_cast<double>(counted) / frames;
        r.frameP50 = percentile(frameMs, 0.5);
        r.copyP50 = percentile(copyMs, 0.5);
        return r;
    }

private:
    void* instance(float layout) {
        void* inst = host.instantiate(kW, kH);
        if (!inst) {
            std::fprintf(stderr, "effect_bench: instantiation failed\n");
            std::exit(1);
        }
        Moravelle& m = effectOf(inst);
        m.clock = SteppedClock::read;
        host.setFloat(inst, static_cast<std::uint32_t>(m.pLayout), layout);
        host.setFloat(inst, static_cast<std::uint32_t>(m.pCount), 24.0f);
        host.setFloat(inst, static_cast<std::uint32_t>(m.pExtraSparkles), 1.0f);
        host.setFloat(inst, static_cast<std::uint32_t>(m.pGlow), 1.5f);
        // A group of four at 1080 lines: faces 150 to 215 pixels high, turned a little.
        const fx::FaceTrack faces[4] = {
            faceAt(0.2f, 0.48f, 0.085f, 0.17f, 0.12f, 0.2f),
            faceAt(0.4f, 0.55f, 0.075f, 0.15f, -0.05f, -0.3f),
            faceAt(0.6f, 0.5f, 0.1f, 0.2f, 0.0f, 0.0f),
            faceAt(0.8f, 0.52f, 0.07f, 0.14f, -0.2f, 0.4f),
        };
        fx::FaceTrack scaled[4];
        for (int i = 0; i < 4; ++i) {
            scaled[i] = faces[i];
            scaled[i].w *= faceScale;
            scaled[i].h *= faceScale;
        }
        m.injectFaces(scaled, 4);
        return inst;
    }

public:
    float faceScale = 1.0f;

private:
    offline_host::GlContext context;
    offline_host::PluginHost host;
    offline_host::HostTexture input, output, copyOutput;
    FragmentCounter fragments;
};

void print(const char* name, const Result& r) {
    std::printf(
        "%s: items %zu cpu_us_p50 %.1f cpu_us_p99 %.1f allocs_per_frame %g frame_ms_p50 %.2f copy_ms_p50 %.2f "
        "fs_invocations %.0f instantiate_ms %.1f first_frame_ms %.1f frame_ratio %.2f\n",
        name, r.items, r.cpuP50, r.cpuP99, r.allocsPerFrame, r.frameP50, r.copyP50, r.fragments, r.instantiateMs,
        r.firstFrameMs, r.frameP50 / r.copyP50);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    bool ringOnly = false;
    Bench bench;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--ring-only") ringOnly = true;
        if (a == "--face-scale" && i + 1 < argc) bench.faceScale = static_cast<float>(std::atof(argv[++i]));
    }
    if (!bench.setUp()) return 1;
    if (!ringOnly) {
        const Result floatUp = bench.run(3.0f, true, frames);
        std::printf("float_up_400_quads: %.0f%% of the frame\n", 100.0 * floatUp.quadCover);
        print("float_up_400", floatUp);
        const Result burst = bench.run(4.0f, true, frames);
        std::printf("beat_burst_400_quads: %.0f%% of the frame\n", 100.0 * burst.quadCover);
        print("beat_burst_400", burst);
    }
    const Result ring = bench.run(0.0f, false, frames);
    std::printf("halo_ring_quads: %.0f%% of the frame (overlaps counted twice)\n", 100.0 * ring.quadCover);
    print("effect", ring);
    bench.tearDown();
    return 0;
}
