// How the face tracks follow faces that move, against known ground truth: a
// group photo moved along a known path at 1280 x 720, a time step of 1/60 s
// and fresh sensor-like noise of +-4 levels on every frame, the tracks read
// every frame through the linked plug-in.
//
//   motion_bench [--smoothing S] [--only-synchronous | --paced]
//
// The path: the photo settling (2 s), then held at eight places one output
// pixel apart (0.7 s each); held still (2 s to settle, 3 s measured); a
// steady pan of 0.5 face heights a second to the right and back; a 1.3x zoom
// over 4 s and back; a turn of the picture to +20 degrees and back; the pan
// and the zoom again with a strobe frame (x2.2) every half second, and a
// fade of the light to near black and up to x1.6, none of which is a cut; a
// hard cut to another photo whose faces lie elsewhere; back to the first
// photo, and a hard cut to a third photo at the same framing, whose faces
// land near the old ones; and a pan that takes one of its three faces out of
// the picture. Where each face should be
// comes from where its track settled at the eight places, moved with the
// picture, so the detector's own placement of a box is not counted as lag.
// One place is not enough: the box shifts against the face by a few percent
// of its height with the face's sub-pixel place in the capture, so the place
// where the photo happens to rest would count its own share of that shift as
// lag in every moving frame. Eight places one pixel apart fall on eight
// evenly spaced sub-pixel places of the 480-pixel-wide capture.
//
// Detection runs inside the frame of its capture (QIVORA_FACE_SYNC=1), which
// makes every figure repeatable. Without --only-synchronous the same path is
// first run in a child process with the worker thread and the host paced at
// 60 frames a second, printed as a "motion_paced:" line. Printed last, one
// line (percent of the face height, degrees, frames):
//   motion: still_jitter_p99 A pan_step_ratio B pan_lag C zoom_lag D roll_err E
//           cut_clear_frames F cut_visible_frames G cut2_clear_frames H
//           leave_clear_frames I false_cuts J
// The cut and leave figures are read from the faces the effect draws with
// its default panel ("When No Face" on "Keep Last Position"): frames from the
// cut until no face of the old shot is drawn at a tenth of its strength or
// more, and until every new face is drawn at half strength or more; frames
// from the leaving face's centre crossing the picture's edge until it is
// drawn below a tenth. false_cuts counts the new shots the tracker saw
// outside the first 20 frames after a change of photo.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "effect/moravelle.h"
#include "fx/face/shot_change.h"
#include "offline_host/ffgl_host.h"
#include "offline_host/gl_context.h"
#include "offline_host/host_gl.h"
#include "tests/effect/linked_plugin.h"
#include "tests/effect/moravelle_probe.h"
#include "tests/face/face_photos.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr double kStep = 1.0 / 60.0;
constexpr float kPi = 3.14159265f;
constexpr float kFaceShare = 0.18f;  // face height over picture height at rest
constexpr float kPanSpeed = 0.5f;    // face heights a second
constexpr float kZoom = 1.3f;
constexpr float kTurnDegrees = 20.0f;
constexpr float kCutDrop = 1.7f;  // the second photo's faces sit this many face heights lower
constexpr float kStrobeGain = 2.2f;
constexpr int kStrobeEvery = 30;     // frames
constexpr float kLeaveSpeed = 1.0f;  // face heights a second
constexpr int kCutWindow = 20;       // frames after a change of photo in which a new shot is due

double g_clock = 0.0;
double steppedClock() { return g_clock += kStep; }

// Where a photo sits at rest: `scale` output pixels a photo pixel, the photo
// pixel (`cx`, `cy`) at the frame's centre. Pixels have y up, as the rows of
// a facetest::Picture.
struct Framing {
    const facetest::Photo* photo = nullptr;
    float scale = 1, cx = 0, cy = 0;
};

Framing frameFaces(const facetest::Photo& p, float drop) {
    Framing f;
    f.photo = &p;
    float h = 0, x = 0, y = 0;
    for (const facetest::Face& face : p.faces) {
        h += face.h * static_cast<float>(p.picture.height);
        x += face.cx * static_cast<float>(p.picture.width);
        y += face.cy * static_cast<float>(p.picture.height);
    }
    const float n = static_cast<float>(p.faces.size());
    f.scale = kFaceShare * kHeight / (h / n);
    f.cx = x / n;
    f.cy = y / n + drop * kFaceShare * kHeight / f.scale;
    return f;
}

// The picture's motion about the frame's centre, in output pixels: a point
// P of the picture at rest shows at O + d + zoom R(turn) (P - O).
struct Pose {
    float dx = 0, dy = 0, zoom = 1, turn = 0;  // turn in radians, counter-clockwise
};

struct Point {
    float x, y;
};

constexpr Point kCentre{kWidth * 0.5f, kHeight * 0.5f};

Point place(const Pose& pose, Point p) {
    const float c = std::cos(pose.turn), s = std::sin(pose.turn);
    const float x = p.x - kCentre.x, y = p.y - kCentre.y;
    return {kCentre.x + pose.dx + pose.zoom * (c * x - s * y), kCentre.y + pose.dy + pose.zoom * (s * x + c * y)};
}

// A photo's annotated face centre at rest, in output pixels.
Point atRest(const Framing& f, const facetest::Face& face) {
    const facetest::Picture& p = f.photo->picture;
    return {kCentre.x + (face.cx * static_cast<float>(p.width) - f.cx) * f.scale,
            kCentre.y + (face.cy * static_cast<float>(p.height) - f.cy) * f.scale};
}

// Draws the framed photo at a pose with fresh noise, bilinear, outside the
// photo black.
class Camera {
public:
    void setPhoto(const Framing& f) {
        framing = f;
        const facetest::Picture& p = f.photo->picture;
        // A black border of one pixel lets every sample read four pixels.
        pw = p.width + 2;
        ph = p.height + 2;
        padded.assign(static_cast<size_t>(pw) * static_cast<size_t>(ph) * 4, 0);
        for (int y = 0; y < p.height; ++y)
            std::memcpy(&padded[(static_cast<size_t>(y + 1) * static_cast<size_t>(pw) + 1) * 4],
                        &p.rgba[static_cast<size_t>(y) * static_cast<size_t>(p.width) * 4],
                        static_cast<size_t>(p.width) * 4);
    }
    // `gain` scales the light, as a strobe or a fade would.
    const std::uint8_t* draw(const Pose& pose, float gain = 1.0f) {
        const int gain256 = static_cast<int>(std::lround(gain * 256.0f));
        frame.resize(static_cast<size_t>(kWidth) * kHeight * 4);
        // Output pixel q to photo pixel: C + R(-turn) (q - d - O) / (zoom scale),
        // stepped along each row in 16.16 fixed point.
        const float k = 1.0f / (pose.zoom * framing.scale);
        const float c = std::cos(pose.turn) * k, s = std::sin(pose.turn) * k;
        const auto fixed = [](float v) { return static_cast<std::int32_t>(std::lround(v * 65536.0f)); };
        const std::int32_t du = fixed(c), dv = fixed(-s);
        const std::int32_t maxU = (pw - 1) * 65536 - 1, maxV = (ph - 1) * 65536 - 1;
        for (int y = 0; y < kHeight; ++y) {
            const float qy = static_cast<float>(y) + 0.5f - kCentre.y - pose.dy;
            const float qx0 = 0.5f - kCentre.x - pose.dx;
            // Photo pixel centres sit at +0.5 and the border adds a pixel:
            // sample positions are pixel centres minus 0.5, plus 1.
            std::int32_t u = fixed(framing.cx + c * qx0 + s * qy + 0.5f);
            std::int32_t v = fixed(framing.cy - s * qx0 + c * qy + 0.5f);
            std::uint8_t* out = &frame[static_cast<size_t>(y) * kWidth * 4];
            for (int x = 0; x < kWidth; ++x, u += du, v += dv, out += 4) {
                const std::int32_t uc = std::clamp(u, 0, maxU), vc = std::clamp(v, 0, maxV);
                const int ax = (uc >> 8) & 0xFF, ay = (vc >> 8) & 0xFF;
                const std::uint8_t* a =
                    &padded[(static_cast<size_t>(vc >> 16) * static_cast<size_t>(pw) + static_cast<size_t>(uc >> 16)) *
                            4];
                const std::uint8_t* b = a + static_cast<size_t>(pw) * 4;
                const std::uint64_t r = nextRandom();
                for (int ch = 0; ch < 3; ++ch) {
                    const int top = a[ch] * (256 - ax) + a[4 + ch] * ax;
                    const int bottom = b[ch] * (256 - ax) + b[4 + ch] * ax;
                    const int value = (top * (256 - ay) + bottom * ay + 32768) >> 16;
                    const int noise = static_cast<int>(((r >> (8 * ch)) & 0xFF) * 9 >> 8) - 4;  // -4..4
                    out[ch] = static_cast<std::uint8_t>(std::clamp(((value * gain256) >> 8) + noise, 0, 255));
                }
                out[3] = 255;
            }
        }
        return frame.data();
    }

private:
    std::uint64_t nextRandom() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }
    Framing framing;
    int pw = 0, ph = 0;
    std::vector<std::uint8_t> padded, frame;
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
};

// ---- the path ----

enum class Segment { Settle, Place, Still, Pan, Zoom, Turn, Cut, Between, Strobe, Ramp, Cut2, Leave };

// The photos of the path.
enum Photo { kFirst, kDropped, kSameFraming, kPhotos };

struct PathFrame {
    int photo;  // a Photo
    Pose pose;
    Segment segment;
    bool measured;  // counts for its segment's figures
    float gain = 1.0f;
};

std::vector<PathFrame> makePath(float faceHeightPx, float leaveDistancePx) {
    std::vector<PathFrame> path;
    auto hold = [&](int frames, Segment seg, bool measured, Pose pose = {}) {
        for (int i = 0; i < frames; ++i) path.push_back({0, pose, seg, measured});
    };
    hold(120, Segment::Settle, false);
    // The placement: each place held 42 frames, the last 21 measured, then
    // back to rest. Its noise comes from a camera of its own, and its length
    // is a whole number of detection cycles (3 frames), so that every other
    // frame of the path gets the same noise and detections as without it.
    for (int i = 0; i < 8; ++i) {
        Pose p;
        p.dx = static_cast<float>(i);
        hold(21, Segment::Place, false, p);
        hold(21, Segment::Place, true, p);
    }
    hold(120, Segment::Place, false);
    hold(180, Segment::Still, true);
    // The pan: the first half second of each leg is the tracks taking up speed.
    const float speed = kPanSpeed * faceHeightPx;  // pixels a second
    const int leg = 150;
    for (int dir : {1, -1}) {
        const float from = dir > 0 ? 0.0f : speed * leg * static_cast<float>(kStep);
        for (int i = 1; i <= leg; ++i) {
            Pose p;
            p.dx = from + static_cast<float>(dir) * speed * static_cast<float>(i * kStep);
            path.push_back({0, p, Segment::Pan, i > 30});
        }
        Pose rest;
        rest.dx = path.back().pose.dx;
        hold(60, Segment::Between, false, rest);
    }
    // The zoom about the frame's centre, and back without measuring.
    const int zoomFrames = 240;
    for (int i = 1; i <= zoomFrames; ++i) {
        Pose p;
        p.zoom = 1.0f + (kZoom - 1.0f) * static_cast<float>(i) / zoomFrames;
        path.push_back({0, p, Segment::Zoom, i > 30});
    }
    Pose zoomed;
    zoomed.zoom = kZoom;
    hold(30, Segment::Between, false, zoomed);
    for (int i = 1; i <= 120; ++i) {
        Pose p;
        p.zoom = kZoom + (1.0f - kZoom) * static_cast<float>(i) / 120.0f;
        path.push_back({0, p, Segment::Between, false});
    }
    hold(60, Segment::Between, false);
    // The turn: up in 1.5 s, held 1 s, back in 1.5 s, held 0.5 s; all measured.
    const float turn = kTurnDegrees * kPi / 180.0f;
    for (int i = 1; i <= 90; ++i) {
        Pose p;
        p.turn = turn * static_cast<float>(i) / 90.0f;
        path.push_back({0, p, Segment::Turn, true});
    }
    Pose turned;
    turned.turn = turn;
    hold(60, Segment::Turn, true, turned);
    for (int i = 1; i <= 90; ++i) {
        Pose p;
        p.turn = turn * (1.0f - static_cast<float>(i) / 90.0f);
        path.push_back({0, p, Segment::Turn, true});
    }
    hold(30, Segment::Turn, true);
    // The pan and the zoom once more, with a strobe frame every half second,
    // at every phase of the capture cadence.
    std::vector<Pose> moves;
    for (int dir : {1, -1}) {
        const float from = dir > 0 ? 0.0f : speed * leg * static_cast<float>(kStep);
        for (int i = 1; i <= leg; ++i) {
            Pose p;
            p.dx = from + static_cast<float>(dir) * speed * static_cast<float>(i * kStep);
            moves.push_back(p);
        }
    }
    for (int i = 1; i <= zoomFrames; ++i) {
        Pose p;
        p.zoom = 1.0f + (kZoom - 1.0f) * static_cast<float>(i) / zoomFrames;
        moves.push_back(p);
    }
    for (int i = 1; i <= 120; ++i) {
        Pose p;
        p.zoom = kZoom + (1.0f - kZoom) * static_cast<float>(i) / 120.0f;
        moves.push_back(p);
    }
    for (size_t i = 0; i < moves.size(); ++i) {
        const size_t k = i / kStrobeEvery;
        const bool strobe = i % kStrobeEvery == k % 4;
        path.push_back({kFirst, moves[i], Segment::Strobe, false, strobe ? kStrobeGain : 1.0f});
    }
    // The light fading to near black in 1.5 s, held 0.5 s, up to x1.6 in 2 s
    // and back in 1 s.
    const auto ramp = [&](int frames, float from, float to) {
        for (int i = 1; i <= frames; ++i)
            path.push_back({kFirst, Pose{}, Segment::Ramp, false,
                            from + (to - from) * static_cast<float>(i) / static_cast<float>(frames)});
    };
    ramp(90, 1.0f, 0.05f);
    ramp(30, 0.05f, 0.05f);
    ramp(120, 0.05f, 1.6f);
    ramp(60, 1.6f, 1.0f);
    hold(60, Segment::Between, false);
    for (int i = 0; i < 180; ++i) path.push_back({kDropped, Pose{}, Segment::Cut, true});
    for (int i = 0; i < 180; ++i) path.push_back({kFirst, Pose{}, Segment::Between, false});
    for (int i = 0; i < 150; ++i) path.push_back({kSameFraming, Pose{}, Segment::Cut2, true});
    // One face leaves by the left edge; the others stay in the picture.
    const float leaveSpeed = kLeaveSpeed * faceHeightPx;
    const int leaveFrames = static_cast<int>(std::ceil(leaveDistancePx / (leaveSpeed * kStep)));
    for (int i = 1; i <= leaveFrames + 90; ++i) {
        Pose p;
        p.dx = -std::min(leaveDistancePx, leaveSpeed * static_cast<float>(i * kStep));
        path.push_back({kSameFraming, p, Segment::Leave, true});
    }
    return path;
}

// ---- figures ----

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t i = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

double mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0.0 : s / static_cast<double>(v.size());
}

// Mean of the largest third over the mean of the smallest third.
double thirdsRatio(std::vector<double> v) {
    if (v.size() < 3) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t third = v.size() / 3;
    double low = 0, high = 0;
    for (size_t i = 0; i < third; ++i) {
        low += v[i];
        high += v[v.size() - 1 - i];
    }
    return low > 0 ? high / low : 0.0;
}

// One face of the first photo, followed along the path.
struct Follow {
    Point annotated;     // at rest
    float heightPx = 0;  // annotated, at rest
    // The track's own place, averaged over the eight places, and its roll on
    // the still photo: the references the moving picture carries along. Also
    // its place on the still photo alone, for comparison.
    double placeX = 0, placeY = 0;
    int placeFrames = 0;
    Point settled{0, 0};
    double rollSum = 0;
    int settledFrames = 0;
    float settledRoll = 0;
    // The previous frame's track, for the per-frame step.
    int lastIndex = -1, lastHits = 0;
    size_t lastCount = 0;
    Point lastCentre{0, 0};
    float lastRoll = 0;
    // Per segment: steps and distances in face heights, roll errors in degrees.
    std::vector<double> stillSteps, stillRollSteps, panSteps, panLag, panLagStill, panTrail, zoomLag, rollErr,
        rollTurning, rollHeld;
    int lost = 0;  // measured frames without a track near the face
};

struct Result {
    double jitter = 0, stepRatio = 0, panLag = 0, zoomLag = 0, rollErr = 0;
    int cutClear = -1, cutVisible = -1, cut2Clear = -1, cut2Visible = -1, leaveClear = -1, falseCuts = 0;
};

// One change of photo, watched on the drawn faces.
struct CutWatch {
    int start = -1;               // path frame of the new photo
    std::uint32_t lastOldId = 0;  // tracks up to this id belong to the old photo
    std::vector<Point> newFaces;
    float newHeight = 1;
    int clear = -1, visible = -1;
    int seen = 0;        // new shots the tracker saw in the cut's window
    float distance = 0;  // the picture's distance to the one before, at the cut
};

class Run {
public:
    Run(const facetest::Photo& first, const facetest::Photo& second, const facetest::Photo& third, bool pacedRun,
        float smoothingValue)
        : paced(pacedRun), smoothing(smoothingValue) {
        framings[kFirst] = frameFaces(first, 0.0f);
        framings[kDropped] = frameFaces(second, kCutDrop);
        framings[kSameFraming] = frameFaces(third, 0.0f);
        for (const facetest::Face& f : first.faces) {
            Follow follow;
            follow.annotated = atRest(framings[0], f);
            follow.heightPx = f.h * static_cast<float>(first.picture.height) * framings[0].scale;
            faces.push_back(follow);
        }
        for (int photo : {kDropped, kSameFraming}) {
            CutWatch& w = cuts[photo == kDropped ? 0 : 1];
            const facetest::Photo& p = *framings[photo].photo;
            for (const facetest::Face& f : p.faces) w.newFaces.push_back(atRest(framings[photo], f));
            w.newHeight = p.faces[0].h * static_cast<float>(p.picture.height) * framings[photo].scale;
        }
        // The leftmost face of the third photo is the one that leaves.
        const std::vector<Point>& third3 = cuts[1].newFaces;
        leaving = static_cast<int>(
            std::min_element(third3.begin(), third3.end(), [](Point a, Point b) { return a.x < b.x; }) -
            third3.begin());
        leaveDistance = third3[static_cast<size_t>(leaving)].x + 1.5f * cuts[1].newHeight;
    }

    bool execute(Result& r) {
        if (!context.create()) {
            std::fprintf(stderr, "motion_bench: no OpenGL context: %s\n", context.error().c_str());
            return false;
        }
        host.attach(plugMain, SetLogCallback);
        void* instance = host.instantiate(kWidth, kHeight);
        if (!instance) {
            std::fprintf(stderr, "motion_bench: the plug-in refused an instance\n");
            return false;
        }
        Moravelle& effect = effectOf(instance);
        effect.clock = steppedClock;
        if (smoothing >= 0.0f) host.setFloat(instance, host.paramIndex("Smoothing"), smoothing);
        input = offline_host::makeTexture(kWidth, kHeight, nullptr);
        output = offline_host::makeTarget(kWidth, kHeight);

        float meanHeight = 0;
        for (const Follow& f : faces) meanHeight += f.heightPx;
        meanHeight /= static_cast<float>(std::max<size_t>(1, faces.size()));
        const std::vector<PathFrame> path = makePath(meanHeight, leaveDistance);
        MoravelleProbe probe(effect);
        int photoShown = -1, photoChange = -1, cutsBefore = 0;
        const auto start = std::chrono::steady_clock::now();
        auto due = start;
        for (size_t i = 0; i < path.size(); ++i) {
            const PathFrame& pf = path[i];
            CutWatch* cut = pf.photo == kDropped ? &cuts[0] : pf.photo == kSameFraming ? &cuts[1] : nullptr;
            if (pf.photo != photoShown) {
                camera.setPhoto(framings[pf.photo]);
                placingCamera.setPhoto(framings[pf.photo]);
                photoShown = pf.photo;
                photoChange = static_cast<int>(i);
                if (cut) {
                    cut->start = photoChange;
                    for (const fx::FaceTrack& t : effect.tracker.tracks)
                        cut->lastOldId = std::max(cut->lastOldId, t.id);
                }
            }
            const auto drawStart = std::chrono::steady_clock::now();
            offline_host::updateTexture(input,
                                        (pf.segment == Segment::Place ? placingCamera : camera).draw(pf.pose, pf.gain));
            const auto callStart = std::chrono::steady_clock::now();
            host.processFrame(instance, input.texture, kWidth, kHeight, output.framebuffer);
            offline_host::finish();  // the host's buffer swap
            const auto callEnd = std::chrono::steady_clock::now();
            drawSeconds += std::chrono::duration<double>(callStart - drawStart).count();
            callSeconds += std::chrono::duration<double>(callEnd - callStart).count();
            if (paced) {
                due += std::chrono::microseconds(16667);
                std::this_thread::sleep_until(due);
            }
            const std::vector<fx::FaceTrack>& tracks = effect.tracker.tracks;
            if (pf.photo == kFirst) see(pf, tracks);
            const std::vector<fx::FaceTrack>& drawn = probe.frameFaces();
            if (cut && (pf.segment == Segment::Cut || pf.segment == Segment::Cut2))
                seeCut(static_cast<int>(i) - cut->start + 1, drawn, *cut);
            if (pf.segment == Segment::Leave) seeLeave(pf, drawn);
            seeShots(pf, static_cast<int>(i) - photoChange, effect.tracker, cutsBefore, cut, r);
        }
        r.cutClear = cuts[0].clear;
        r.cutVisible = cuts[0].visible;
        r.cut2Clear = cuts[1].clear;
        r.cut2Visible = cuts[1].visible;
        r.leaveClear = leaveClear;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        host.deinstantiate(instance);
        offline_host::destroy(input);
        offline_host::destroy(output);
        host.unload();
        const double frames = static_cast<double>(path.size());
        report(r, frames / seconds, 1000.0 * drawSeconds / frames, 1000.0 * callSeconds / frames);
        return true;
    }

private:
    // The confirmed, visible track nearest to `p` within half a face height.
    static int nearest(const std::vector<fx::FaceTrack>& tracks, Point p, float heightPx) {
        int best = -1;
        float bestDistance = 0.5f * heightPx;
        for (size_t i = 0; i < tracks.size(); ++i) {
            const fx::FaceTrack& t = tracks[i];
            if (!t.confirmed || t.visibility <= 0.01f) continue;
            const float d = std::hypot(t.cx * kWidth - p.x, t.cy * kHeight - p.y);
            if (d <= bestDistance) {
                best = static_cast<int>(i);
                bestDistance = d;
            }
        }
        return best;
    }

    void see(const PathFrame& pf, const std::vector<fx::FaceTrack>& tracks) {
        seeFaces(pf, tracks);
        lastPose = pf.pose;
    }

    void seeFaces(const PathFrame& pf, const std::vector<fx::FaceTrack>& tracks) {
        for (Follow& f : faces) {
            const Point placed{f.annotated.x + static_cast<float>(f.placeX / std::max(1, f.placeFrames)),
                               f.annotated.y + static_cast<float>(f.placeY / std::max(1, f.placeFrames))};
            const Point expected = place(pf.pose, placed);
            const float height = f.heightPx * pf.pose.zoom;
            const int index = nearest(tracks, expected, height);
            if (index < 0) {
                if (pf.measured) ++f.lost;
                f.lastIndex = -1;
                continue;
            }
            const fx::FaceTrack& t = tracks[static_cast<size_t>(index)];
            const Point centre{t.cx * kWidth, t.cy * kHeight};
            // Tracks keep their order: the same index, count and no fewer
            // detections is the same track.
            const bool sameTrack = index == f.lastIndex && tracks.size() == f.lastCount && t.hits >= f.lastHits;
            const double step =
                sameTrack ? std::hypot(centre.x - f.lastCentre.x, centre.y - f.lastCentre.y) / height : -1.0;
            f.lastIndex = index;
            f.lastHits = t.hits;
            f.lastCount = tracks.size();
            f.lastCentre = centre;
            const double rollStep =
                sameTrack ? std::fabs(std::remainder(t.roll - f.lastRoll, 2.0f * kPi)) * 180.0 / kPi : -1.0;
            f.lastRoll = t.roll;
            if (!pf.measured) continue;
            const double distance = std::hypot(centre.x - expected.x, centre.y - expected.y) / height;
            switch (pf.segment) {
            case Segment::Place: {
                const Point at = place(pf.pose, f.annotated);
                f.placeX += centre.x - at.x;
                f.placeY += centre.y - at.y;
                ++f.placeFrames;
                break;
            }
            case Segment::Still:
                if (step >= 0) f.stillSteps.push_back(step);
                if (rollStep >= 0) f.stillRollSteps.push_back(rollStep);
                f.rollSum += t.roll;
                f.settled.x = (f.settled.x * static_cast<float>(f.settledFrames) + centre.x) /
                              static_cast<float>(f.settledFrames + 1);
                f.settled.y = (f.settled.y * static_cast<float>(f.settledFrames) + centre.y) /
                              static_cast<float>(f.settledFrames + 1);
                ++f.settledFrames;
                f.settledRoll = static_cast<float>(f.rollSum / f.settledFrames);
                break;
            case Segment::Pan: {
                if (step >= 0) f.panSteps.push_back(step);
                f.panLag.push_back(distance);
                const Point fromStill = place(pf.pose, f.settled);
                f.panLagStill.push_back(std::hypot(centre.x - fromStill.x, centre.y - fromStill.y) / height);
                // Positive when the track trails the face.
                const float direction = pf.pose.dx > lastPose.dx ? 1.0f : -1.0f;
                f.panTrail.push_back((expected.x - centre.x) * direction / height);
                break;
            }
            case Segment::Zoom:
                f.zoomLag.push_back(distance);
                break;
            case Segment::Turn: {
                const float change = std::remainder(t.roll - f.settledRoll, 2.0f * kPi);
                f.rollErr.push_back(std::fabs(change - pf.pose.turn) * 180.0 / kPi);
                // Signed, while the picture turns and while it is held.
                (pf.pose.turn != lastPose.turn ? f.rollTurning : f.rollHeld)
                    .push_back((change - pf.pose.turn) * 180.0 / kPi);
                break;
            }
            default:
                break;
            }
        }
    }

    // `frame` counts from 1, the first frame of the new photo; `drawn` the
    // faces the effect drew in it.
    static void seeCut(int frame, const std::vector<fx::FaceTrack>& drawn, CutWatch& w) {
        bool oldGone = true;
        for (const fx::FaceTrack& t : drawn)
            if (t.id != 0 && t.id <= w.lastOldId && t.visibility >= 0.1f) oldGone = false;
        if (oldGone && w.clear < 0) w.clear = frame;
        bool allShown = !w.newFaces.empty();
        for (Point p : w.newFaces) {
            bool shown = false;
            for (const fx::FaceTrack& t : drawn)
                if (t.id > w.lastOldId && t.visibility > 0.5f &&
                    std::hypot(t.cx * kWidth - p.x, t.cy * kHeight - p.y) <= 0.25f * w.newHeight)
                    shown = true;
            allShown &= shown;
        }
        if (allShown && w.visible < 0) w.visible = frame;
    }

    // The faces of the third photo as the pan has moved them; a drawn face
    // belongs to the one nearest to it.
    void seeLeave(const PathFrame& pf, const std::vector<fx::FaceTrack>& drawn) {
        const std::vector<Point>& at = cuts[1].newFaces;
        const Point gone{at[static_cast<size_t>(leaving)].x + pf.pose.dx, at[static_cast<size_t>(leaving)].y};
        if (gone.x < 0.0f && leaveStart < 0) leaveStart = leaveFrame;
        float strength = 0.0f, others = 1.0f;
        for (size_t k = 0; k < at.size(); ++k) {
            float best = 0.0f;
            for (const fx::FaceTrack& t : drawn) {
                const Point c{t.cx * kWidth, t.cy * kHeight};
                size_t nearestFace = 0;
                float nearestDistance = 1e9f;
                for (size_t j = 0; j < at.size(); ++j) {
                    const float d = std::hypot(c.x - (at[j].x + pf.pose.dx), c.y - at[j].y);
                    if (d < nearestDistance) {
                        nearestDistance = d;
                        nearestFace = j;
                    }
                }
                if (nearestFace == k) best = std::max(best, t.visibility);
            }
            if (static_cast<int>(k) == leaving)
                strength = best;
            else
                others = std::min(others, best);
        }
        if (leaveStart >= 0 && strength < 0.1f && leaveClear < 0) leaveClear = leaveFrame - leaveStart + 1;
        if (others < 0.5f) ++othersLost;
        ++leaveFrame;
    }

    // New shots the tracker saw: in a cut's window they are the cut, anywhere
    // else false. The distances show the margins on either side.
    void seeShots(const PathFrame& pf, int sinceChange, const fx::FaceTracker& tracker, int& cutsBefore, CutWatch* cut,
                  Result& r) {
        const int cutsNow = tracker.shotCuts();
        const bool newShot = cutsNow > cutsBefore;
        cutsBefore = cutsNow;
        const float distance = tracker.lastShotDistance();
        if (sinceChange < kCutWindow && pf.segment != Segment::Settle) {
            if (newShot && cut) {
                ++cut->seen;
                cut->distance = distance;
            }
            return;
        }
        r.falseCuts += newShot ? 1 : 0;
        float& most = pf.segment == Segment::Strobe  ? strobeDistance
                      : pf.segment == Segment::Ramp  ? rampDistance
                      : pf.segment == Segment::Leave ? leaveDistanceMax
                                                     : pathDistance;
        most = std::max(most, distance);
        // A strobe frame that the tracker captured, in the synchronous run.
        if (pf.gain == kStrobeGain && tracker.detectCount() > lastPasses) ++strobesCaptured;
        lastPasses = tracker.detectCount();
    }

    void report(Result& r, double fps, double drawMs, double callMs) {
        const char* mode = paced ? "worker thread, paced at 60 frames a second" : "detection inside the frame";
        std::printf(
            "motion (%s): %.1f frames a second (%.1f ms a frame making the picture, %.1f ms in the plug-in and its "
            "drawing); figures in %% of the face height, degrees, frames\n",
            mode, fps, drawMs, callMs);
        std::vector<double> still, pan, panLag, panLagStill, panTrail, zoomLag, roll;
        for (size_t k = 0; k < faces.size(); ++k) {
            const Follow& f = faces[k];
            std::printf(
                "  face %zu (at %.0f, %.0f, %.0f px high): placed at (%+.1f, %+.1f) px | still p99 %.3f max %.3f, roll "
                "step p99 %.3f deg | pan ratio %.2f lag %.2f (from the still place %.2f) | zoom lag %.2f | roll err "
                "%.2f (signed: turning %.2f, held %.2f) | frames without a track %d\n",
                k, f.annotated.x, f.annotated.y, f.heightPx, f.placeX / std::max(1, f.placeFrames),
                f.placeY / std::max(1, f.placeFrames), 100 * percentile(f.stillSteps, 0.99),
                100 * (f.stillSteps.empty() ? 0.0 : *std::max_element(f.stillSteps.begin(), f.stillSteps.end())),
                percentile(f.stillRollSteps, 0.99), thirdsRatio(f.panSteps), 100 * mean(f.panLag),
                100 * mean(f.panLagStill), 100 * mean(f.zoomLag), mean(f.rollErr), mean(f.rollTurning),
                mean(f.rollHeld), f.lost);
            still.insert(still.end(), f.stillSteps.begin(), f.stillSteps.end());
            pan.insert(pan.end(), f.panSteps.begin(), f.panSteps.end());
            panLag.insert(panLag.end(), f.panLag.begin(), f.panLag.end());
            panLagStill.insert(panLagStill.end(), f.panLagStill.begin(), f.panLagStill.end());
            panTrail.insert(panTrail.end(), f.panTrail.begin(), f.panTrail.end());
            zoomLag.insert(zoomLag.end(), f.zoomLag.begin(), f.zoomLag.end());
            roll.insert(roll.end(), f.rollErr.begin(), f.rollErr.end());
        }
        r.jitter = 100 * percentile(still, 0.99);
        r.stepRatio = thirdsRatio(pan);
        r.panLag = 100 * mean(panLag);
        r.zoomLag = 100 * mean(zoomLag);
        r.rollErr = mean(roll);
        std::printf("  still: %zu steps, p50 %.3f p99 %.3f\n", still.size(), 100 * percentile(still, 0.5), r.jitter);
        std::printf(
            "  pan: %zu steps, p50 %.3f, largest third over smallest %.2f; lag %.2f (max %.2f), of it trailing the "
            "face %.2f; from the place on the still photo alone %.2f\n",
            pan.size(), 100 * percentile(pan, 0.5), r.stepRatio, r.panLag, 100 * percentile(panLag, 1.0),
            100 * mean(panTrail), 100 * mean(panLagStill));
        std::printf("  zoom: lag %.2f (max %.2f)\n", r.zoomLag, 100 * percentile(zoomLag, 1.0));
        std::printf("  turn: roll error %.2f (max %.2f)\n", r.rollErr, percentile(roll, 1.0));
        std::printf(
            "  cuts (drawn faces): to a photo whose faces lie elsewhere, old faces below 0.1 in %d frames, every new "
            "face above 0.5 in %d; to a photo at the same framing, %d and %d (-1: never)\n",
            r.cutClear, r.cutVisible, r.cut2Clear, r.cut2Visible);
        std::printf(
            "  leave: the face below 0.1 %d frames after its centre left the picture; %d frames with another "
            "face below 0.5\n",
            r.leaveClear, othersLost);
        std::printf(
            "  shots: %d false cuts; cuts seen %d and %d times; distance to the picture before (a cut above %.2f): "
            "at the cuts %.2f and %.2f, elsewhere at most %.2f on the path, %.2f with strobes (%d strobe frames "
            "captured), %.2f with the light ramp, %.2f in the leaving pan\n",
            r.falseCuts, cuts[0].seen, cuts[1].seen, static_cast<double>(fx::ShotWatch::kCutDistance),
            static_cast<double>(cuts[0].distance), static_cast<double>(cuts[1].distance),
            static_cast<double>(pathDistance), static_cast<double>(strobeDistance), strobesCaptured,
            static_cast<double>(rampDistance), static_cast<double>(leaveDistanceMax));
    }

    const bool paced;
    const float smoothing;
    Framing framings[kPhotos];
    std::vector<Follow> faces;
    CutWatch cuts[2];
    int leaving = 0;  // the face of the third photo that leaves
    float leaveDistance = 0;
    int leaveFrame = 0, leaveStart = -1, leaveClear = -1, othersLost = 0;
    float pathDistance = 0, strobeDistance = 0, rampDistance = 0, leaveDistanceMax = 0;
    int strobesCaptured = 0, lastPasses = 0;
    double drawSeconds = 0, callSeconds = 0;
    Pose lastPose;
    Camera camera, placingCamera;
    offline_host::GlContext context;
    offline_host::PluginHost host;
    offline_host::HostTexture input, output;
};

void printLine(const char* label, const Result& r) {
    std::printf(
        "%s: still_jitter_p99 %.3f pan_step_ratio %.2f pan_lag %.2f zoom_lag %.2f roll_err %.2f cut_clear_frames %d "
        "cut_visible_frames %d cut2_clear_frames %d leave_clear_frames %d false_cuts %d\n",
        label, r.jitter, r.stepRatio, r.panLag, r.zoomLag, r.rollErr, r.cutClear, r.cutVisible, r.cut2Clear,
        r.leaveClear, r.falseCuts);
    std::fflush(stdout);
}

bool loadPhoto(const char* name, facetest::Photo& photo) {
    std::string error;
    if (!facetest::loadPhoto(std::string(QM_PHOTO_DIR) + "/" + name, QM_TRUTH_JSON, photo, error) ||
        photo.faces.empty()) {
        std::fprintf(stderr, "motion_bench: %s: %s\n", name, error.empty() ? "no annotated faces" : error.c_str());
        return false;
    }
    return true;
}

int runOnce(bool paced, float smoothing) {
    // Read once per process, before the first instance.
    if (paced)
        unsetenv("QIVORA_FACE_SYNC");
    else
        setenv("QIVORA_FACE_SYNC", "1", 1);
    facetest::Photo first, second, third;
    if (!loadPhoto("sample1.jpg", first) || !loadPhoto("sample3.jpg", second) || !loadPhoto("sample2.jpg", third))
        return 1;
    Run run(first, second, third, paced, smoothing);
    Result r;
    if (!run.execute(r)) return 1;
    printLine(paced ? "motion_paced" : "motion", r);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    float smoothing = -1.0f;  // below 0: the parameter's default
    bool paced = false, both = true;
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        if (k == "--smoothing" && i + 1 < argc) {
            smoothing = static_cast<float>(std::atof(argv[++i]));
        } else if (k == "--paced") {
            paced = true;
            both = false;
        } else if (k == "--only-synchronous") {
            both = false;
        } else {
            std::fprintf(stderr, "usage: motion_bench [--smoothing S] [--only-synchronous | --paced]\n");
            return 2;
        }
    }
    if (both) {
        // The worker's run in a process of its own: the detection mode is
        // read once per process.
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) std::exit(runOnce(true, smoothing));
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::fprintf(stderr, "motion_bench: the paced run failed\n");
    }
    return runOnce(paced, smoothing);
}
