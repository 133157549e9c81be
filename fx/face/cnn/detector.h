// One detection pass: picture -> network input -> candidates -> faces.
#pragma once

#include <cstdint>
#include <vector>

#include "fx/face/cnn/network.h"

namespace fx::cnn {

struct Face {
    float score;       // 0..1
    float x, y, w, h;  // box in picture pixels, y down
    float landmarks[10];
};

// Raw candidate of the network in picture pixels (before box mapping).
struct Candidate {
    float score;
    float cx, cy, w, h;
    float points[12];  // six landmarks: right eye (image left), left eye, nose, mouth, right ear, left ear
};

// Instruction sets of the kernels, slowest first. Auto is bestKernelPath(),
// chosen once per process.
enum class KernelPath { Auto, Sse2, Avx2, Avx512 };
// Every path but Auto, slowest first.
inline constexpr KernelPath kKernelPaths[] = {KernelPath::Sse2, KernelPath::Avx2, KernelPath::Avx512};

// The kernel table of a path (Sse2 for Auto: callers resolve it first).
const Kernels& kernelsFor(KernelPath path);
// Whether this processor and operating system support a path (Auto: yes).
bool kernelPathSupported(KernelPath path);
// The fastest path this processor and operating system support.
KernelPath bestKernelPath();
// "sse2", "avx2", "avx512" ("auto"), for reports.
const char* kernelPathName(KernelPath path);

struct DetectorSettings {
    float minScore = 0.2f;
    float blendIou = 0.3f;  // candidates merged into the strongest (weighted)
    float nmsIou = 0.45f;   // final boxes overlapping more are reduced to the stronger
    int maxFaces = 512;
    float coarseScale = 0.25f;  // coarse network size / fine; 0 turns the coarse pass off
    int coarseMinSide = 64;     // the coarse pass runs when its long side reaches this
    // Larger pictures are scaled down to this long side for the network; up to
    // it the network sees the picture at its own size, which the mosaic (small
    // face) figures need at 480, and which keeps 640 worth choosing.
    int maxSide = 640;
};

class Detector {
public:
    // Finds faces in a BGR picture; false for unusable arguments.
    bool detect(const uint8_t* bgr, int width, int height, int step, std::vector<Face>& faces);

    void setKernelPath(KernelPath path) { path_ = path; }
    // The path set, or the best one when it is Auto or not supported here.
    KernelPath activePath() const;
    DetectorSettings& settings() { return settings_; }
    // The fine pass's network, its input size and scale in the last pass (for checks).
    int netWidth() const { return passes_[0].netW; }
    int netHeight() const { return passes_[0].netH; }
    Network& network() { return passes_[0].net; }
    float inputScale() const { return passes_[0].scale; }
    // Candidates of the last pass in picture pixels, strongest first, before
    // blending and box mapping (for checks).
    const std::vector<Candidate>& candidates() const { return candidates_; }
    // The picture -> network input step of the fine pass alone.
    void prepareInput(const uint8_t* bgr, int width, int height, int step);

private:
    // The network finds faces up to about 100 pixels tall; a second pass at a
    // quarter of the scale finds the close-ups, for a tenth of the work.
    struct Pass {
        Network net;
        int netW = 0, netH = 0;
        float scale = 1.0f;
        // Area-average table of the horizontal scaling, kept while sizes stay.
        int tableFrom = 0, tableTo = 0, taps = 0;
        std::vector<int> xIndex;
        std::vector<float> xWeight;
    };
    void prepareInput(Pass& pass, float scale, const uint8_t* bgr, int width, int height, int step);
    void decode(const Pass& pass, int width, int height);

    DetectorSettings settings_;
    KernelPath path_ = KernelPath::Auto;
    Pass passes_[2];
    std::vector<float> rowsTmp_;  // one vertically averaged source row
    std::vector<Candidate> candidates_;
    std::vector<Candidate> blended_;
    std::vector<char> taken_;
};

// Settings of the detector behind facedetect_cnn, for benchmarks: the kernel
// path and the network's largest input side (0 leaves it unchanged).
void configureSharedDetector(KernelPath path, int maxSide);

// Box mapping and suppression, exposed for tests.
float iou(float ax, float ay, float aw, float ah, float bx, float by, float bw, float bh);
Face toFace(const Candidate& c);
// Keeps the strongest of boxes overlapping by more than `threshold` (faces
// sorted by score first); at most maxFaces survive.
void suppress(std::vector<Face>& faces, float threshold, int maxFaces);
// Merges candidates (sorted by score) overlapping the strongest by more than
// `threshold` into their score-weighted mean.
void blend(const std::vector<Candidate>& sorted, float threshold, std::vector<Candidate>& out,
           std::vector<char>& taken);

}  // namespace fx::cnn
