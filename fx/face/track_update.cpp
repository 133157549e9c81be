#include "fx/face/track_update.h"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

constexpr float kTwoPi = 6.28318531f;

// Covers the fraction rate x dt of the way to the target, all of it once that
// fraction reaches 1.
float approach(float value, float target, float rate, float dt) {
    const float k = rate * dt;
    return k >= 1.0f ? target : value + (target - value) * k;
}

void predict(FaceTrack& t, float dt) {
    t.sinceSeen += dt;
    t.cx += dt * t.vx;
    t.cy += dt * t.vy;
    const float decay = std::exp(-3.0f * dt);
    t.vx *= decay;
    t.vy *= decay;
}

float centreX(const FaceDetection& d) { return (d.x0 + d.x1) * 0.5f; }
float centreY(const FaceDetection& d) { return (d.y0 + d.y1) * 0.5f; }

// Overlap and nearness of a detection to a track. Pairs that overlap or lie
// close score above 0.1; any other pair answers -1.
float pairScore(const FaceTrack& t, const FaceDetection& d, float aspect) {
    const float ox = std::min(d.x1, t.cx + t.w * 0.5f) - std::max(d.x0, t.cx - t.w * 0.5f);
    const float oy = std::min(d.y1, t.cy + t.h * 0.5f) - std::max(d.y0, t.cy - t.h * 0.5f);
    const float intersection = std::max(ox, 0.0f) * std::max(oy, 0.0f);
    const float unionArea = (d.x1 - d.x0) * (d.y1 - d.y0) + t.w * t.h - intersection;
    const float iou = unionArea > 0.0f ? intersection / unionArea : 0.0f;
    // Distance in picture heights, so a sideways step counts as much as a vertical one.
    const float dx = centreX(d) - t.cx, dy = centreY(d) - t.cy;
    const float distance = std::sqrt(dx * dx * aspect * aspect + dy * dy);
    const float reference = std::max(0.001f, t.h);
    if (!(iou > 0.1f || distance < 0.8f * reference)) return -1.0f;
    const float nearness = 1.0f - distance / reference;
    return nearness > 0.0f ? iou + 0.5f * nearness : iou;
}

void absorb(FaceTrack& t, const FaceDetection& d, float pull) {
    const float px = pull * (centreX(d) - t.cx), py = pull * (centreY(d) - t.cy);
    // A very short gap would turn detector noise into a large speed.
    const float elapsed = std::max(1.0f / 120.0f, t.sinceSeen);
    t.vx = 0.5f * px / elapsed + 0.5f * t.vx;
    t.vy = 0.5f * py / elapsed + 0.5f * t.vy;
    t.cx += px;
    t.cy += py;
    t.w += ((d.x1 - d.x0) - t.w) * pull * 0.8f;
    t.h += ((d.y1 - d.y0) - t.h) * pull * 0.8f;
    for (int i = 0; i < 10; ++i) t.landmarks[i] += (d.landmarks[i] - t.landmarks[i]) * pull;
    t.sinceSeen = 0.0f;
    t.hits += 1;
    if (t.hits > 1) t.confirmed = true;
}

void match(std::vector<FaceTrack>& tracks, TrackMatchScratch& scratch, const FaceTrackerSettings& settings,
           const FaceDetection* detections, int count, float aspect, float pull) {
    scratch.pairs.clear();
    for (size_t ti = 0; ti < tracks.size(); ++ti)
        for (int di = 0; di < count; ++di) {
            // Somewhat below the bar for a new track still keeps a known face.
            if (0.8f * settings.minConfidence > detections[di].confidence) continue;
            const float score = pairScore(tracks[ti], detections[di], aspect);
            if (score > 0.0f) scratch.pairs.push_back({score, static_cast<int>(ti), di});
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
        absorb(tracks[static_cast<size_t>(p.track)], detections[p.detection], pull);
    }
}

void startTracks(std::vector<FaceTrack>& tracks, const TrackMatchScratch& scratch, const FaceTrackerSettings& settings,
                 const FaceDetection* detections, int count) {
    for (int di = 0; di < count; ++di) {
        const FaceDetection& d = detections[di];
        if (scratch.detectionTaken[static_cast<size_t>(di)] || d.confidence < settings.minConfidence) continue;
        if (static_cast<long long>(tracks.size()) >= settings.maxFaces) break;
        FaceTrack t;
        t.cx = centreX(d);
        t.cy = centreY(d);
        t.w = d.x1 - d.x0;
        t.h = d.y1 - d.y0;
        std::copy(d.landmarks, d.landmarks + 10, t.landmarks);
        t.hits = 1;
        tracks.push_back(t);
    }
}

void poseAndFade(FaceTrack& t, float dt, float aspect) {
    const float* lm = t.landmarks;
    const float dy = lm[3] - lm[1], dxa = (lm[2] - lm[0]) * aspect;
    if (std::fabs(dy) + std::fabs(dxa) > 0.0001f) {
        // The shorter way round: near upside down the measured angle flips
        // between +pi and -pi, which must not swing the roll through upright.
        const float turn = std::remainder(std::atan2(dy, dxa) - t.roll, kTwoPi);
        t.roll = std::remainder(approach(t.roll, t.roll + turn, 10.0f, dt), kTwoPi);
    }

    float half = std::fabs(lm[2] - lm[0]) * 0.5f;
    if (!(half > 0.0001f)) half = 0.0001f;
    const float turn = std::clamp((lm[4] - (lm[0] + lm[2]) * 0.5f) / half, -1.0f, 1.0f);
    t.yaw = approach(t.yaw, turn, 8.0f, dt);

    const float target = t.confirmed && t.sinceSeen < 0.45f ? 1.0f : 0.0f;
    const float faded = approach(t.visibility, target, target > t.visibility ? 5.0f : 3.0f, dt);
    t.visibility = std::fabs(faded - target) <= 0.003f ? target : faded;
}

bool expired(const FaceTrack& t) {
    return t.confirmed ? t.sinceSeen > 1.2f && t.visibility <= 0.0f : t.sinceSeen > 0.35f;
}

// The fraction of the distance to its detection a matched track's centre
// covers: 0.9 at no smoothing, 0.2 at full smoothing.
float pullFactor(float smoothing) { return 0.9f - 0.7f * std::clamp(smoothing, 0.0f, 1.0f); }

}  // namespace

void updateTracks(std::vector<FaceTrack>& tracks, TrackMatchScratch& scratch, float dt,
                  const FaceTrackerSettings& settings, bool newResults, const FaceDetection* detections, int count,
                  float aspect) {
    for (FaceTrack& t : tracks) predict(t, dt);
    if (tracks.empty() && !newResults) return;
    if (newResults && count > 0 && detections) {
        const float pull = pullFactor(settings.smoothing);
        match(tracks, scratch, settings, detections, count, aspect, pull);
        startTracks(tracks, scratch, settings, detections, count);
    }
    for (FaceTrack& t : tracks) poseAndFade(t, dt, aspect);
    tracks.erase(std::remove_if(tracks.begin(), tracks.end(), expired), tracks.end());
}

}  // namespace fx
