// The plug-in as a host drives it, with the test photos as the input
// texture and frames through plugMain: every annotated face gets a confirmed,
// visible track at its place; a turned photo gives the turn as roll; the
// debug line comes every 30 frames. The plug-in is linked into this program
// so that the test can read its tracks; the suite runs once with the worker
// and once with QIVORA_FACE_SYNC=1.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

#include "effect/moravelle.h"
#include "fx/face/face_sync_mode.h"
#include "offline_host/ffgl_host.h"
#include "offline_host/gl_context.h"
#include "offline_host/host_gl.h"
#include "tests/effect/linked_plugin.h"
#include "tests/face/face_photos.h"
#include "tests/face/thread_count.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kPlace = 0.2f;  // in face heights

double g_clock = 0.0;
double steppedClock() { return g_clock += 1.0 / 60.0; }

const std::vector<facetest::Photo>& photos() {
    static std::vector<facetest::Photo> all;
    static std::string error;
    if (all.empty() && error.empty() && !facetest::loadPhotos(QM_PHOTO_DIR, QM_TRUTH_JSON, all, error))
        ADD_FAILURE() << error;
    return all;
}

class FaceHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(context.create()) << context.error();
        host.attach(plugMain, SetLogCallback);
        ASSERT_FALSE(photos().empty());
    }
    void TearDown() override {
        close();
        host.unload();
        unsetenv("QIVORA_FACE_DEBUG");
    }

    // An instance at the picture's size with the picture as its input.
    void open(const facetest::Picture& picture) {
        close();
        const int threads = settledThreadCount();
        instance =
            host.instantiate(static_cast<std::uint32_t>(picture.width), static_cast<std::uint32_t>(picture.height));
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(processThreadCount(), threads + (sync ? 0 : 1)) << "a worker per instance, none when synchronous";
        effect = &effectOf(instance);
        effect->clock = steppedClock;  // 1/60 s a frame, however long the machine takes
        ASSERT_TRUE(host.setFloat(instance, host.paramIndex("Max Faces"), 8.0f));
        width = picture.width;
        height = picture.height;
        input = offline_host::makeTexture(width, height, picture.rgba.data());
        output = offline_host::makeTarget(width, height);
    }
    void close() {
        if (instance) {
            EXPECT_TRUE(host.deinstantiate(instance));
        }
        instance = nullptr;
        offline_host::destroy(input);
        offline_host::destroy(output);
    }
    void frame(bool waitForTheWorker = true) {
        ASSERT_TRUE(host.processFrame(instance, input.texture, static_cast<std::uint32_t>(width),
                                      static_cast<std::uint32_t>(height), output.framebuffer));
        if (!waitForTheWorker) return;
        // A host waiting for its display, on a machine where every pass ends
        // within the frame it starts in, whatever this build's speed: the
        // clock steps 1/60 s a frame, the renderer has drawn each frame before
        // the next (the host's buffer swap), and the worker gets the time it
        // needs. Without the swap, frames here follow each other far faster
        // than the renderer draws them, and a read-back, which never waits on
        // the render thread, is done only when the renderer has caught up,
        // dozens of frames later.
        offline_host::finish();
        if (!sync) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (effect->tracker.detecting() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The confirmed, visible track nearest to the face, within a fifth of its
    // height of the annotated centre. The detector's own boxes lie up to 0.17
    // face heights from the annotated centres (two of the 22 faces beyond a
    // tenth, at every detection size): that is the detector's placement, which
    // a tracker can only follow.
    const fx::FaceTrack* trackOn(const facetest::Face& f) const {
        const fx::FaceTrack* best = nullptr;
        float bestDistance = kPlace * f.h;
        for (const fx::FaceTrack& t : effect->tracker.tracks) {
            if (!t.confirmed || t.visibility <= 0.01f) continue;
            const float d = facetest::distanceInHeights(t.cx, t.cy, f.cx, f.cy, aspect());
            if (d <= bestDistance) {
                best = &t;
                bestDistance = d;
            }
        }
        return best;
    }
    bool everyFaceTracked(const std::vector<facetest::Face>& faces) const {
        for (const facetest::Face& f : faces)
            if (!trackOn(f)) return false;
        return true;
    }
    // Frames until every face has its track; -1 after `limit` frames.
    int framesUntilTracked(const std::vector<facetest::Face>& faces, int limit = 300) {
        for (int i = 1; i <= limit; ++i) {
            frame();
            if (everyFaceTracked(faces)) return i;
        }
        return -1;
    }
    float aspect() const { return static_cast<float>(width) / static_cast<float>(height); }
    std::string describeTracks() const {
        std::ostringstream s;
        for (const fx::FaceTrack& t : effect->tracker.tracks)
            s << " (" << t.cx << ", " << t.cy << " h " << t.h << " vis " << t.visibility << " hits " << t.hits
              << " roll " << t.roll * 180 / kPi << ")";
        return s.str();
    }
    void expectEveryFaceTracked(const facetest::Photo& photo) {
        const int frames = framesUntilTracked(photo.faces);
        ASSERT_GT(frames, 0) << photo.file << ": tracks" << describeTracks();
        // Within a few frames: a capture, its read-back (a frame later with the
        // worker), a pass, and 0.05 s on a second pass confirms (4 frames when
        // synchronous, 6 with the worker).
        EXPECT_LE(frames, 8) << photo.file;
        // And nothing visible where there is no face.
        for (const fx::FaceTrack& t : effect->tracker.tracks) {
            if (t.visibility <= 0.01f) continue;
            bool onAFace = false;
            for (const facetest::Face& f : photo.faces)
                onAFace |= facetest::distanceInHeights(t.cx, t.cy, f.cx, f.cy, aspect()) <= kPlace * f.h;
            EXPECT_TRUE(onAFace) << photo.file << ": a visible track at " << t.cx << ", " << t.cy;
        }
    }

    const bool sync = fx::faceSyncMode();
    offline_host::GlContext context;
    offline_host::PluginHost host;
    void* instance = nullptr;
    Moravelle* effect = nullptr;
    int width = 0, height = 0;
    offline_host::HostTexture input, output;
};

TEST_F(FaceHost, SettingsFromTheDetectionParameters) {
    open(photos()[0].picture);
    const std::uint32_t size = host.paramIndex("Detection Size"), faces = host.paramIndex("Max Faces");
    const std::uint32_t confidence = host.paramIndex("Min Confidence"), smoothing = host.paramIndex("Smoothing");
    const struct {
        float detectionSize, maxFaces, minConfidence, smoothing;
        int detectSize, faces;
    } cases[] = {
        {0, 4, 0.55f, 0.6f, 320, 4},    {1, 1, 0.3f, 0.0f, 480, 1},
        {2, 8, 0.95f, 1.0f, 640, 8},    {1, 2.5f, 0.5f, 0.5f, 480, 3},  // halves away from zero
        {1, 2.49f, 0.5f, 0.5f, 480, 2},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(host.setFloat(instance, size, c.detectionSize));
        ASSERT_TRUE(host.setFloat(instance, faces, c.maxFaces));
        ASSERT_TRUE(host.setFloat(instance, confidence, c.minConfidence));
        ASSERT_TRUE(host.setFloat(instance, smoothing, c.smoothing));
        const fx::FaceTrackerSettings s = effect->trackerSettings();
        EXPECT_EQ(s.detectSize, c.detectSize) << c.detectionSize;
        EXPECT_EQ(s.maxFaces, c.faces) << c.maxFaces;
        EXPECT_FLOAT_EQ(s.minConfidence, c.minConfidence);
        EXPECT_FLOAT_EQ(s.smoothing, c.smoothing);
        EXPECT_FLOAT_EQ(s.detectRate, 20.0f);
    }
    // One face at most: the first photo's three faces give one track.
    ASSERT_TRUE(host.setFloat(instance, faces, 1.0f));
    for (int i = 0; i < 12; ++i) frame();
    EXPECT_EQ(effect->tracker.tracks.size(), 1u) << describeTracks();
}

TEST_F(FaceHost, EveryFaceOfEveryPhotoIsTrackedAtItsPlace) {
    for (const facetest::Photo& photo : photos()) {
        SCOPED_TRACE(photo.file);
        open(photo.picture);
        expectEveryFaceTracked(photo);
    }
}

TEST_F(FaceHost, TrackedWithAnOpenGLErrorLeftPendingByTheHost) {
    host.leaveGlErrorPending = true;
    const facetest::Photo& photo = photos()[0];
    open(photo.picture);
    expectEveryFaceTracked(photo);
}

TEST_F(FaceHost, FirstResultsInTheFrameOfTheCaptureOnlyWhenSynchronous) {
    open(photos()[0].picture);
    frame();
    // Asynchronously the read-back starts in the next frame at the earliest.
    EXPECT_EQ(effect->tracker.detectCount(), sync ? 1 : 0);
    // Synchronously the faces of that pass have started their tracks in the
    // same frame, not in the next one.
    EXPECT_EQ(effect->tracker.tracks.size(), sync ? photos()[0].faces.size() : 0u);
}

TEST_F(FaceHost, ATurnedPhotoGivesItsTurnAsRoll) {
    // Each face keeps its own lean, so the turn shows as the change of its roll.
    struct Case {
        const char* file;
        float leanWithin;  // degrees every face leans at most, upright
    } cases[] = {
        {"sample6.jpg", 15.0f},  // faces near upright (within 12 degrees)
        // A face in profile, whose hidden eye the detector can only guess,
        // and a face leaning 22 degrees.
        {"sample2.jpg", 30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const facetest::Photo* upright = nullptr;
        for (const facetest::Photo& p : photos())
            if (p.file == c.file) upright = &p;
        ASSERT_NE(upright, nullptr);
        std::vector<float> rolls;
        for (const float degrees : {0.0f, 20.0f, -20.0f}) {
            SCOPED_TRACE(degrees);
            const facetest::Photo photo = facetest::rotated(*upright, degrees);
            open(photo.picture);
            ASSERT_GT(framesUntilTracked(photo.faces), 0) << describeTracks();
            for (int i = 0; i < 24; ++i) frame();  // roll follows at a rate of 10 a second: 98 % in 0.4 s
            for (size_t k = 0; k < photo.faces.size(); ++k) {
                const fx::FaceTrack* t = trackOn(photo.faces[k]);
                ASSERT_NE(t, nullptr) << describeTracks();
                const float roll = t->roll * 180.0f / kPi;
                if (degrees == 0.0f) {
                    rolls.push_back(roll);
                    EXPECT_LT(std::fabs(roll), c.leanWithin) << "face " << k;
                    continue;
                }
                // A face near upright leans the turn's way.
                if (std::fabs(rolls[k]) < 12.0f) {
                    EXPECT_GT(roll * degrees, 0.0f) << "face " << k << " roll " << roll;
                }
                EXPECT_NEAR(roll - rolls[k], degrees, 5.0f) << "face " << k << " roll " << roll << " from " << rolls[k];
            }
        }
    }
}

TEST_F(FaceHost, DebugLineEveryThirtyFrames) {
    const facetest::Photo& photo = photos()[0];
    open(photo.picture);
    ASSERT_TRUE(host.setFloat(instance, host.paramIndex("Detection Size"), 0.0f));  // "Fast" is enough here
    setenv("QIVORA_FACE_DEBUG", "", 1);                                             // set, even when empty
    testing::internal::CaptureStderr();
    for (int i = 0; i < 61; ++i) frame();
    unsetenv("QIVORA_FACE_DEBUG");
    for (int i = 0; i < 30; ++i) frame();  // frame 90 prints nothing now
    const std::string err = testing::internal::GetCapturedStderr();

    const std::regex line(R"(\[moravelle\] frame (\d+) faces (\d+) det (\d+) \((\d+\.\d) ms\))");
    std::vector<int> frames, faces, passes;
    std::istringstream lines(err);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << "unexpected line: " << l;
        frames.push_back(std::stoi(m[1]));
        faces.push_back(std::stoi(m[2]));
        passes.push_back(std::stoi(m[3]));
    }
    EXPECT_EQ(frames, (std::vector<int>{0, 30, 60}));
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(faces[0], 0);
    EXPECT_EQ(passes[0], sync ? 1 : 0);
    EXPECT_GE(passes[2], passes[1]);
    if (sync) {
        // Captures at frames 0, 3, 6 ...: 21 passes by frame 60, every face in view.
        EXPECT_EQ(passes[2], 21);
        EXPECT_EQ(faces[1], static_cast<int>(photo.faces.size()));
        EXPECT_EQ(faces[2], static_cast<int>(photo.faces.size()));
    }
}

TEST_F(FaceHost, FiftyInstancesComeAndGo) {
    // Each with a frame, so that its worker may be mid-pass when it goes; the
    // sanitizer builds check that nothing leaks.
    const facetest::Photo& photo = photos()[0];
    const int threads = settledThreadCount();
    for (int i = 0; i < 50; ++i) {
        open(photo.picture);
        ASSERT_TRUE(host.setFloat(instance, host.paramIndex("Detection Size"), 0.0f));  // shorter passes to wait for
        frame(false);
        offline_host::finish();  // the capture is drawn: the next frame reads it back and hands it to the worker
        frame(false);
        close();
    }
    EXPECT_EQ(settledThreadCount(), threads);
}

}  // namespace
