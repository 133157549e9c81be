#include "fx/face/upright_landmarks.h"

#include <algorithm>
#include <cmath>

#include "fx/face/face_roll.h"

namespace fx {

namespace {

// The cut-out spans this many face heights: the whole head and some of its
// surroundings, as the detector saw it in the whole picture.
constexpr float kSpan = 2.2f;
// A face of the last pass is the same head when its middle is within this
// many face heights and its height within this factor: a head moves and
// grows a little between passes, two heads stand at least a face apart.
constexpr float kSamePlace = 0.5f;
constexpr float kSameSize = 1.3f;

// Where the cut-out sits in the picture: picture pixel (y down) of a
// cut-out offset (y up, in cut-out pixels from its middle).
struct Placement {
    float cx, cy;  // middle, picture pixels, y down
    float c, s;    // cosine and sine of the turn, divided by the scale
    float side;    // cut-out pixels on a side
    float pictureX(float ox, float oy) const { return cx + c * ox - s * oy; }
    float pictureY(float ox, float oy) const { return cy - (s * ox + c * oy); }
};

// Bilinear, at pixel centres, clamped to the picture's edge (at least 2 x 2).
void sample(const std::uint8_t* bgr, int width, int height, float x, float y, std::uint8_t* out) {
    x = std::clamp(x - 0.5f, 0.0f, static_cast<float>(width - 1));
    y = std::clamp(y - 0.5f, 0.0f, static_cast<float>(height - 1));
    const int x0 = std::min(static_cast<int>(x), width - 2), y0 = std::min(static_cast<int>(y), height - 2);
    const int x1 = x0 + 1, y1 = y0 + 1;
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const size_t row0 = static_cast<size_t>(y0) * static_cast<size_t>(width);
    const size_t row1 = static_cast<size_t>(y1) * static_cast<size_t>(width);
    const std::uint8_t* a = bgr + (row0 + static_cast<size_t>(x0)) * 3;
    const std::uint8_t* b = bgr + (row0 + static_cast<size_t>(x1)) * 3;
    const std::uint8_t* c = bgr + (row1 + static_cast<size_t>(x0)) * 3;
    const std::uint8_t* d = bgr + (row1 + static_cast<size_t>(x1)) * 3;
    for (int k = 0; k < 3; ++k) {
        const float top = static_cast<float>(a[k]) + (static_cast<float>(b[k]) - static_cast<float>(a[k])) * fx;
        const float bottom = static_cast<float>(c[k]) + (static_cast<float>(d[k]) - static_cast<float>(c[k])) * fx;
        out[k] = static_cast<std::uint8_t>(top + (bottom - top) * fy + 0.5f);
    }
}

constexpr float kTurn = 6.2831853f;  // a whole turn, radians

// Turns a face's landmarks by `angle` (radians, y up) about the middle of its
// eyes, in picture pixels.
void turnEyeLine(FaceDetection& d, float angle, float w, float h) {
    const float mx = (d.landmarks[0] + d.landmarks[2]) * 0.5f * w, my = (d.landmarks[1] + d.landmarks[3]) * 0.5f * h;
    const float c = std::cos(angle), s = std::sin(angle);
    for (int k = 0; k < 5; ++k) {
        const float ox = d.landmarks[2 * k] * w - mx, oy = d.landmarks[2 * k + 1] * h - my;
        d.landmarks[2 * k] = (mx + c * ox - s * oy) / w;
        d.landmarks[2 * k + 1] = (my + s * ox + c * oy) / h;
    }
}

}  // namespace

void UprightLandmarks::setPolicy(float confidence, int faces) {
    minConfidence = confidence;
    maxFaces = std::clamp(faces, 0, kMaxFaces);
}

void UprightLandmarks::refine(const std::uint8_t* bgr, int width, int height, unsigned char* resultBuffer,
                              std::vector<FaceDetection>& detections, DetectorCall detector, AnswerLayout layout) {
    if (width < 2 || height < 2) return;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // The face's roll in picture pixels, y up; not a number where the eyes
    // fall in one point, which gives no line to turn by.
    auto eyeAngle = [w, h](const FaceDetection& d) {
        float angle = 0;
        return faceRoll(d.landmarks, w / h, angle) ? angle : std::nanf("");
    };
    // The detector answers strongest first.
    Remembered now[kMaxFaces];
    int looked = 0, nowCount = 0;
    for (FaceDetection& d : detections) {
        if (looked >= maxFaces) break;
        if (d.confidence < minConfidence) continue;
        ++looked;
        const float x = (d.x0 + d.x1) * 0.5f * w, y = (1.0f - (d.y0 + d.y1) * 0.5f) * h, size = (d.y1 - d.y0) * h;
        const float first = eyeAngle(d);
        const Remembered* head = rememberedHead(x, y, size);
        // A head held still keeps its looks' correction. It needs no look to
        // vouch for it either: the same look vouched what it could the pass
        // before, and the tracker keeps a face it knows down to the bar the
        // looks start at.
        if (head && head->settled && std::fabs(std::remainder(first - head->firstAngle, kTurn)) < kHeldStill) {
            turnEyeLine(d, head->angle - head->firstAngle, w, h);
            now[nowCount++] = {x, y, size, head->angle, head->firstAngle, true};
            continue;
        }
        float angle = head ? head->angle : first;
        bool seen = false, settled = false;
        for (int look = 0; look < kLooks && !settled; ++look) {
            if (!lookAgain(bgr, width, height, resultBuffer, d, angle, detector, layout)) break;
            seen = true;
            const float before = angle;
            angle = eyeAngle(d);
            settled = std::fabs(std::remainder(angle - before, kTurn)) < kSettled;
        }
        // Looks that end where this head's ended last time have found it
        // level too, whatever their own last step (a large face's eye line
        // wavers by a few degrees from look to look).
        if (seen && head) settled = settled || std::fabs(std::remainder(angle - head->angle, kTurn)) < kSettled;
        if (seen) now[nowCount++] = {x, y, size, angle, first, settled};
    }
    std::copy(now, now + nowCount, remembered);
    rememberedCount = nowCount;
    strongestFirst(detections);
}

const UprightLandmarks::Remembered* UprightLandmarks::rememberedHead(float x, float y, float height) const {
    for (int i = 0; i < rememberedCount; ++i) {
        const Remembered& r = remembered[i];
        if (std::hypot(r.x - x, r.y - y) < kSamePlace * height && r.height > height / kSameSize &&
            r.height < height * kSameSize)
            return &r;
    }
    return nullptr;
}

bool UprightLandmarks::lookAgain(const std::uint8_t* bgr, int width, int height, unsigned char* resultBuffer,
                                 FaceDetection& d, float angle, DetectorCall detector, AnswerLayout layout) {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float boxHeight = (d.y1 - d.y0) * h;
    if (!std::isfinite(angle) || !(boxHeight > 1.0f)) return false;
    const float scale = std::min(1.0f, static_cast<float>(kMaxSide) / (kSpan * boxHeight));
    const int side = std::clamp(static_cast<int>(kSpan * boxHeight * scale) & ~1, 64, kMaxSide);
    const Placement p{(d.x0 + d.x1) * 0.5f * w, (1.0f - (d.y0 + d.y1) * 0.5f) * h, std::cos(angle) / scale,
                      std::sin(angle) / scale, static_cast<float>(side)};

    // The cut-out shows the picture turned back by the eye line's angle.
    cutOut.resize(static_cast<size_t>(side) * static_cast<size_t>(side) * 3);
    const float half = p.side * 0.5f;
    for (int y = 0; y < side; ++y) {
        const float oy = half - (static_cast<float>(y) + 0.5f);
        std::uint8_t* out = &cutOut[static_cast<size_t>(y) * static_cast<size_t>(side) * 3];
        for (int x = 0; x < side; ++x, out += 3) {
            const float ox = static_cast<float>(x) + 0.5f - half;
            sample(bgr, width, height, p.pictureX(ox, oy), p.pictureY(ox, oy), out);
        }
    }
    const int* answer = detector(resultBuffer, cutOut.data(), side, side, side * 3);
    readDetections(reinterpret_cast<const unsigned char*>(answer), side, side, found, layout);

    // The face nearest the middle, of about the size the first pass saw.
    const FaceDetection* best = nullptr;
    float bestDistance = 0.25f;
    const float expectedHeight = boxHeight * scale / p.side;
    for (const FaceDetection& f : found) {
        const float distance = std::hypot((f.x0 + f.x1) * 0.5f - 0.5f, (f.y0 + f.y1) * 0.5f - 0.5f);
        const float size = (f.y1 - f.y0) / expectedHeight;
        if (distance < bestDistance && size > 0.6f && size < 1.6f) {
            best = &f;
            bestDistance = distance;
        }
    }
    if (!best) return false;
    // The detector doubts a leaning face more than the same face level: the
    // surer of its two answers stands.
    d.confidence = std::max(d.confidence, best->confidence);
    for (int k = 0; k < 5; ++k) {
        const float ox = (best->landmarks[2 * k] - 0.5f) * p.side;
        const float oy = (best->landmarks[2 * k + 1] - 0.5f) * p.side;
        d.landmarks[2 * k] = p.pictureX(ox, oy) / w;
        d.landmarks[2 * k + 1] = 1.0f - p.pictureY(ox, oy) / h;
    }
    return true;
}

}  // namespace fx
