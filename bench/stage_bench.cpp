// The detector as a club camera sees it: the annotated photos under stage
// conditions, each captured as the plug-in captures (480 wide, each pixel
// the mean of its footprint) and run through the plug-in's own detection path
// (fx::detectFaces with the float answers, the mirrored second pass where
// faces are small or in doubt, and the upright looks), counted
// at the default "Min Confidence".
//
//   stage_bench [--images DIR --truth FILE] [--width 480] [--runs 21]
//               [--min-confidence 0.55] [--kernels NAME] [--offset DX DY]
//
// --offset moves every capture's pixel grid by DX, DY capture pixels (0..1):
// a camera never lines its pixels up with the photo's, and single faces
// come and go with the alignment, so a change is best judged over several.
//
// Conditions, applied at the photo's size before the capture unless said:
//   clean;  dark: x 0.25, then Gaussian noise of sigma 6;
//   red light: channels x 1 / 0.12 / 0.25;  blue: x 0.15 / 0.3 / 1;
//   magenta: x 1 / 0.15 / 0.9;  blur17: horizontal motion blur of 17
//   capture pixels, on the capture;  jpeg: quality 10 on the capture;
//   mosaic: six 1920 x 1080 frames of 3 x 3 cells, every frame a different
//   arrangement, a photo shown twice in a frame mirrored the second time
//   (faces of 10 to 40 capture pixels);  dark_crowd: the mosaics x 0.25,
//   sigma 6;  very_dark: x 0.12, sigma 8;  strobe: x 2.2, clipped.
// A hit is a detection at IoU >= 0.5 with a free annotated face (greedy,
// strongest first); a false detection overlaps no annotated face by 0.3.
// Then roll: each photo turned by +-20 degrees, the change of each face's
// roll against the turn. Then the cost of one pass with 1, 3 and 8
// faces in view, thread CPU time, medians of interleaved calls: the
// detection alone (with its enlarged pass where it runs), the whole pass
// with its looks as in a steady video (a camera's frames of a still scene,
// each with its own faint sensor noise; the looks start from what the last
// pass found), the whole pass cold (as after a cut), and the
// allocations of a whole pass. The line's pass figures are the steady
// whole passes. Printed last, one line:
//   stage: clean A dark B red C blue D magenta E blur17 F jpeg G mosaic H
//          dark_crowd I false J pass_ms_1 K pass_ms_3 L pass_ms_8 M
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/stage_conditions.h"
#include "fx/face/cnn/detector.h"
#include "fx/face/cnn/facedetectcnn.h"
#include "fx/face/face_detect.h"
#include "fx/face/face_roll.h"
#include "fx/face/second_look.h"
#include "fx/face/upright_landmarks.h"

namespace {

using qmtest::Box;
using qmtest::Image;

float kMinConfidence = 0.55f;      // the default "Min Confidence"
float gridX = 0.0f, gridY = 0.0f;  // --offset
constexpr float kPi = 3.14159265f;

// The plug-in's capture of `picture` at `width`, on the run's pixel grid.
Image captureOf(const Image& picture, int width) { return stage::capture(picture, width, gridX, gridY); }

struct Sample {
    Image picture;  // at the photo's size
    std::vector<Box> truth;
};

// `picture` as the plug-in's capture holds it: RGBA, opaque.
void toRgba(const Image& picture, std::vector<std::uint8_t>& rgba) {
    rgba.resize(static_cast<size_t>(picture.width) * picture.height * 4);
    for (size_t i = 0, n = static_cast<size_t>(picture.width) * picture.height; i < n; ++i) {
        rgba[4 * i] = picture.bgr[3 * i + 2];
        rgba[4 * i + 1] = picture.bgr[3 * i + 1];
        rgba[4 * i + 2] = picture.bgr[3 * i];
        rgba[4 * i + 3] = 255;
    }
}

// The plug-in's detection path on one capture; boxes in capture pixels.
struct Pass {
    std::vector<std::uint8_t> rgba, bgr;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(fx::kDetectorBufferBytes);
    std::vector<fx::FaceDetection> detections;
    fx::UprightLandmarks upright;
    fx::SecondLook second;
    // As the tracker sets them at the default "Min Confidence" and "Max Faces".
    Pass() {
        upright.setPolicy(0.8f * kMinConfidence, 4);
        second.setPolicy(kMinConfidence);
    }

    void run(const Image& captured, bool looks) {
        toRgba(captured, rgba);
        detect(rgba.data(), captured.width, captured.height, looks);
    }
    // The detection path alone, on a picture as the plug-in's capture holds it.
    void detect(const std::uint8_t* picture, int width, int height, bool looks) {
        float ms = 0;
        fx::detectFaces(picture, width, height, bgr, buffer.data(), detections, ms, facedetect_cnn_float,
                        fx::AnswerLayout::Float, looks ? &upright : nullptr, &second);
    }
    std::vector<Box> boxes(int width, int height) const {
        std::vector<Box> out;
        for (const fx::FaceDetection& d : detections)
            if (d.confidence >= kMinConfidence)
                out.push_back({d.x0 * width, (1 - d.y1) * height, d.x1 * width, (1 - d.y0) * height});
        return out;
    }
};

int match(const std::vector<Box>& found, const std::vector<Box>& truth, float minIou) {
    const std::vector<int> took = qmtest::matchGreedy(found, truth, minIou);
    return static_cast<int>(std::count_if(took.begin(), took.end(), [](int t) { return t >= 0; }));
}

struct Score {
    int hits = 0, faces = 0, falses = 0;
};

// Before the capture, at the photo's size; after it, on the capture.
struct Condition {
    const char* name;
    bool crowd;
    std::function<void(Image&, std::uint32_t seed)> before, after;
};

Score score(Pass& pass, const std::vector<Sample>& samples, const Condition& c, int width) {
    Score s;
    std::uint32_t seed = 1;
    for (const Sample& smp : samples) {
        Image picture = smp.picture;
        if (c.before) c.before(picture, seed++);
        Image captured = captureOf(picture, width);
        if (c.after) c.after(captured, seed++);
        const float sx = static_cast<float>(captured.width) / picture.width;
        const float sy = static_cast<float>(captured.height) / picture.height;
        const std::vector<Box> truth = stage::scaled(smp.truth, sx, sy);
        pass.run(captured, true);
        const std::vector<Box> found = pass.boxes(captured.width, captured.height);
        s.faces += static_cast<int>(truth.size());
        s.hits += match(found, truth, 0.5f);
        s.falses += static_cast<int>(found.size()) - match(found, truth, 0.3f);
    }
    return s;
}

double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The roll of the detection nearest (x, y) in capture pixels, degrees
// counter-clockwise; false when no detection lies within a face height.
bool rollNear(const Pass& pass, const Image& captured, float x, float y, float faceHeight, float& degrees) {
    float best = faceHeight;
    bool found = false;
    for (const fx::FaceDetection& d : pass.detections) {
        if (d.confidence < kMinConfidence) continue;
        const float cx = (d.x0 + d.x1) * 0.5f * captured.width, cy = (1 - (d.y0 + d.y1) * 0.5f) * captured.height;
        const float distance = std::hypot(cx - x, cy - y);
        if (distance >= best) continue;
        best = distance;
        found = true;
        float radians = 0;
        fx::faceRoll(d.landmarks, static_cast<float>(captured.width) / captured.height, radians);
        degrees = radians * 180.0f / kPi;
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = QM_PHOTO_DIR, truthPath = QM_TRUTH_JSON;
    int width = 480, runs = 21;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--images" && v)
            dir = argv[++i];
        else if (a == "--truth" && v)
            truthPath = argv[++i];
        else if (a == "--width" && v)
            width = std::clamp(std::atoi(argv[++i]), 64, 1024);
        else if (a == "--min-confidence" && v)
            kMinConfidence = static_cast<float>(std::atof(argv[++i]));
        else if (a == "--offset" && v && i + 2 < argc) {
            gridX = std::clamp(static_cast<float>(std::atof(argv[++i])), 0.0f, 1.0f);
            gridY = std::clamp(static_cast<float>(std::atof(argv[++i])), 0.0f, 1.0f);
        } else if (a == "--runs" && v)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--kernels" && v) {
            const std::string name = argv[++i];
            bool known = false;
            for (const fx::cnn::KernelPath p : fx::cnn::kKernelPaths)
                if (name == fx::cnn::kernelPathName(p)) {
                    fx::cnn::configureSharedDetector(p, 0);
                    known = true;
                }
            if (!known) {
                std::fprintf(stderr, "stage_bench: unknown kernels %s\n", name.c_str());
                return 2;
            }
        } else {
            std::fprintf(
                stderr,
                "usage: stage_bench [--images DIR --truth FILE] [--width 480] [--runs 21] [--min-confidence 0.55] "
                "[--kernels NAME] [--offset DX DY]\n");
            return 2;
        }
    }
    std::vector<qmtest::Photo> listed;
    std::string error;
    if (!qmtest::loadTruth(truthPath, listed, error)) {
        std::fprintf(stderr, "stage_bench: %s\n", error.c_str());
        return 1;
    }
    std::vector<Image> photos;
    std::vector<std::vector<Box>> faces;
    std::vector<Sample> samples;
    for (const qmtest::Photo& p : listed) {
        Image image;
        if (!qmtest::loadImage(dir + "/" + p.file, image, error)) {
            std::fprintf(stderr, "stage_bench: %s\n", error.c_str());
            return 1;
        }
        // Truth may be given for another resolution of the same photo.
        faces.push_back(stage::scaled(p.faces, static_cast<float>(image.width) / p.width,
                                      static_cast<float>(image.height) / p.height));
        samples.push_back({image, faces.back()});
        photos.push_back(std::move(image));
    }
    // Six frames of nine cells: frame m starts at photo m, so that every
    // frame is a different arrangement and every photo is shown nine times.
    std::vector<Sample> mosaics;
    const int n = static_cast<int>(photos.size());
    for (int m = 0; m < n; ++m) {
        std::vector<int> order;
        std::vector<bool> mirrored;
        for (int j = 0; j < 9; ++j) {
            order.push_back((m + j) % n);
            mirrored.push_back(j >= n);
        }
        Sample s;
        s.picture = stage::mosaic(photos, faces, order, mirrored, 3, 1920, 1080, s.truth);
        mosaics.push_back(std::move(s));
    }

    auto dim = [](float gain, float sigma) {
        return [gain, sigma](Image& im, std::uint32_t seed) {
            stage::tint(im, gain, gain, gain);
            if (sigma > 0) stage::addNoise(im, sigma, seed);
        };
    };
    auto light = [](float r, float g, float b) {
        return [r, g, b](Image& im, std::uint32_t) { stage::tint(im, r, g, b); };
    };
    const std::vector<Condition> conditions = {
        {"clean", false, nullptr, nullptr},
        {"dark", false, dim(0.25f, 6.0f), nullptr},
        {"red", false, light(1.0f, 0.12f, 0.25f), nullptr},
        {"blue", false, light(0.15f, 0.3f, 1.0f), nullptr},
        {"magenta", false, light(1.0f, 0.15f, 0.9f), nullptr},
        {"blur17", false, nullptr, [](Image& im, std::uint32_t) { stage::blurHorizontally(im, 17); }},
        {"jpeg", false, nullptr, [](Image& im, std::uint32_t) { stage::jpegRoundTrip(im, 10); }},
        {"mosaic", true, nullptr, nullptr},
        {"dark_crowd", true, dim(0.25f, 6.0f), nullptr},
        {"very_dark", false, dim(0.12f, 8.0f), nullptr},
        {"strobe", false, dim(2.2f, 0.0f), nullptr},
    };

    Pass pass;
    std::printf("photos %d (%s), capture %d wide, grid offset %.2f %.2f, min confidence %.2f\n", n, dir.c_str(), width,
                gridX, gridY, kMinConfidence);
    std::vector<int> line;
    int falses = 0;
    for (const Condition& c : conditions) {
        const Score s = score(pass, c.crowd ? mosaics : samples, c, width);
        std::printf("  %-10s hits %3d of %3d  false %d\n", c.name, s.hits, s.faces, s.falses);
        if (line.size() < 9) {
            line.push_back(s.hits);
            falses += s.falses;
        }
    }

    // Roll: each face's roll at +-20 degrees against its own at 0.
    std::vector<double> rollErrors;
    for (const Sample& smp : samples) {
        const Image upright = captureOf(smp.picture, width);
        const float sx = static_cast<float>(upright.width) / smp.picture.width;
        pass.run(upright, true);
        const Pass flat = pass;
        for (const float turn : {20.0f, -20.0f}) {
            const Image captured = captureOf(stage::rotated(smp.picture, turn), width);
            pass.run(captured, true);
            for (const Box& b : smp.truth) {
                float x = (b.x0 + b.x1) * 0.5f, y = (b.y0 + b.y1) * 0.5f, before = 0, after = 0;
                const float h = (b.y1 - b.y0) * sx;
                if (!rollNear(flat, upright, x * sx, y * sx, h, before)) continue;
                stage::rotatePoint(smp.picture, turn, x, y);
                if (!rollNear(pass, captured, x * sx, y * sx, h, after)) {
                    rollErrors.push_back(180.0);  // lost when turned
                    continue;
                }
                rollErrors.push_back(std::fabs(std::remainder(after - before - turn, 360.0f)));
            }
        }
    }
    double rollSum = 0;
    for (double e : rollErrors) rollSum += e;
    std::printf("roll +-20 deg: faces %zu mean_err %.2f max_err %.2f deg\n", rollErrors.size() / 2,
                rollErrors.empty() ? 0.0 : rollSum / rollErrors.size(),
                rollErrors.empty() ? 0.0 : *std::max_element(rollErrors.begin(), rollErrors.end()));

    // Cost: one face (a crop of the first photo around its first face), the
    // three of the first photo (cut to 16:9), the eight of two photos side by side (the
    // upper half of a 2 x 2 mosaic); then a crowd (the first mosaic).
    std::vector<Image> scenes;
    {
        const Image& p = photos[0];
        const Box& f = faces[0][0];
        const int cw = std::min(p.width, static_cast<int>((f.y1 - f.y0) * 16 / 9 * 1.5f));
        const int chh = std::min(p.height, cw * 9 / 16);
        const int x0 = std::clamp(static_cast<int>((f.x0 + f.x1) / 2) - cw / 2, 0, p.width - cw);
        const int y0 = std::clamp(static_cast<int>((f.y0 + f.y1) / 2) - chh / 2, 0, p.height - chh);
        scenes.push_back(captureOf(qmtest::crop(p, x0, y0, cw, chh), width));
        {  // the whole width, cut to 16:9 around the faces, as a camera frames them
            float top = static_cast<float>(p.height), bottom = 0;
            for (const Box& b : faces[0]) top = std::min(top, b.y0), bottom = std::max(bottom, b.y1);
            const int h = std::min(p.height, p.width * 9 / 16);
            const int y = std::clamp(static_cast<int>((top + bottom) / 2) - h / 2, 0, p.height - h);
            scenes.push_back(captureOf(qmtest::crop(p, 0, y, p.width, h), width));
        }
        int a = -1, b = -1;
        for (int i = 0; i < n; ++i)
            if (faces[static_cast<size_t>(i)].size() == 4) (a < 0 ? a : b) = i;
        std::vector<Box> ignored;
        if (a >= 0 && b >= 0)
            scenes.push_back(
                captureOf(stage::mosaic(photos, faces, {a, b}, {false, false}, 2, 1920, 1080, ignored), width));
        // And a crowd, where the enlarged pass runs (not on the last line).
        scenes.push_back(captureOf(mosaics[0].picture, width));
    }
    // A still scene as a camera sends it: frame after frame the same
    // picture under new sensor noise (sigma 2 levels), so that a steady
    // pass sees the small changes of a live feed.
    constexpr int kNoisyFrames = 4;
    std::vector<std::array<std::vector<std::uint8_t>, kNoisyFrames>> sceneRgba(scenes.size());
    for (size_t s = 0; s < scenes.size(); ++s)
        for (int f = 0; f < kNoisyFrames; ++f) {
            Image frame = scenes[s];
            stage::addNoise(frame, 2.0f, static_cast<std::uint32_t>(1000 + 10 * s + f));
            toRgba(frame, sceneRgba[s][static_cast<size_t>(f)]);
        }
    // Each scene is a steady video, with a pass of its own that remembers
    // its faces. Per scene, the times of the first pass alone, the whole
    // pass, and the whole pass cold: the same pass forgetting its faces
    // first, as after a cut.
    enum Kind { kFirst, kWhole, kCold };
    // The cold passes have passes of their own, so that the steady ones
    // remember only steady passes.
    std::vector<Pass> passes(scenes.size()), coldPasses(scenes.size());
    std::vector<std::array<std::vector<double>, 3>> times(scenes.size());
    for (auto& t : times)  // so that only the passes' own allocations are counted
        for (std::vector<double>& v : t) v.reserve(static_cast<size_t>(runs));
    std::vector<int> inView(scenes.size(), 0);
    long wholeAllocations = 0;
    for (int r = 0; r <= runs; ++r)
        for (size_t s = 0; s < scenes.size(); ++s)
            for (const Kind kind : {kFirst, kWhole, kCold}) {
                Pass& p = kind == kCold ? coldPasses[s] : passes[s];
                if (kind == kCold) p.upright.forget();
                const long allocations = bench::allocationsSoFar();
                const double t0 = threadMs();
                p.detect(sceneRgba[s][static_cast<size_t>(r % kNoisyFrames)].data(), scenes[s].width, scenes[s].height,
                         kind != kFirst);
                const double ms = threadMs() - t0;
                if (r == 0) {  // the first call at a size sets its buffers up
                    inView[s] = static_cast<int>(p.boxes(1, 1).size());
                    continue;
                }
                times[s][kind].push_back(ms);
                if (kind != kFirst) wholeAllocations += bench::allocationsSoFar() - allocations;
            }
    std::vector<double> passMs;
    for (size_t s = 0; s < scenes.size(); ++s) {
        std::printf("pass %dx%d faces %d: first_ms %.2f whole_ms %.2f cold_whole_ms %.2f (thread CPU, median of %d)\n",
                    scenes[s].width, scenes[s].height, inView[s], bench::median(times[s][kFirst]),
                    bench::median(times[s][kWhole]), bench::median(times[s][kCold]), runs);
        passMs.push_back(bench::median(times[s][kWhole]));
    }
    std::printf("allocations per whole pass, steady or cold %.2f\n",
                static_cast<double>(wholeAllocations) / static_cast<double>(2 * runs * scenes.size()));
    passMs.resize(3, 0.0);
    std::printf(
        "stage: clean %d dark %d red %d blue %d magenta %d blur17 %d jpeg %d mosaic %d dark_crowd %d false %d "
        "pass_ms_1 %.2f pass_ms_3 %.2f pass_ms_8 %.2f\n",
        line[0], line[1], line[2], line[3], line[4], line[5], line[6], line[7], line[8], falses, passMs[0], passMs[1],
        passMs[2]);
    return 0;
}
