// Picture loading figures: time from job start to done for a large JPEG, a VGA PNG
// and a 120-frame GIF; the still load against stb_image's bare decode of the same
// file; and the heap peak of the GIF load against what it must hold.
//
//   build-pic/bench/picture_bench [repetitions]
#include "picture/picture_job.h"
#include "picture/picture_load.h"
#include "picture/picture_stb.h"
#include "tests/picture/picture_test_images.h"

#include <malloc.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

// Heap accounting: every allocation of the process passes through here (glibc lets a
// program replace malloc), so the loader's and stb_image's buffers are all counted.
extern "C" {
// glibc's own allocator under its internal names. The replacements below call these, since calling
// malloc from inside malloc would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {

// Bytes in live blocks, by usable size rather than requested size, so that a free can subtract
// just what the allocation added. Atomic because the loading thread allocates alongside the main
// one.
std::atomic<long long> gHeapNow{0};
std::atomic<long long> gHeapPeak{0};

void noteAlloc(void* p) {
    if (!p) return;
    // fetch_add returns the total from before the addition, so the size is added once more to get
    // the total with this block.
    const long long now = gHeapNow.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                          static_cast<long long>(malloc_usable_size(p));
    long long peak = gHeapPeak.load();
    // A failed exchange reloads `peak`, so the loop ends when this total is stored or another
    // thread has already stored one at least as high.
    while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
    }
}

// Must run before the block is released: its size is read from the block itself.
void noteFree(void* p) {
    if (p) gHeapNow.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}

}  // namespace

extern "C" {
void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    noteAlloc(p);
    return p;
}
void* calloc(size_t n, size_t m) {
    void* p = __libc_calloc(n, m);
    noteAlloc(p);
    return p;
}
void* realloc(void* old, size_t n) {
    // The old size has to be taken first, because the old block may be gone after the call.
    noteFree(old);
    void* p = __libc_realloc(old, n);
    // When growing fails, the old block is still live and its size is added back. A null result
    // with n == 0 means the block was freed, so nothing is added.
    noteAlloc(p ? p : (n ? old : nullptr));
    return p;
}
void free(void* p) {
    noteFree(p);
    __libc_free(p);
}
void* memalign(size_t a, size_t n) {
    void* p = __libc_memalign(a, n);
    noteAlloc(p);
    return p;
}
// Counted once, inside memalign, as is posix_memalign below.
void* aligned_alloc(size_t a, size_t n) { return memalign(a, n); }
int posix_memalign(void** out, size_t a, size_t n) {
    *out = memalign(a, n);
    // posix_memalign returns its error code instead of setting errno; 12 is ENOMEM on Linux.
    return *out ? 0 : 12;
}
}

namespace {

using testimg::Bytes;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Takes a copy, so the caller's order is kept. An even count gives the upper middle value: 1, 2,
// 3, 4 gives 3. The list must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

Bytes photoLike(int w, int h) {
    // Smooth shading with fine detail, so the JPEG is of a realistic size.
    Bytes px(static_cast<std::size_t>(w) * h * 4);
    // A fixed seed gives the same picture, and so the same work, from run to run.
    unsigned seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            // Taken from bits 16 to 19, as the low bits of such a generator repeat after a few
            // steps. The range is 0 to 15.
            const int noise = static_cast<int>((seed >> 16) & 15);
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            // The sum can pass 255 and wraps: at x = 3999 of 4000 the ramp is 254, and noise 15
            // makes 269, stored as 13.
            p[0] = static_cast<std::uint8_t>((x * 255 / w + noise) & 255);
            p[1] = static_cast<std::uint8_t>((y * 255 / h + noise) & 255);
            // The sine term stays within 7 to 247, so this channel has no wrap.
            p[2] = static_cast<std::uint8_t>(static_cast<int>(127 + 120 * std::sin(x * 0.01 + y * 0.013)) & 255);
            p[3] = 255;
        }
    return px;
}

Bytes animatedGif(int w, int h, int frames) {
    Bytes palette;
    for (int i = 0; i < 256; ++i)
        palette.insert(palette.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                       static_cast<std::uint8_t>(i * 3)});
    std::vector<testimg::GifFrame> list;
    for (int f = 0; f < frames; ++f) {
        testimg::GifFrame frame;
        frame.width = w;
        frame.height = h;
        frame.delayCs = 4;
        frame.indices.resize(static_cast<std::size_t>(w) * h);
        // The centre circles the middle at 0.3 of the size, staying between 0.2 and 0.8 of each
        // side.
        const double cx = w * (0.5 + 0.3 * std::cos(f * 0.2));
        const double cy = h * (0.5 + 0.3 * std::sin(f * 0.2));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Rings 4 pixels wide that shift by one index a frame: d = 100 in frame 50 gives
                // 25 + 50 = 75, masked to 11. Only the first 64 palette entries are used.
                const double d = std::hypot(x - cx, y - cy);
                frame.indices[static_cast<std::size_t>(y) * w + x] =
                    static_cast<std::uint8_t>(static_cast<int>(d / 4 + f) & 63);
            }
        list.push_back(std::move(frame));
    }
    return testimg::encodeGif(w, h, palette, list);
}

struct JobRun {
    double ms;
    long long heapPeak;  // above the heap in use at start
    bool ok;
    int layers;
};

// Runs one load on a thread of its own and waits for it. The heap peak is measured from a baseline
// taken after the job object exists, so the job object is not counted.
JobRun runJob(const std::string& path) {
    auto job = std::make_shared<PictureJob>();
    job->path = path;
    const long long before = gHeapNow.load();
    // Drops the peak left by making the test files or by an earlier run.
    gHeapPeak.store(before);
    fx::ModuleThread thread;
    const Clock::time_point t0 = Clock::now();
    startPictureJob(job, thread);
    while (!job->done.load()) std::this_thread::yield();
    // Read before the join, so that the thread's winding down is not timed.
    const double ms = msSince(t0);
    thread.join();
    return {ms, gHeapPeak.load() - before, job->ok, job->result.layerCount};
}

// Decodes bytes already in memory, whereas runJob hands over a path; the ratio therefore includes
// what the job does around the decode.
double bareDecodeMs(const Bytes& file) {
    const Clock::time_point t0 = Clock::now();
    int w = 0, h = 0;
    stbpic::RgbaPixels px = stbpic::decodeRgba(file.data(), file.size(), w, h);
    const double ms = msSince(t0);
    if (!px) std::fprintf(stderr, "bare decode failed\n");
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    // At least one repetition, since median and fastest need a value; text that is no number
    // counts as 1.
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    testimg::ScratchDir dir;
    std::printf("making test files...\n");
    const Bytes jpeg = testimg::encodeJpeg(4000, 3000, photoLike(4000, 3000), 90);
    const Bytes png = testimg::encodePng(640, 480, photoLike(640, 480));
    const Bytes gif = animatedGif(500, 500, 120);
    struct Case {
        const char* name;
        const Bytes* bytes;
        std::string path;
        bool still;
    } cases[] = {{"4000x3000 JPEG", &jpeg, dir.write("photo.jpg", jpeg), true},
                 {"640x480 PNG", &png, dir.write("vga.png", png), true},
                 {"500x500 GIF 120 frames", &gif, dir.write("anim.gif", gif), false}};

    std::printf("%d repetitions; times as median (fastest); ratio of medians (of fastest)\n", reps);
    std::printf("%-24s %9s %17s %17s %13s %9s\n", "file", "bytes", "job ms", "bare decode ms", "ratio", "heap MB");
    for (const Case& c : cases) {
        std::vector<double> job, bare;
        long long peak = 0;
        int layers = 0;
        for (int i = 0; i < reps; ++i) {
            const JobRun run = runJob(c.path);
            if (!run.ok) {
                std::printf("%s: load failed\n", c.name);
                return 1;
            }
            job.push_back(run.ms);
            peak = std::max(peak, run.heapPeak);
            layers = run.layers;
            // Alternates with the job runs, so that a slow spell of the machine falls on both
            // figures.
            if (c.still) bare.push_back(bareDecodeMs(*c.bytes));
        }
        if (c.still)
            std::printf("%-24s %9zu %8.1f (%6.1f) %8.1f (%6.1f) %5.2f (%5.2f) %9.1f\n", c.name, c.bytes->size(),
                        median(job), fastest(job), median(bare), fastest(bare), median(job) / median(bare),
                        fastest(job) / fastest(bare), peak / 1e6);
        else
            std::printf("%-24s %9zu %8.1f (%6.1f) %17s %13s %9.1f\n", c.name, c.bytes->size(), median(job),
                        fastest(job), "-", "-", peak / 1e6);
        if (!c.still) {
            const int side = gifCellSide(120, pictureBaseCell(500, 500), kGifCellLimit);
            // The product starts as a double, so it cannot overflow an int. The two canvases come
            // to 2 x 500 x 500 x 4 = 2.0 MB.
            const double expected = static_cast<double>(layers) * side * side * 4 + 2.0 * 500 * 500 * 4 +
                                    static_cast<double>(c.bytes->size());
            std::printf(
                "  GIF heap peak %.1f MB vs layers + two canvases + file %.1f MB: %+.1f %% (goal: within 10 %%)\n",
                peak / 1e6, expected / 1e6, (peak / expected - 1.0) * 100.0);
        }
    }
    // The goals are printed for the reader only; the exit code reports failed loads, not missed
    // goals.
    std::printf("goal: JPEG job / bare decode at most 1.30\n");
    return 0;
}
