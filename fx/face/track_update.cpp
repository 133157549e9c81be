#include "fx/face/track_update.h"

#include <algorithm>
#include <cmath>

#include "fx/face/face_roll.h"

namespace fx {

namespace {

constexpr float kTwoPi = 6.28318531f;

// Covers the fraction rate x dt of the way to the target, all of it once that
// fraction reaches 1.
float approach(float value, float target, float rate, float dt) {
    const float k = rate * dt;
    return k >= 1.0f ? target : value + (target - value) * k;
}

// A face unseen for this long slows to a stop instead of sailing on.
constexpr float kCoastSeconds = 0.25f;
// Fade-out rate of a track let go at a cut: the shot it belonged to is gone
// from the picture, so its shapes go within a frame or two.
constexpr float kCutFadeRate = 60.0f;
// A face unseen for this long is taken as gone: its track fades out at
// kLostFadeRate, below a tenth within 0.3 s, so that its shapes are gone
// within about 0.75 s of its last detection. A detection in time brings it
// back; the track itself waits longer (kForgetAfter) for its face.
constexpr float kLostAfter = 0.45f;
constexpr float kLostFadeRate = 8.0f;
constexpr float kForgetAfter = 1.2f;
// A track seen only once is a false detection unless its face is seen again
// within this long.
constexpr float kUnconfirmedForgetAfter = 0.35f;
// How fast a coasting face slows, per second (exponential).
constexpr float kCoastDecayRate = 3.0f;
// Fade-in rate of a confirmed track, per second.
constexpr float kFadeInRate = 5.0f;
// Rates at which the shown roll closes what the landmarks' roll says, and the turn
// follows the nose, per second.
constexpr float kRollCloseRate = 10.0f;
constexpr float kYawRate = 8.0f;
// A known face is kept by a detection somewhat below the confidence needed
// to start a track.
constexpr float kKeepConfidenceShare = 0.8f;
// A detection's size error is taken a little more calmly than its position's.
constexpr float kSizePullShare = 0.8f;
// A correction is shown over this many of the intervals at which detections
// arrive, not one: a detection a frame late then leaves no frame without its
// share, and the corrections overlap into an even step (on the motion
// benchmark's pan the largest third of the steps fell from 1.53 to 1.45
// times the smallest, and a still face's jitter by half, at no more lag).
constexpr float kGlideIntervals = 2.0f;

void predict(FilteredTrack& t, float dt) {
    t.sinceSeen += dt;
    t.sinceMeasured += dt;
    if (t.sinceSeen > kCoastSeconds) {
        const float decay = std::exp(-kCoastDecayRate * dt);
        t.vx *= decay;
        t.vy *= decay;
        t.rollRate *= decay;
    }
    t.cx += dt * t.vx;
    t.cy += dt * t.vy;
    // An even share of the correction still to show in every frame until the
    // next detection is due.
    const float share = t.glideLeft > dt ? dt / t.glideLeft : 1.0f;
    float* box[4] = {&t.cx, &t.cy, &t.w, &t.h};
    for (int i = 0; i < 4; ++i) {
        const float step = t.glide[i] * share;
        *box[i] += step;
        t.glide[i] -= step;
    }
    t.glideLeft = std::max(0.0f, t.glideLeft - dt);
}

float centreX(const FaceDetection& d) { return (d.x0 + d.x1) * 0.5f; }
float centreY(const FaceDetection& d) { return (d.y0 + d.y1) * 0.5f; }

// A detection may be a track's face when their boxes overlap by more than
// this (intersection over union), or their centres lie closer than this
// share of the track's height.
constexpr float kMatchOverlap = 0.1f;
constexpr float kMatchNearness = 0.8f;

// Overlap and nearness of a detection to a track. Pairs that overlap or lie
// close score above 0.1; any other pair answers -1.
float pairScore(const FilteredTrack& t, const FaceDetection& d, float aspect) {
    const float ox = std::min(d.x1, t.cx + t.w * 0.5f) - std::max(d.x0, t.cx - t.w * 0.5f);
    const float oy = std::min(d.y1, t.cy + t.h * 0.5f) - std::max(d.y0, t.cy - t.h * 0.5f);
    const float intersection = std::max(ox, 0.0f) * std::max(oy, 0.0f);
    const float unionArea = (d.x1 - d.x0) * (d.y1 - d.y0) + t.w * t.h - intersection;
    const float iou = unionArea > 0.0f ? intersection / unionArea : 0.0f;
    // Distance in picture heights, so a sideways step counts as much as a vertical one.
    const float dx = centreX(d) - t.cx, dy = centreY(d) - t.cy;
    const float distance = std::sqrt(dx * dx * aspect * aspect + dy * dy);
    const float reference = std::max(0.001f, t.h);
    if (!(iou > kMatchOverlap || distance < kMatchNearness * reference)) return -1.0f;
    const float nearness = 1.0f - distance / reference;
    return nearness > 0.0f ? iou + 0.5f * nearness : iou;
}

// The filter's gains: `pull` for the position, `speed` for the velocity.
struct Gains {
    float pull, speed;
};

// Errors up to about this share of the face's height are the detector's own
// scatter; a larger one means the face changed its course.
constexpr float kCourseChange = 0.04f;
// The share of the full gain that scatter alone gets.
constexpr float kScatterShare = 0.3f;

// An alpha-beta filter with Benedict-Bordner gains (beta = alpha^2 / (2 - alpha),
// the least squared error for a face that moves on a random walk),
// whose gain grows with the error as a One Euro filter's cut-off grows with
// speed: calm while the errors are scatter, full strength for a real change
// of course (a constant speed leaves no error at all). `course` is the error
// over the size of a change of course. Its first detections get the gains of
// a straight-line fit through all of them, so a new track knows its face's
// speed from its second detection on.
Gains gainsFor(float pull, float course, int measurements) {
    const float m = std::min(1.0f, course);
    const float adapted = pull * (kScatterShare + (1.0f - kScatterShare) * m * m);
    const float n = static_cast<float>(measurements);
    const float fitPull = 2.0f * (2.0f * n - 1.0f) / (n * (n + 1.0f));
    const float fitSpeed = 6.0f / (n * (n + 1.0f));
    return {std::max(adapted, fitPull), std::max(adapted * adapted / (2.0f - adapted), fitSpeed)};
}

// Turns the landmarks about their middle by `angle` radians, in the same
// aspect-corrected unit as the roll.
void turnLandmarks(float* lm, float angle, float aspect) {
    float mx = 0, my = 0;
    for (int p = 0; p < 5; ++p) {
        mx += lm[2 * p] * 0.2f;
        my += lm[2 * p + 1] * 0.2f;
    }
    const float c = std::cos(angle), s = std::sin(angle);
    for (int p = 0; p < 5; ++p) {
        const float x = (lm[2 * p] - mx) * aspect, y = lm[2 * p + 1] - my;
        lm[2 * p] = mx + (c * x - s * y) / aspect;
        lm[2 * p + 1] = my + s * x + c * y;
    }
}

// The pull of "Smoothing" 0.
constexpr float kFastestPull = 0.9f;

// Roll changes up to about this many radians (3 degrees) between what was
// expected and what is seen are the detector's scatter; a larger one is the
// head turning.
constexpr float kRollCourseChange = 0.052f;

// The landmarks are predicted forward by the turn speed, as the box is by its
// velocity, and then pulled towards the detection's with the same kind of
// filter, driven by the roll's error: a steady turn leaves no lag, and
// scatter on a still face moves neither the line nor the speed much. They
// take at least the box's share, so that they keep up with a moving face.
void absorbLandmarks(FilteredTrack& t, const FaceDetection& d, float boxPull, float pull, float span, float aspect) {
    if (t.rollRate != 0.0f) turnLandmarks(t.landmarks, t.rollRate * span, aspect);
    float expected = 0, seen = 0;
    const bool lines = faceRoll(t.landmarks, aspect, expected) && faceRoll(d.landmarks, aspect, seen);
    const float error = lines ? std::remainder(seen - expected, kTwoPi) : 0.0f;
    float course = lines ? std::fabs(error) / kRollCourseChange : 1.0f;
    // A head that starts to turn is seen turning again at the next detection;
    // a lone large error the one before does not share is a bad look at the
    // eyes and counts as scatter, so that a still face does not twitch. With
    // no smoothing every look is followed.
    const bool shared = error * t.rollError > 0.0f && std::fabs(t.rollError) > 0.5f * kRollCourseChange;
    if (lines && course > 1.0f && !shared && pull < kFastestPull) course = 0.0f;
    t.rollError = error;
    const Gains g = gainsFor(pull, course, t.hits + 1);
    const float landmarkPull = std::max(boxPull, g.pull);
    for (int i = 0; i < 10; ++i) t.landmarks[i] += (d.landmarks[i] - t.landmarks[i]) * landmarkPull;
    t.rollRate += g.speed * error / span;
}

void absorb(FilteredTrack& t, const FaceDetection& d, float pull, float age, float interval, float aspect) {
    // The error is measured against where the track was when the picture was
    // captured, `age` seconds ago, not where it is now.
    const float ex = centreX(d) - (t.cx + t.glide[0] - t.vx * age);
    const float ey = centreY(d) - (t.cy + t.glide[1] - t.vy * age);
    const float height = std::max(0.001f, t.h + t.glide[3]);
    const Gains g =
        gainsFor(pull, std::sqrt(ex * ex * aspect * aspect + ey * ey) / (height * kCourseChange), t.hits + 1);
    // Speed from the times of the captures, never below 1/120 s apart.
    const float span = std::max(1.0f / 120.0f, t.sinceMeasured - age);
    const float dvx = g.speed * ex / span, dvy = g.speed * ey / span;
    t.vx += dvx;
    t.vy += dvy;
    // The correction at the capture, carried forward to now by the new speed.
    t.glide[0] += g.pull * ex + dvx * age;
    t.glide[1] += g.pull * ey + dvy * age;
    t.glide[2] += ((d.x1 - d.x0) - (t.w + t.glide[2])) * g.pull * kSizePullShare;
    t.glide[3] += ((d.y1 - d.y0) - (t.h + t.glide[3])) * g.pull * kSizePullShare;
    t.glideLeft = interval * kGlideIntervals;
    absorbLandmarks(t, d, g.pull, pull, span, aspect);
    t.sinceSeen = 0.0f;
    t.sinceMeasured = age;
    t.hits += 1;
    if (t.hits > 1) t.confirmed = true;
}

void match(std::vector<FilteredTrack>& tracks, TrackMatchScratch& scratch, const FaceTrackerSettings& settings,
           const FaceDetection* detections, int count, float aspect, float pull, float age) {
    scratch.pairs.clear();
    for (size_t ti = 0; ti < tracks.size(); ++ti) {
        // A track from before a cut only ever fades: a face of the new shot
        // near its place is another face.
        if (tracks[ti].leaving) continue;
        for (int di = 0; di < count; ++di) {
            if (kKeepConfidenceShare * settings.minConfidence > detections[di].confidence) continue;
            const float score = pairScore(tracks[ti], detections[di], aspect);
            if (score > 0.0f) scratch.pairs.push_back({score, static_cast<int>(ti), di});
        }
    }
    // Ties go to the earlier track, then the earlier detection.
    std::sort(scratch.pairs.begin(), scratch.pairs.end(), [](const auto& a, const auto& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.track != b.track) return a.track < b.track;
        return a.detection < b.detection;
    });
    scratch.trackTaken.assign(tracks.size(), 0);
    scratch.detectionTaken.assign(static_cast<size_t>(count), 0);
    for (const auto& p : scratch.pairs) {
        if (scratch.trackTaken[static_cast<size_t>(p.track)] ||
            scratch.detectionTaken[static_cast<size_t>(p.detection)])
            continue;
        scratch.trackTaken[static_cast<size_t>(p.track)] = 1;
        scratch.detectionTaken[static_cast<size_t>(p.detection)] = 1;
        absorb(tracks[static_cast<size_t>(p.track)], detections[p.detection], pull, age, scratch.resultInterval,
               aspect);
    }
}

// A track holds one of the "Max Faces" places while its face is in view, or
// about to be confirmed. One that lost its face, or left at a cut, gives its
// place up at once to a newcomer, and takes it back only if its face returns.
bool holdsPlace(const FilteredTrack& t) { return !t.leaving && t.sinceSeen < kLostAfter; }

float area(const FaceDetection& d) { return (d.x1 - d.x0) * (d.y1 - d.y0); }

void startTracks(std::vector<FilteredTrack>& tracks, TrackMatchScratch& scratch, const FaceTrackerSettings& settings,
                 const FaceDetection* detections, int count, float age) {
    long long free = settings.maxFaces;
    for (const FilteredTrack& t : tracks) free -= holdsPlace(t) ? 1 : 0;
    if (free <= 0) return;
    scratch.newcomers.clear();
    for (int di = 0; di < count; ++di)
        if (!scratch.detectionTaken[static_cast<size_t>(di)] && detections[di].confidence >= settings.minConfidence)
            scratch.newcomers.push_back(di);
    // More faces than places: the largest, the faces nearest the camera, get them.
    std::stable_sort(scratch.newcomers.begin(), scratch.newcomers.end(),
                     [detections](int a, int b) { return area(detections[a]) > area(detections[b]); });
    for (const int di : scratch.newcomers) {
        if (free-- <= 0) break;
        const FaceDetection& d = detections[di];
        FilteredTrack t;
        t.cx = centreX(d);
        t.cy = centreY(d);
        t.w = d.x1 - d.x0;
        t.h = d.y1 - d.y0;
        std::copy(d.landmarks, d.landmarks + 10, t.landmarks);
        t.hits = 1;
        t.sinceMeasured = age;
        tracks.push_back(t);
    }
}

void poseAndFade(FilteredTrack& t, float dt, float aspect) {
    const float* lm = t.landmarks;
    float measured = 0;
    if (faceRoll(lm, aspect, measured)) {
        // The landmarks describe the latest capture: their line carried on
        // to now by the turn speed. The roll turns with that speed and closes
        // the rest of the gap at kRollCloseRate, the shorter way round: near
        // upside down the measured angle flips between +pi and -pi, which
        // must not swing the roll through upright.
        const float target = measured + t.rollRate * t.sinceMeasured;
        const float carried = t.roll + t.rollRate * dt;
        const float turn = std::remainder(target - carried, kTwoPi);
        t.roll = std::remainder(approach(carried, carried + turn, kRollCloseRate, dt), kTwoPi);
    }

    float half = std::fabs(lm[2] - lm[0]) * 0.5f;
    if (!(half > 0.0001f)) half = 0.0001f;
    const float turn = std::clamp((lm[4] - (lm[0] + lm[2]) * 0.5f) / half, -1.0f, 1.0f);
    t.yaw = approach(t.yaw, turn, kYawRate, dt);

    const float target = t.confirmed && !t.leaving && t.sinceSeen < kLostAfter ? 1.0f : 0.0f;
    const float fadeOut = t.leaving ? kCutFadeRate : kLostFadeRate;
    const float faded = approach(t.visibility, target, target > t.visibility ? kFadeInRate : fadeOut, dt);
    t.visibility = std::fabs(faded - target) <= 0.003f ? target : faded;
}

bool expired(const FilteredTrack& t) {
    if (t.leaving) return t.visibility <= 0.0f;
    return t.confirmed ? t.sinceSeen > kForgetAfter && t.visibility <= 0.0f : t.sinceSeen > kUnconfirmedForgetAfter;
}

// The share of a detection's error a settled track takes: 0.9 at no
// smoothing, 0.2 at full smoothing.
float pullFactor(float smoothing) { return kFastestPull - 0.7f * std::clamp(smoothing, 0.0f, 1.0f); }

}  // namespace

void updateTracks(std::vector<FilteredTrack>& tracks, TrackMatchScratch& scratch, float dt,
                  const FaceTrackerSettings& settings, bool newResults, const FaceDetection* detections, int count,
                  float aspect, float resultAge, bool newShot) {
    for (FilteredTrack& t : tracks) predict(t, dt);
    if (scratch.sinceResults >= 0.0f) scratch.sinceResults += dt;
    if (newResults) {
        // The usual time between results, steadied over a few of them.
        if (scratch.sinceResults > 0.0f)
            scratch.resultInterval =
                std::clamp(0.75f * scratch.resultInterval + 0.25f * scratch.sinceResults, 1.0f / 120.0f, 0.25f);
        scratch.sinceResults = 0.0f;
    }
    if (tracks.empty() && !newResults) return;
    // A cut: whatever was followed is gone from the picture, seen or not.
    if (newShot)
        for (FilteredTrack& t : tracks) t.leaving = true;
    if (newResults && count > 0 && detections) {
        const float pull = pullFactor(settings.smoothing);
        const float age = std::max(0.0f, resultAge);
        match(tracks, scratch, settings, detections, count, aspect, pull, age);
        startTracks(tracks, scratch, settings, detections, count, age);
    }
    for (FilteredTrack& t : tracks) poseAndFade(t, dt, aspect);
    tracks.erase(std::remove_if(tracks.begin(), tracks.end(), expired), tracks.end());
}

}  // namespace fx
