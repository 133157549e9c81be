// Accuracy and speed of facedetect_cnn on annotated photos.
//   detector_bench --images DIR --truth FILE [--sizes 320,480,640] [--runs N]
//                  [--mosaic 2|3] [--frame WxH] [--max-side N] [--min-confidence C]
//                  [--kernels sse2|avx2|avx512]
// Per size: every photo scaled so its long side is that size (area average);
// detections of confidence >= 0.6 matched greedily to the truth at IoU >= 0.5
// (and >= 0.3). Then the time per call on 16:9 centre crops at 320x180,
// 480x270 and 640x360 for every kernel path the processor has: wall-clock
// median and minimum, and the median processor time of the call (steadier
// than the wall clock when other programs share the processor). --mosaic k tiles
// k x k photos into 480x270 frames instead (faces of about 21 or 14 pixels;
// --frame sets another frame size). The accuracy figures come from the
// fastest kernels the processor has, or those --kernels names.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "fx/face/cnn/detector.h"
#include "fx/face/cnn/facedetectcnn.h"
#include "photos.h"

namespace {

using qmtest::Box;
using qmtest::Image;

struct Sample {
    Image image;
    std::vector<Box> truth;  // in the image's pixels
};

// One record of the detector's answer; confidence is in percent, the unit g_minConfidence is
// compared in.
struct Detection {
    Box box;
    int confidence;
};

// The one buffer handed to facedetect_cnn by detect and by the timing loop in main; both read the
// records out of it before they call again.
std::vector<unsigned char> g_buffer(DETECT_BUFFER_SIZE);
// The option takes a fraction and is rounded to this unit: --min-confidence 0.6 is stored as 60.
int g_minConfidence = 60;  // percent

// Runs the detector once and copies its answer out of g_buffer. The clock stops before the records
// are decoded, so *ms covers the call alone; ms may be null. A null answer gives an empty list.
std::vector<Detection> detect(Image& img, double* ms) {
    const auto t0 = std::chrono::steady_clock::now();
    int* r = facedetect_cnn(g_buffer.data(), img.bgr.data(), img.width, img.height, img.width * 3);
    const auto t1 = std::chrono::steady_clock::now();
    if (ms) *ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    std::vector<Detection> out;
    if (!r) return out;
    for (int i = 0; i < r[0]; ++i) {
        int16_t v[16];
        // The records follow a 4-byte count and are 32 bytes apart, so record 2 starts at byte 68.
        // Copying into v avoids reading shorts through a byte pointer. v[0] is the confidence,
        // v[1] and v[2] the corner, v[3] and v[4] the size: 10, 20, 30, 40 becomes the box 10, 20
        // to 40, 60.
        std::memcpy(v, g_buffer.data() + 4 + 32 * i, sizeof v);
        out.push_back({{float(v[1]), float(v[2]), float(v[1] + v[3]), float(v[2] + v[4])}, v[0]});
    }
    return out;
}

// Totals over a set of samples. found counts matches at IoU 0.5, found30 at 0.3; kept is the
// number of detections that reach g_minConfidence. smallest stays at 1e9 until a face is found,
// which printScore turns into 0.
struct Score {
    int found = 0, found30 = 0, truth = 0, kept = 0, falses = 0;
    float smallest = 1e9f;
};

// Detections (strongest first) matched greedily to the annotated faces.
int match(const std::vector<Detection>& dets, const std::vector<Box>& truth, float minIou, float* smallest) {
    std::vector<Box> boxes;
    for (const Detection& d : dets) boxes.push_back(d.box);
    int hits = 0;
    // One entry per detection: the index of the face it was matched to, or a negative number if it
    // got none.
    for (const int t : qmtest::matchGreedy(boxes, truth, minIou)) {
        if (t < 0) continue;
        ++hits;
        // The width of the annotated face, not of the detection. A null pointer leaves this out,
        // as evaluate does at IoU 0.3.
        if (smallest) *smallest = std::min(*smallest, truth[size_t(t)].x1 - truth[size_t(t)].x0);
    }
    return hits;
}

// Calls the detector runs times on each sample and scores the answer of the last call. The times
// of all samples go into one series: 10 samples at 5 runs add 40 values, as the first call of each
// is dropped. With a single run that call is kept, or the series would be empty.
Score evaluate(std::vector<Sample>& samples, int runs, std::vector<double>& times) {
    Score s;
    for (Sample& smp : samples) {
        std::vector<Detection> dets;
        for (int r = 0; r < runs; ++r) {
            double ms = 0;
            dets = detect(smp.image, &ms);
            if (r > 0 || runs == 1) times.push_back(ms);  // the first call at a size allocates
        }
        std::vector<Detection> strong;
        for (const Detection& d : dets)
            if (d.confidence >= g_minConfidence) strong.push_back(d);
        s.truth += int(smp.truth.size());
        s.kept += int(strong.size());
        const int hits = match(strong, smp.truth, 0.5f, &s.smallest);
        s.found += hits;
        // A detection is false only if it matches no face even at IoU 0.3. One that overlaps a
        // face by 0.4 therefore counts neither as found nor as false.
        s.falses += int(strong.size()) - match(strong, smp.truth, 0.3f, nullptr);
        s.found30 += match(strong, smp.truth, 0.3f, nullptr);
    }
    return s;
}

// Recall is taken at IoU 0.5, but precision rests on falses and so on IoU 0.3: 20 kept with 1
// false gives 0.950. With nothing kept, precision prints as 1.
void printScore(const char* label, const Score& s, const std::vector<double>& times) {
    std::printf(
        "%s: recall %d/%d precision %.3f false %d median_ms %.2f  (IoU>=0.3: %d/%d; "
        "smallest face found %.0f px)\n",
        label, s.found, s.truth, s.kept ? double(s.kept - s.falses) / s.kept : 1.0, s.falses, bench::median(times),
        s.found30, s.truth, s.smallest < 1e9f ? s.smallest : 0.0f);
}

// Cuts the largest centred 16:9 area, in whole pixels. A 1000x500 photo would need 562 rows at
// full width, so the height stays 500, the width becomes 888 and the crop starts at x 56.
Image crop169(const Image& src) {
    int w = src.width, h = w * 9 / 16;
    if (h > src.height) {
        h = src.height;
        w = h * 16 / 9;
    }
    return qmtest::crop(src, (src.width - w) / 2, (src.height - h) / 2, w, h);
}

// k x k photos in one 480x270 frame (faces of about 21 or 14 pixels), each
// scaled to its cell's width and cropped to the cell's height around its
// faces, so that no annotated face is cut at a cell's edge.
std::vector<Sample> mosaics(const std::vector<Image>& photos, const std::vector<std::vector<Box>>& truth, int k, int fw,
                            int fh) {
    // Whole-pixel cells: 240x135 for k = 2 and 160x90 for k = 3 in a 480x270 frame. If k doesn't
    // divide the frame, the leftover columns and rows stay black.
    const int cw = fw / k, ch = fh / k;
    std::vector<Sample> out;
    // 3 frames of 4 cells make 12 slots, 6 frames of 9 make 54; the repeats named here are those
    // for six photos. slot runs on from frame to frame, so the next frame continues with the next
    // photo.
    const int count = 3 * (k - 1);  // every photo appears 2 (k=2) or 9 (k=3) times
    int slot = 0;
    for (int m = 0; m < count; ++m) {
        Sample s;
        s.image.width = fw;
        s.image.height = fh;
        s.image.bgr.assign(size_t(fw) * fh * 3, 0);
        for (int j = 0; j < k * k; ++j, ++slot) {
            const size_t p = size_t(slot) % photos.size();
            const float sc = float(cw) / photos[p].width;
            // At least ch rows, so that the row copy below stays inside the scaled photo.
            const int h = std::max(ch, int(photos[p].height * sc + 0.5f));
            const Image cell = qmtest::scaleArea(photos[p], cw, h);
            float top = 1e9f, bottom = 0;
            for (const Box& b : truth[p]) {
                top = std::min(top, b.y0 * sc);
                bottom = std::max(bottom, b.y1 * sc);
            }
            // Centres the crop on the span of the faces, then keeps it inside the photo. With h
            // 320, ch 135 and faces from 60 to 120, the middle is 90 and oy is 22; the limit is
            // 185. Without faces, top is still 1e9 and the clamp picks the lowest crop.
            const int oy = std::max(0, std::min(h - ch, int((top + bottom) / 2 - ch / 2.0f)));
            const int x0 = (j % k) * cw, y0 = (j / k) * ch;
            for (int y = 0; y < ch; ++y)
                std::memcpy(s.image.bgr.data() + (size_t(y0 + y) * fw + x0) * 3,
                            cell.bgr.data() + size_t(y + oy) * cw * 3, size_t(cw) * 3);
            for (const Box& b : truth[p]) {
                // The truth takes the same steps as the pixels: scaled, moved up by oy, then moved
                // to the cell's corner. A top edge at 60 with oy 22 in a cell starting at row 135
                // lands at 173.
                Box t{b.x0 * sc + x0, b.y0 * sc - oy + y0, b.x1 * sc + x0, b.y1 * sc - oy + y0};
                t.y0 = std::max(t.y0, float(y0));  // only when the faces span more than the cell
                t.y1 = std::min(t.y1, float(y0 + ch));
                s.truth.push_back(t);
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace

// Reads the options, loads the truth and its photos, then either scores mosaics and stops, or
// scores each size and goes on to time the 16:9 crops. Bad arguments return 2, files that fail to
// load return 1.
int main(int argc, char** argv) {
    fx::cnn::KernelPath path = fx::cnn::KernelPath::Auto;
    std::string dir, truthPath;
    std::vector<int> sizes = {320, 480, 640};
    int runs = 5, mosaic = 0, maxSide = 0, frameW = 480, frameH = 270;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Null for the last argument, so an option that lacks its value falls through to the usage
        // message.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--images" && v)
            dir = argv[++i];
        else if (a == "--truth" && v)
            truthPath = argv[++i];
        else if (a == "--runs" && v)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--mosaic" && v)
            mosaic = std::atoi(argv[++i]);
        else if (a == "--max-side" && v)
            maxSide = std::atoi(argv[++i]);
        else if (a == "--frame" && v && std::sscanf(argv[++i], "%dx%d", &frameW, &frameH) == 2) {
        } else if (a == "--kernels" && v) {
            const std::string name = argv[++i];
            for (fx::cnn::KernelPath p : fx::cnn::kKernelPaths)
                if (name == fx::cnn::kernelPathName(p)) path = p;
            if (path == fx::cnn::KernelPath::Auto) {
                std::fprintf(stderr, "detector_bench: unknown kernels %s\n", name.c_str());
                return 2;
            }
        } else if (a == "--min-confidence" && v)
            g_minConfidence = int(std::lround(std::atof(argv[++i]) * 100));
        else if (a == "--sizes" && v) {
            // The given list replaces the default sizes. If it holds no number, the scoring by
            // size is skipped and only the 16:9 timing runs.
            sizes.clear();
            for (const char* p = argv[++i]; *p;) {
                char* end = nullptr;
                const long n = std::strtol(p, &end, 10);
                // Without a number strtol doesn't advance, and the loop would never end. Sizes
                // read up to that point are kept.
                if (end == p) break;
                sizes.push_back(int(n));
                p = *end == ',' ? end + 1 : end;
            }
        } else {
            std::fprintf(stderr,
                         "usage: detector_bench --images DIR --truth FILE [--sizes 320,480,640] "
                         "[--runs N] [--mosaic 2|3] [--frame 480x270] [--max-side N] [--min-confidence 0.6] "
                         "[--kernels sse2|avx2|avx512]\n");
            return 2;
        }
    }
    if (dir.empty() || truthPath.empty() || (mosaic != 0 && mosaic != 2 && mosaic != 3)) {
        std::fprintf(stderr, "detector_bench: --images and --truth are required; --mosaic is 2 or 3\n");
        return 2;
    }
    std::vector<qmtest::Photo> truth;
    std::string error;
    if (!qmtest::loadTruth(truthPath, truth, error)) {
        std::fprintf(stderr, "detector_bench: %s\n", error.c_str());
        return 1;
    }
    std::vector<Image> photos;
    std::vector<std::vector<Box>> boxes;
    // photos and boxes are filled together and stay parallel: index i means the same photo in
    // both.
    for (const qmtest::Photo& p : truth) {
        Image img;
        if (!qmtest::loadImage(dir + "/" + p.file, img, error)) {
            std::fprintf(stderr, "detector_bench: %s\n", error.c_str());
            return 1;
        }
        // Truth may be given for another resolution of the same photo.
        const float sx = float(img.width) / p.width, sy = float(img.height) / p.height;
        std::vector<Box> b;
        // For truth given at 1600 pixels wide and a file 800 wide, sx is 0.5 and an edge at 200
        // moves to 100.
        for (const Box& f : p.faces) b.push_back({f.x0 * sx, f.y0 * sy, f.x1 * sx, f.y1 * sy});
        photos.push_back(std::move(img));
        boxes.push_back(std::move(b));
    }
    // Returns 0, so a caller doesn't see a processor without these kernels as a failed run.
    if (!fx::cnn::kernelPathSupported(path)) {
        std::printf("kernels %s: not supported by this processor\n", fx::cnn::kernelPathName(path));
        return 0;
    }
    std::printf("photos %zu, kernels %s\n", photos.size(),
                fx::cnn::kernelPathName(path == fx::cnn::KernelPath::Auto ? fx::cnn::bestKernelPath() : path));
    // Has to precede the scoring: facedetect_cnn is passed neither the kernels nor the side limit.
    fx::cnn::configureSharedDetector(path, maxSide);

    if (mosaic) {
        if (frameW < 96 || frameH < 54 || frameW > 1024 || frameH > 1024) {
            std::fprintf(stderr, "detector_bench: --frame must lie within 96x54..1024x1024\n");
            return 2;
        }
        std::vector<Sample> frames = mosaics(photos, boxes, mosaic, frameW, frameH);
        std::vector<double> times;
        const Score s = evaluate(frames, runs, times);
        char label[64];
        std::snprintf(label, sizeof label, "mosaic %dx%d %dx%d", mosaic, mosaic, frameW, frameH);
        printScore(label, s, times);
        return 0;
    }
    for (int size : sizes) {
        std::vector<Sample> samples;
        for (size_t i = 0; i < photos.size(); ++i) {
            float sc = 1;
            Sample s;
            s.image = qmtest::scaleLongSide(photos[i], size, &sc);
            // sc is the factor scaleLongSide reports, so the boxes follow the pixels: at 0.2, a
            // face 100 pixels wide becomes 20.
            for (const Box& b : boxes[i]) s.truth.push_back({b.x0 * sc, b.y0 * sc, b.x1 * sc, b.y1 * sc});
            samples.push_back(std::move(s));
        }
        std::vector<double> times;
        const Score s = evaluate(samples, runs, times);
        char label[32];
        std::snprintf(label, sizeof label, "size %d", size);
        printScore(label, s, times);
    }
    const int frames[][2] = {{320, 180}, {480, 270}, {640, 360}};
    // Fastest first.
    for (auto at = std::rbegin(fx::cnn::kKernelPaths); at != std::rend(fx::cnn::kKernelPaths); ++at) {
        const fx::cnn::KernelPath timed = *at;
        if (!fx::cnn::kernelPathSupported(timed)) {
            std::printf("16:9 %s: not supported by this processor\n", fx::cnn::kernelPathName(timed));
            continue;
        }
        // Replaces the settings used for scoring; with 0 in its place, --max-side doesn't carry
        // over into these timings.
        fx::cnn::configureSharedDetector(timed, 0);
        for (const auto& f : frames) {
            std::vector<double> times, cpu;
            // The room is reserved because the push_backs below happen between the two readings of
            // the allocation counter; a growing vector would be counted as an allocation of the
            // detector.
            times.reserve(photos.size() * size_t(std::max(runs, 3)));
            cpu.reserve(times.capacity());
            int faces = 0;
            long allocations = 0;
            for (const Image& photo : photos) {
                Image img = qmtest::scaleArea(crop169(photo), f[0], f[1]);
                // One untimed call, then at least 3 timed ones: --runs 5 makes 6 calls and keeps
                // 5, which fills the reserved room exactly.
                for (int r = 0; r <= std::max(runs, 3); ++r) {
                    const long before = bench::allocationsSoFar();
                    // Processor time of the whole process, so work the call gave to other threads
                    // would count too.
                    const std::clock_t c0 = std::clock();
                    const auto t0 = std::chrono::steady_clock::now();
                    int* answer = facedetect_cnn(g_buffer.data(), img.bgr.data(), img.width, img.height, img.width * 3);
                    const double ms =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                    if (r > 0) {
                        times.push_back(ms);
                        cpu.push_back(1000.0 * double(std::clock() - c0) / CLOCKS_PER_SEC);
                        allocations += bench::allocationsSoFar() - before;
                    }
                    // Faces are counted in the untimed call only, so that each photo counts once.
                    // They are detections above the threshold, not compared with the truth.
                    if (r == 0 && answer) {
                        for (int i = 0; i < answer[0]; ++i) {
                            int16_t v[16];
                            std::memcpy(v, g_buffer.data() + 4 + 32 * i, sizeof v);
                            faces += v[0] >= g_minConfidence;
                        }
                    }
                }
            }
            std::printf(
                "16:9 %dx%d %s: median_ms %.2f min_ms %.2f cpu_median_ms %.2f faces %d allocations_per_call %.1f\n",
                f[0], f[1], fx::cnn::kernelPathName(timed), bench::median(times),
                *std::min_element(times.begin(), times.end()), bench::median(cpu), faces,
                double(allocations) / double(times.size()));
        }
    }
    return 0;
}
