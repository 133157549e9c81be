// Whole frames through plugMain with injected faces: the fallbacks of "When No
// Face", the beat envelope, the debug line, the face limit, and the OpenGL
// state the host gets back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "fx/face/track_update.h"
#include "fx/gl.h"
#include "fx/gl_loader.h"
#include "fx/shader_program.h"
#include "offline_host/host_gl.h"
#include "tests/effect/linked_plugin_fixture.h"
#include "tests/effect/moravelle_probe.h"
#include "tests/picture/picture_test_images.h"

using namespace fxgl;

namespace {

// Renders frames of the linked plug-in into a 160 by 120 target and checks them from two sides:
// the item list, particles and beat envelope read through the probe, and the pixels and OpenGL
// state left after the frame. A test sets parameters, injects face tracks in place of detections,
// calls frame() to advance time and draw, then reads the results. Injected faces stay in force
// over later frames until the next inject(), so an empty list has to be injected to make the faces
// go away. Most expected numbers come from the ring's geometry in pixels, worked out from kW, kH
// and the face's size.
constexpr int kW = 160, kH = 120;

// Opens a layer on a flat grey picture and hands each test the effect with its probe. SetUp turns
// sparkles, bob and wobble off, so an item's place follows from the face and the ring alone; a
// test that wants one of them turns it on again.
class EffectFrame : public LinkedLayerTest {
protected:
    void SetUp() override {
        LinkedLayerTest::SetUp();
        // With every input pixel the same opaque grey, a pixel that differs in the output was
        // drawn by the effect and owes nothing to picture content.
        std::vector<std::uint8_t> grey(kW * kH * 4, 90);
        for (size_t i = 3; i < grey.size(); i += 4) grey[i] = 255;
        inputPixels = grey;
        openLayer(kW, kH, grey);
        // A fatal failure inside openLayer returns from that helper alone, not from SetUp. Without
        // this check effectOf would be asked about an instance that may not exist.
        if (HasFatalFailure()) return;
        effect = &effectOf(instance);
        probe = std::make_unique<MoravelleProbe>(*effect);
        set(effect->pExtraSparkles, 0.0f);
        set(effect->pBob, 0.0f);
        set(effect->pWobble, 0.0f);
    }
    // The ASSERT leaves this helper but not the calling test: a refused parameter marks the test
    // as failed while its later lines still run.
    void set(int handle, float value) { ASSERT_TRUE(setParam(static_cast<std::uint32_t>(handle), value)); }
    // An empty vector passes a count of zero, which means "no face now" and differs from not
    // injecting at all.
    void inject(const std::vector<fx::FaceTrack>& faces) { effect->injectFaces(faces.data(), faces.size()); }

    Moravelle* effect = nullptr;
    std::unique_ptr<MoravelleProbe> probe;
    std::vector<std::uint8_t> inputPixels;
};

// Largest channel difference between output and input inside (or outside) a box.
int difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int x0, int y0, int x1, int y1,
               bool inside) {
    // The result stays 0 when no pixel is selected, so an empty selection looks like a perfect
    // match. Both pictures must hold kW * kH * 4 bytes.
    int worst = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The box is half-open, x1 and y1 excluded, and may reach beyond the picture because
            // only real pixels are visited. One condition serves both modes: a pixel is skipped
            // when its being in the box differs from what was asked.
            if ((x >= x0 && x < x1 && y >= y0 && y < y1) != inside) continue;
            for (int c = 0; c < 4; ++c) {
                const size_t i = static_cast<size_t>((y * kW + x) * 4 + c);
                // The bytes are promoted to int before the subtraction, so 10 - 200 gives -190 and
                // abs makes it 190 instead of wrapping round.
                worst = std::max(worst, std::abs(a[i] - b[i]));
            }
        }
    return worst;
}

TEST_F(EffectFrame, ManualPositionDrawsAroundTheManualFace) {
    set(effect->pWhenNoFace, 1.0f);
    set(effect->pManualX, 0.3f);
    set(effect->pManualY, 0.6f);
    set(effect->pManualSize, 0.4f);
    set(effect->pSpinSpeed, 0.7f);
    ASSERT_TRUE(frame());
    ASSERT_TRUE(frame());
    const auto items = probe->items();
    // Count and layout are not set in this test, so nine is what their defaults give with the
    // extra sparkles off.
    ASSERT_EQ(items.size(), 9u);
    // An upright face 0.4 H high and 0.78 times as wide: the ring's centre is
    // half a face above its centre, radius 0.72 x 0.78 x 0.4 H, depth 0.24 x radius.
    const float cx = 0.3f * kW, cy = 0.6f * kH + 0.5f * 0.4f * kH;
    // In numbers: the centre is at x 48, y 72 + 24 = 96, with R about 26.96 and depth about 6.47
    // pixels.
    const float R = 0.72f * 0.78f * 0.4f * kH, depth = 0.24f * R;
    for (const Item& it : items) {
        // Dividing by the two half-axes turns the ellipse into a unit circle, so the check holds
        // at whatever angle the spin has brought an item to.
        const float u = (it.x - cx) / R, v = (it.y - cy) / depth;
        EXPECT_NEAR(u * u + v * v, 1.0f, 1e-3f);
        EXPECT_EQ(it.face, 0);
    }
    const auto out = pixels();
    // The 20 pixels leave room for the size of the shapes themselves. The box becomes x 1 to 94
    // and y 69 to 122, the last rows lying above the 120 of the picture.
    const int x0 = static_cast<int>(cx - R - 20), x1 = static_cast<int>(cx + R + 20);
    const int y0 = static_cast<int>(cy - depth - 20), y1 = static_cast<int>(cy + depth + 20);
    EXPECT_GT(difference(out, inputPixels, x0, y0, x1, y1, true), 60);
    // Zero, not a small tolerance: outside the shapes the frame has to be a byte-exact copy of the
    // input.
    EXPECT_EQ(difference(out, inputPixels, x0, y0, x1, y1, false), 0);
}

TEST_F(EffectFrame, HideDrawsNothingWithoutAFace) {
    set(effect->pWhenNoFace, 0.0f);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    EXPECT_TRUE(probe->items().empty());
    EXPECT_EQ(pixels(), inputPixels);
}

TEST_F(EffectFrame, KeepLastPositionHandsOverWithoutAPop) {
    ASSERT_EQ(effect->option(effect->pWhenNoFace), 2);  // the default
    set(effect->pCount, 4.0f);
    set(effect->pSpinSpeed, 0.0f);
    inject({});
    ASSERT_TRUE(frame());
    EXPECT_TRUE(probe->items().empty());  // no face was ever seen
    EXPECT_EQ(pixels(), inputPixels);

    // Item 0 of face k's ring, wherever it is in the list (back items come first).
    const auto itemZero = [&](int k = 0) {
        // The seed names an item whatever its position in the list: 0.5 for item 0 of face 0, 31.5
        // for face 1. Both are exact in a float, so == is sound here. The number k is the face's
        // slot in this frame, not its track id.
        for (const Item& it : probe->items())
            if (it.face == k && it.seed == 31.0f * static_cast<float>(k) + 0.5f) return it;
        ADD_FAILURE() << "no item 0 of face " << k;
        return Item{};
    };
    fx::FaceTrack face = faceAt(0.4f, 0.5f, 0.2f, 0.3f);
    // The id is what tells one person from another between frames. Keeping 7 through the next
    // steps makes them the same face; the 8 used later makes a new one.
    face.id = 7;
    inject({face});
    ASSERT_TRUE(frame());
    EXPECT_FLOAT_EQ(itemZero().alpha, 1.0f);

    // The track fades out as it is lost; the kept face does not: the shapes
    // stay at full strength, following the track while it is drawn...
    face.visibility = 0.5f;
    face.cx = 0.45f;
    inject({face});
    ASSERT_TRUE(frame());
    // Taken with the face at cx 0.45, the last position at which the track still counts as drawn.
    // The later checks compare against this item and not against the first position at 0.4.
    const Item last = itemZero();
    EXPECT_FLOAT_EQ(last.alpha, 1.0f);
    // ...and staying where it was last drawn once it counts as gone.
    face.visibility = 0.01f;
    face.cx = 0.9f;  // an invisible track's position is not followed
    inject({face});
    ASSERT_TRUE(frame());
    Item held = itemZero();
    EXPECT_FLOAT_EQ(held.alpha, 1.0f);
    // Following the faint track to 0.9 would move the item by 0.45 * 160 = 72 pixels.
    EXPECT_FLOAT_EQ(held.x, last.x);
    inject({});
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(frame());
    held = itemZero();
    EXPECT_FLOAT_EQ(held.alpha, 1.0f);
    EXPECT_FLOAT_EQ(held.x, last.x);
    EXPECT_FLOAT_EQ(held.y, last.y);

    // Another face arrives: the kept one fades out over half a second, step by
    // step, while the new one is drawn, and the new one is kept from then on.
    fx::FaceTrack other = faceAt(0.7f, 0.5f, 0.2f, 0.3f);
    other.id = 8;
    inject({other});
    float previous = 1.0f;
    // At a sixtieth of a second a frame, half a second is 30 frames, so 40 leaves some slack while
    // still ending the loop if the old ring never goes.
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(frame());
        const auto items = probe->items();
        if (items.size() == 4u) break;  // only the new face's ring is left
        // Four items of the arriving face and four of the kept one.
        ASSERT_EQ(items.size(), 8u);
        // The arriving face takes slot 0 and the kept one moves to slot 1, so its item 0 now has
        // to be looked up with k = 1.
        const Item keptItem = itemZero(1);
        const float kept = keptItem.alpha;
        EXPECT_FLOAT_EQ(keptItem.x, last.x);
        EXPECT_LT(kept, previous);
        // An even fade over 30 frames loses about 0.033 a frame. The limit of 0.05 lets that
        // through but catches a fade that drops in a few large steps.
        EXPECT_GT(kept, previous - 0.05f) << "a fade, not a jump";
        previous = kept;
    }
    // Asked again because the loop can also end by using up its 40 frames with both rings still
    // there.
    ASSERT_EQ(probe->items().size(), 4u);
    // The last strength seen before the ring went must already be near zero, or its removal would
    // itself be the pop.
    EXPECT_LT(previous, 0.05f);
    inject({});
    ASSERT_TRUE(frame());
    // The new centre is at x 112 and the old one at 72. The tolerance is about 21 pixels, so a
    // ring still held at the old place fails.
    EXPECT_NEAR(itemZero().x, 0.7f * kW, 0.72f * 0.78f * 0.3f * kH + 1.0f) << "the new face is kept";
}

TEST_F(EffectFrame, KeepLastPositionHoldsAFaceOnlyWhileNoOtherIsDrawn) {
    // Tracks from the tracker's own rules, detections every 3 frames: one or
    // two faces seen for 1.5 s, then the left one leaves. Beside another face
    // its shapes fade as its track does, below a tenth within 0.8 s, while
    // the other's stay; alone it is kept at full strength where it was.
    ASSERT_EQ(effect->option(effect->pWhenNoFace), 2);  // the default
    set(effect->pSpinSpeed, 0.0f);
    const float dt = 1.0f / 60.0f;
    const auto detection = [](float cx) {
        // Builds a box 0.2 wide and 0.3 high in picture fractions, with five landmark points as x,
        // y pairs. The first two are level, and everything shifts with cx, so the two people
        // differ in position alone.
        fx::FaceDetection d{};
        d.x0 = cx - 0.1f;
        d.x1 = cx + 0.1f;
        d.y0 = 0.3f;
        d.y1 = 0.6f;
        d.confidence = 0.9f;
        const float lm[10] = {cx - 0.05f, 0.5f, cx + 0.05f, 0.5f, cx, 0.45f, cx, 0.38f, cx, 0.45f};
        std::copy(lm, lm + 10, d.landmarks);
        return d;
    };
    // The strongest item near a face's centre, 0 when none.
    const auto strength = [&](float cx) {
        // The window is 32 pixels to either side. The faces stand at x 40 and 120, so the windows
        // 8 to 72 and 88 to 152 cannot pick up each other's items.
        float most = 0.0f;
        for (const Item& it : probe->items())
            if (std::fabs(it.x - cx * kW) < 0.2f * kW) most = std::max(most, it.alpha);
        return most;
    };
    for (const bool alone : {false, true}) {
        SCOPED_TRACE(alone ? "alone" : "beside another face");
        std::vector<fx::FilteredTrack> tracks;
        std::vector<fx::FaceTrack> shown;
        fx::TrackMatchScratch scratch;
        // Both rounds run on the same effect, which may still hold a face from the first. Starting
        // at 100 and then at 200 keeps a track of the second round from being taken for an earlier
        // one.
        std::uint32_t ids = 100 * (alone ? 2 : 1);
        std::vector<fx::FaceDetection> seen{detection(0.25f)};
        if (!alone) seen.push_back(detection(0.75f));
        // Everyone but the first face, which is the left one. In the round with a single face this
        // is empty.
        std::vector<fx::FaceDetection> after(seen.begin() + 1, seen.end());
        const auto step = [&](int f, const std::vector<fx::FaceDetection>& d) {
            // The tracks are updated on every frame, but the flag marks a fresh detection only
            // when f is a multiple of 3. On the two frames between, the tracks move on without
            // one.
            fx::updateTracks(tracks, scratch, dt, fx::FaceTrackerSettings{}, f % 3 == 0, d.data(),
                             static_cast<int>(d.size()), static_cast<float>(kW) / kH);
            shown.clear();
            for (fx::FilteredTrack& t : tracks) {
                // An id of 0 marks a track that has just been made. The loop variable is a
                // reference, so the number is stored in the track itself and stays with it on
                // later frames.
                if (t.id == 0) t.id = ++ids;
                shown.push_back(t);
            }
            inject(shown);
            return frame(dt);
        };
        int f = 0;
        for (; f < 90; ++f) ASSERT_TRUE(step(f, seen));
        ASSERT_FLOAT_EQ(strength(0.25f), 1.0f);
        // f is 90 here and detections fall on multiples of 3, so the left face was last detected
        // on frame 87.
        const int lastSeen = f - 3;
        int gone = -1;
        // Another 150 frames, 2.5 seconds, well beyond the 0.8 allowed. gone keeps the first frame
        // below a tenth and is not overwritten afterwards.
        for (; f < 240; ++f) {
            ASSERT_TRUE(step(f, after));
            if (!alone) {
                ASSERT_FLOAT_EQ(strength(0.75f), 1.0f) << "frame " << f;
            }
            if (gone < 0 && strength(0.25f) < 0.1f) gone = f;
        }
        if (alone) {
            // gone still holds its starting -1: the strength did not dip below a tenth on any
            // frame, so a fade followed by a return would fail as well.
            EXPECT_LT(gone, 0);
            EXPECT_FLOAT_EQ(strength(0.25f), 1.0f);
        } else {
            ASSERT_GE(gone, 0);
            // 0.8 seconds is 48 frames, counted from the last detection and not from the frame on
            // which the detections stopped including the face.
            EXPECT_LE(static_cast<float>(gone - lastSeen) * dt, 0.8f);
        }
    }
}

TEST_F(EffectFrame, MotionKeepsItsPaceAfterDaysOnStage) {
    // The ring of an upright face turns at "Spin Speed" radians a second; its
    // item 0 sits at (R sin a, lift - depth cos a) from the face centre.
    set(effect->pSpinSpeed, 1.0f);
    set(effect->pCount, 4.0f);
    const fx::FaceTrack face = faceAt(0.5f, 0.4f, 0.3f, 0.4f);
    inject({face});
    // The radius follows the larger of the face's width and 0.78 of its height. Here that is 48
    // against 37.44 pixels, so the width decides and R is 34.56.
    const float hpx = face.h * kH, R = 0.72f * std::max(0.78f * hpx, face.w * kW);
    const float depth = (0.4f * 0.3f + 0.12f) * R, lift = 0.5f * hpx;
    const auto ringAngle = [&] {
        Item it{};
        for (const Item& i : probe->items())
            if (i.seed == 0.5f) it = i;  // item 0, wherever the back-first order puts it
        // The inverse of the formula above: dividing out R and depth leaves sin a and cos a, and
        // atan2 gives the angle over the full circle.
        return std::atan2((it.x - face.cx * kW) / R, (lift - (it.y - face.cy * kH)) / depth);
    };
    // A thousand hours are 3.6 million seconds, where neighbouring floats lie 0.25 apart. A clock
    // kept in float would lose a step of a sixtieth entirely.
    for (const double hours : {0.0, 10.0, 150.0, 1000.0}) {
        SCOPED_TRACE(hours);
        probe->setMotionTime(hours * 3600.0);
        // This frame only sets the starting angle. Both angles are read after the clock was moved,
        // so the jump in time itself is not measured.
        ASSERT_TRUE(frame());
        const float a = ringAngle();
        ASSERT_TRUE(frame());
        float step = ringAngle() - a;
        // atan2 wraps at pi. Going from 3.135 to -3.1315 reads as -6.2665, and adding a full turn
        // gives back the true 0.0167.
        if (step < -3.14159f) step += 6.2831853f;
        EXPECT_NEAR(step, 1.0f / 60.0f, 1e-3f) << "one frame turns the ring by a sixtieth of a radian";
    }
}

TEST_F(EffectFrame, ParticlesAgeWhileNoFaceIsDrawn) {
    set(effect->pWhenNoFace, 0.0f);
    set(effect->pLayout, 3.0f);
    set(effect->pCount, 24.0f);
    inject({faceAt(0.5f, 0.5f, 0.2f, 0.3f)});
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(frame(0.05));
    ASSERT_FALSE(probe->particles().empty());
    EXPECT_FALSE(probe->items().empty());
    inject({});
    // Read after the faces are taken away but before the next frame, so the single frame that
    // follows accounts for the whole difference in age.
    const float age = probe->particles().front().age;
    ASSERT_TRUE(frame(0.05));
    EXPECT_TRUE(probe->items().empty());
    EXPECT_EQ(pixels(), inputPixels);
    // The particles live on although no item was listed and no pixel changed: hiding them must not
    // stop or clear them.
    ASSERT_FALSE(probe->particles().empty());
    EXPECT_NEAR(probe->particles().front().age, age + 0.05f, 1e-4f);
}

TEST_F(EffectFrame, BeatEnvelopeJumpsToOneAndFallsAtFourPerSecond) {
    ASSERT_TRUE(host.setBeat(instance, 120.0f, 0.0f));
    ASSERT_TRUE(frame(0.1));
    // Being at the start of a bar on the first frame is not yet a beat; the envelope needs the
    // count to pass a whole number.
    EXPECT_EQ(probe->beatEnvelope(), 0.0f);
    ASSERT_TRUE(host.setBeat(instance, 120.0f, 0.3f));  // beat 0.2 -> 1.2: a new beat
    ASSERT_TRUE(frame(0.1));
    // The fall is applied in the same frame as the jump: 1 - 4 * 0.1 = 0.6. The next frame gives
    // 0.2, and the one after would give -0.2 but stops at exactly 0.
    EXPECT_NEAR(probe->beatEnvelope(), 0.6f, 1e-6f);
    ASSERT_TRUE(frame(0.1));
    EXPECT_NEAR(probe->beatEnvelope(), 0.2f, 1e-6f);
    ASSERT_TRUE(frame(0.1));
    EXPECT_EQ(probe->beatEnvelope(), 0.0f);
}

TEST_F(EffectFrame, BurstOnBeatFramesUnderBeatBurstOnly) {
    set(effect->pLayout, 4.0f);
    set(effect->pCount, 5.0f);
    inject({faceAt(0.5f, 0.5f, 0.2f, 0.3f), faceAt(0.2f, 0.5f, 0.2f, 0.3f)});
    ASSERT_TRUE(host.setBeat(instance, 120.0f, 0.0f));
    ASSERT_TRUE(frame());
    EXPECT_TRUE(probe->particles().empty());
    ASSERT_TRUE(host.setBeat(instance, 120.0f, 0.3f));
    ASSERT_TRUE(frame());
    // Five particles for each of the two faces.
    EXPECT_EQ(probe->particles().size(), 10u);
    ASSERT_TRUE(frame());
    // No beat falls in this frame, so the number must neither grow by another burst nor shrink.
    EXPECT_EQ(probe->particles().size(), 10u);
}

TEST_F(EffectFrame, AtMostEightFacesAreDrawn) {
    set(effect->pCount, 3.0f);
    std::vector<fx::FaceTrack> faces;
    for (int i = 0; i < 10; ++i) faces.push_back(faceAt(0.05f + 0.09f * static_cast<float>(i), 0.5f, 0.05f, 0.1f));
    inject(faces);
    ASSERT_TRUE(frame());
    const auto items = probe->items();
    // Eight faces of three items; drawing all ten would give 30. The faces sit between 0.05 and
    // 0.86 of the width, so none is left out for lying off the picture.
    EXPECT_EQ(items.size(), 24u);
    for (const Item& it : items) EXPECT_LT(it.face, 8);
}

// One draw paints in list order, so every back item of the frame must come
// before every front item, or the far side of a ring covers its near side.
TEST_F(EffectFrame, BackItemsOfEveryFaceComeBeforeAnyFrontItem) {
    struct Case {
        const char* name;
        float layout, count, spin;
    };
    const Case cases[] = {
        {"halo ring of 10, turning", 0.0f, 10.0f, 1.3f},
        {"halo ring of 7, turning back", 0.0f, 7.0f, -0.8f},
        {"orbit of 24", 2.0f, 24.0f, 0.5f},
    };
    inject({faceAt(0.3f, 0.5f, 0.2f, 0.3f, 0.2f), faceAt(0.7f, 0.5f, 0.15f, 0.25f, -0.1f, 0.4f)});
    set(effect->pExtraSparkles, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(effect->pLayout, c.layout);
        set(effect->pCount, c.count);
        set(effect->pSpinSpeed, c.spin);
        // Twelve frames of 0.11 seconds turn the first ring by about 1.7 radians, so the order is
        // tested with different items at the back.
        for (int f = 0; f < 12; ++f) {
            ASSERT_TRUE(frame(0.11));
            const auto items = probe->items();
            // Starting at the list's size means "no front item yet", which every index is below.
            // After a front item at 3, a back item at 5 fails because 5 is not below 3.
            size_t backs = 0, firstFront = items.size();
            int lastBackFace = 0;
            for (size_t i = 0; i < items.size(); ++i) {
                if (!items[i].back) {
                    firstFront = std::min(firstFront, i);
                    continue;
                }
                ++backs;
                EXPECT_LT(i, firstFront) << "frame " << f << ": back item " << i << " after front item " << firstFront;
                // Each group keeps the faces' order.
                EXPECT_GE(items[i].face, lastBackFace);
                lastBackFace = items[i].face;
            }
            // Both limits keep the order check from passing on nothing: a list with only front or
            // only back items would be in order by itself.
            EXPECT_GT(backs, 2u);
            EXPECT_LT(backs, items.size());
        }
    }
}

TEST_F(EffectFrame, DebugLineEveryThirtiethFrameCountsVisibleFacesOnly) {
    fx::FaceTrack hidden = faceAt(0.7f, 0.5f, 0.2f, 0.3f);
    hidden.visibility = 0.01f;
    inject({faceAt(0.3f, 0.5f, 0.2f, 0.3f), hidden});
    ASSERT_EQ(setenv("QIVORA_FACE_DEBUG", "", 1), 0);  // any value, even empty
    testing::internal::CaptureStderr();
    // Frames count from 0, so 61 is the smallest number that reaches frame 60 and its third line.
    for (int i = 0; i < 61; ++i) ASSERT_TRUE(frame());
    const std::string on = testing::internal::GetCapturedStderr();
    unsetenv("QIVORA_FACE_DEBUG");
    testing::internal::CaptureStderr();
    // Any 31 frames in a row include a multiple of 30, so a line would be due here if the variable
    // still counted. It must therefore be looked up again while running, not remembered from the
    // first frame.
    for (int i = 0; i < 31; ++i) ASSERT_TRUE(frame());
    const std::string off = testing::internal::GetCapturedStderr();
    // The whole captured text is compared, so any other message on stderr fails the test too.
    EXPECT_EQ(on,
              "[moravelle] frame 0 faces 1 det 0 (0.0 ms)\n"
              "[moravelle] frame 30 faces 1 det 0 (0.0 ms)\n"
              "[moravelle] frame 60 faces 1 det 0 (0.0 ms)\n");
    EXPECT_EQ(off, "");
}

// Without items the frame is the copy alone: no blend, program or picture
// binding of the shape draw is touched.
TEST_F(EffectFrame, EmptyFrameTouchesNoBlendProgramOrPictureState) {
    set(effect->pWhenNoFace, 0.0f);
    // A texture made only to be recognised. Left on unit 3 with unusual blend factors, it shows
    // whether the frame wrote to either: an untouched value is still there afterwards.
    GLuint sentinel = 0;
    glGenTextures(1, &sentinel);
    glActiveTexture(GL_TEXTURE0 + 3);
    glBindTexture(GL_TEXTURE_2D_ARRAY, sentinel);
    glActiveTexture(GL_TEXTURE0);
    // These differ from OpenGL's defaults of GL_ONE and GL_ZERO, so even resetting them to the
    // defaults would be noticed. Blending itself stays off, so they do not affect the copy.
    glBlendFunc(GL_ZERO, GL_SRC_ALPHA);
    fx::FrameInfo info{};
    info.inputTexture = input.texture;
    info.maxU = info.maxV = 1.0f;
    info.width = info.inputWidth = kW;
    info.height = info.inputHeight = kH;
    info.dt = 1.0f / 60.0f;
    // Called directly with false as the last argument, the hook leaves the state as its drawing
    // made it. With true, as below, the defaults are put back and there would be nothing to see.
    probe->renderHook(info, output.framebuffer, false);
    offline_host::GlStateSnapshot s = offline_host::snapshotState();
    EXPECT_EQ(s.blend, 0);
    EXPECT_EQ(s.blendSrcRgb, static_cast<int>(GL_ZERO));
    EXPECT_EQ(s.blendDstRgb, static_cast<int>(GL_SRC_ALPHA));
    EXPECT_EQ(s.texture2dArray[3], static_cast<int>(sentinel));
    EXPECT_FALSE(probe->isShapeProgram(static_cast<GLuint>(s.program)));  // the copy's or the face capture's

    // The same frame with a face does all three.
    probe->renderHook(info, output.framebuffer, true);  // puts the defaults back
    // Both marks are set again because the call before cleared them.
    glActiveTexture(GL_TEXTURE0 + 3);
    glBindTexture(GL_TEXTURE_2D_ARRAY, sentinel);
    glActiveTexture(GL_TEXTURE0);
    glBlendFunc(GL_ZERO, GL_SRC_ALPHA);
    inject({faceAt(0.5f, 0.5f, 0.3f, 0.4f)});
    const int buildsBefore = probe->shapeBuildsMade();
    probe->renderHook(info, output.framebuffer, false);
    EXPECT_EQ(probe->shapeBuildsMade(), buildsBefore + 1);  // the cheaper build for the face's shapes
    s = offline_host::snapshotState();
    EXPECT_EQ(s.blend, 0);
    // The opposite of the empty frame: the shape draw has replaced the factors and the marker
    // texture, and switched blending off again behind it.
    EXPECT_EQ(s.blendSrcRgb, static_cast<int>(GL_ONE));
    EXPECT_EQ(s.texture2dArray[3], 0);
    EXPECT_TRUE(probe->isShapeProgram(static_cast<GLuint>(s.program)));
    probe->renderHook(info, output.framebuffer, true);
    glDeleteTextures(1, &sentinel);
}

TEST_F(EffectFrame, HostGetsItsStateBackAfterEveryFrame) {
    // Everything a frame can bind: the picture on unit 3, shapes, particles.
    testimg::ScratchDir dir;
    const std::string png = dir.write("p.png", testimg::encodePng(8, 8, testimg::Bytes(8 * 8 * 4, 200)));
    ASSERT_TRUE(host.setText(instance, static_cast<std::uint32_t>(effect->pImageFile), png.c_str()));
    set(effect->pShape, 9.0f);
    inject({faceAt(0.3f, 0.5f, 0.2f, 0.3f, 0.3f), faceAt(0.7f, 0.5f, 0.2f, 0.3f)});
    bool sawPicture = false;
    // The layout changes every 20 frames and comes round after 100. Three rounds give the layouts
    // another turn once the picture, which loads in the background, has arrived.
    for (int i = 0; i < 300; ++i) {
        set(effect->pLayout, static_cast<float>(i / 20 % 5));
        // An off-centre viewport smaller than the target, so that one reset to the full picture or
        // to the origin shows up as a difference.
        offline_host::bindFramebufferAndViewport(output.framebuffer, 3, 5, 70, 50);
        ASSERT_TRUE(frame());
        const offline_host::GlStateSnapshot st = offline_host::snapshotState();
        ASSERT_EQ(st.blend, 0) << i;
        ASSERT_EQ(st.blendEqRgb, static_cast<int>(GL_FUNC_ADD)) << i;
        ASSERT_EQ(st.blendEqAlpha, static_cast<int>(GL_FUNC_ADD)) << i;
        ASSERT_EQ(st.blendSrcRgb, static_cast<int>(GL_ONE)) << i;
        ASSERT_EQ(st.blendDstRgb, static_cast<int>(GL_ZERO)) << i;
        ASSERT_EQ(st.blendSrcAlpha, static_cast<int>(GL_ONE)) << i;
        ASSERT_EQ(st.blendDstAlpha, static_cast<int>(GL_ZERO)) << i;
        ASSERT_EQ(st.activeUnit, static_cast<int>(GL_TEXTURE0)) << i;
        for (int u = 0; u < 4; ++u) {
            ASSERT_EQ(st.texture2d[u], 0) << i << " unit " << u;
            ASSERT_EQ(st.texture2dArray[u], 0) << i << " unit " << u;
        }
        ASSERT_EQ(st.program, 0) << i;
        ASSERT_EQ(st.vertexArray, 0) << i;
        ASSERT_EQ(st.arrayBuffer, 0) << i;
        ASSERT_EQ(st.framebuffer, static_cast<int>(output.framebuffer)) << i;
        ASSERT_EQ(st.viewport[0], 3);
        ASSERT_EQ(st.viewport[1], 5);
        ASSERT_EQ(st.viewport[2], 70);
        ASSERT_EQ(st.viewport[3], 50);
        ASSERT_EQ(offline_host::glErrorCode(), 0) << i;
        sawPicture = sawPicture || probe->hasPicture();
        // Gives the loader time to work. Once the picture has been seen, the remaining frames run
        // without waiting.
        if (!sawPicture) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(sawPicture);
}

// A host may leave any state changed between its own draws. Whatever it
// leaves, a frame with a picture arriving comes out as it does on OpenGL's
// defaults, and the host finds its state as it left it.
TEST_F(EffectFrame, AHostsLeftoverStateNeitherSpoilsTheFrameNorIsLost) {
    using Box = void(FXGL_APIENTRY*)(GLint, GLint, GLsizei, GLsizei);
    using Mode = void(FXGL_APIENTRY*)(GLenum);
    const auto scissor = reinterpret_cast<Box>(fx::getGLProc("glScissor"));
    const auto cullFace = reinterpret_cast<Mode>(fx::getGLProc("glCullFace"));
    const auto depthFunc = reinterpret_cast<Mode>(fx::getGLProc("glDepthFunc"));
    // The three functions are looked up at run time; stopping here keeps the cases from calling a
    // null pointer.
    ASSERT_TRUE(scissor && cullFace && depthFunc);
    fx::ShaderProgram hostProgram;
    ASSERT_TRUE(hostProgram.build("#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n", "host"));
    const GLuint program = hostProgram.program;
    GLuint buffer = 0, vertexArray = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    // While a buffer is bound here, OpenGL reads an upload's pointer as an offset into it. Its 64
    // bytes are far fewer than the 768 of the picture below, so such an upload could not succeed
    // unnoticed.
    glBufferData(GL_PIXEL_UNPACK_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glGenVertexArrays(1, &vertexArray);

    using Values = std::vector<int>;
    // These helpers return functions to be run later. They capture their arguments by value
    // because the helper's own parameters are gone by then.
    const auto isOn = [](GLenum cap) { return [cap] { return Values{glIsEnabled(cap)}; }; };
    const auto integers = [](GLenum name, int count) {
        return [name, count] {
            // OpenGL writes as many values as the name has, so there is room for four and the rest
            // is cut off afterwards.
            Values v(4, -1);
            glGetIntegerv(name, v.data());
            v.resize(static_cast<std::size_t>(count));
            return v;
        };
    };
    const auto mask = [] {
        GLboolean m[4] = {};
        glGetBooleanv(GL_COLOR_WRITEMASK, m);
        return Values{m[0], m[1], m[2], m[3]};
    };
    const auto on = [](GLenum cap) { return [cap] { glEnable(cap); }; };
    const auto off = [](GLenum cap) { return [cap] { glDisable(cap); }; };
    const auto store = [](GLenum name, int value) { return [name, value] { glPixelStorei(name, value); }; };
    // leave puts the state in place before the frames, read takes the values to compare before and
    // after them, and undo returns to the defaults so that the next case starts from them.
    struct Case {
        const char* state;
        std::function<void()> leave;
        std::function<Values()> read;
        std::function<void()> undo;
    };
    const Case cases[] = {
        {"scissor box of one pixel", [&] { glEnable(GL_SCISSOR_TEST), scissor(0, 0, 1, 1); }, isOn(GL_SCISSOR_TEST),
         off(GL_SCISSOR_TEST)},
        {"depth test that passes nothing", [&] { glEnable(GL_DEPTH_TEST), depthFunc(0x0200 /* GL_NEVER */); },
         isOn(GL_DEPTH_TEST), [&] { glDisable(GL_DEPTH_TEST), depthFunc(0x0201 /* GL_LESS */); }},
        {"stencil test", on(GL_STENCIL_TEST), isOn(GL_STENCIL_TEST), off(GL_STENCIL_TEST)},
        {"every face culled", [&] { glEnable(GL_CULL_FACE), cullFace(0x0408 /* GL_FRONT_AND_BACK */); },
         isOn(GL_CULL_FACE), [&] { glDisable(GL_CULL_FACE), cullFace(0x0405 /* GL_BACK */); }},
        {"blending that keeps the target", [] { glEnable(GL_BLEND), glBlendFunc(GL_ZERO, GL_ONE); }, isOn(GL_BLEND),
         [] { glDisable(GL_BLEND), glBlendFunc(GL_ONE, GL_ZERO); }},
        {"blend factors", [] { glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE); },
         integers(GL_BLEND_SRC_RGB, 1), [] { glBlendFunc(GL_ONE, GL_ZERO); }},
        {"rasterizer discard", on(GL_RASTERIZER_DISCARD), isOn(GL_RASTERIZER_DISCARD), off(GL_RASTERIZER_DISCARD)},
        {"colour mask", [] { glColorMask(0, 1, 0, 0); }, mask, [] { glColorMask(1, 1, 1, 1); }},
        {"pixel-unpack buffer", [&] { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer); },
         integers(GL_PIXEL_UNPACK_BUFFER_BINDING, 1), [] { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0); }},
        {"pixel-pack buffer", [&] { glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer); },
         integers(GL_PIXEL_PACK_BUFFER_BINDING, 1), [] { glBindBuffer(GL_PIXEL_PACK_BUFFER, 0); }},
        {"unpack row length", store(GL_UNPACK_ROW_LENGTH, 7), integers(GL_UNPACK_ROW_LENGTH, 1),
         store(GL_UNPACK_ROW_LENGTH, 0)},
        {"unpack skipped rows", store(GL_UNPACK_SKIP_ROWS, 3), integers(GL_UNPACK_SKIP_ROWS, 1),
         store(GL_UNPACK_SKIP_ROWS, 0)},
        {"unpack alignment", store(GL_UNPACK_ALIGNMENT, 8), integers(GL_UNPACK_ALIGNMENT, 1),
         store(GL_UNPACK_ALIGNMENT, 4)},
        {"active unit", [] { glActiveTexture(GL_TEXTURE0 + 6); }, integers(GL_ACTIVE_TEXTURE, 1),
         [] { glActiveTexture(GL_TEXTURE0); }},
        {"program and vertex array", [&] { glUseProgram(program), glBindVertexArray(vertexArray); },
         [&] {
             Values v = integers(GL_CURRENT_PROGRAM, 1)();
             v.push_back(integers(GL_VERTEX_ARRAY_BINDING, 1)()[0]);
             return v;
         },
         [] { glUseProgram(0), glBindVertexArray(0); }},
    };

    testimg::ScratchDir dir;
    testimg::Bytes rgba(16 * 12 * 4);
    // The colour bytes vary from row to row: a row is 64 bytes, so the second starts at 64 * 7 =
    // 448, stored as 192. Rows that are skipped or misread during the upload therefore change the
    // drawn colours.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 7);
    const std::string png = dir.write("rows.png", testimg::encodePng(16, 12, rgba));
    // A new instance's first frames with the clock standing until its picture
    // is up, as the host's state is now: the same picture every time.
    const auto pictureFrame = [&](const Case* c) {
        // A fresh instance for each case, so that the picture is loaded and uploaded anew while
        // the host's state is in place.
        void* inst = instantiate(kW, kH);
        EXPECT_NE(inst, nullptr);
        // ASSERT cannot be used in a lambda that returns a value, so the failure is recorded above
        // and the function leaves by hand.
        if (!inst) return pixels();
        Moravelle& shown = effectOf(inst);
        const fx::FaceTrack face = faceAt(0.5f, 0.45f, 0.3f, 0.4f);
        shown.injectFaces(&face, 1);
        host.setFloat(inst, static_cast<std::uint32_t>(shown.pShape), 9.0f);
        host.setText(inst, static_cast<std::uint32_t>(shown.pImageFile), png.c_str());
        offline_host::bindFramebufferAndViewport(output.framebuffer, 0, 0, kW, kH);
        const GLfloat magenta[4] = {1, 0, 1, 1};
        // Must come before leave(): a scissor box, a colour mask or rasterizer discard would hold
        // back the clear as well, and old pixels could pass for a good frame.
        glClearBufferfv(GL_COLOR, 0, magenta);  // nothing of an earlier frame stays
        if (c) c->leave();
        const Values left = c ? c->read() : Values{};
        MoravelleProbe picture(shown);
        bool frames = true;
        // At most 2000 tries with 2 milliseconds between them, so a picture that does not load
        // ends in a failure after some seconds and not in a hang.
        for (int i = 0; i < 2000 && frames && !picture.hasPicture(); ++i) {
            frames = host.processFrame(inst, input.texture, kW, kH, output.framebuffer);
            if (!picture.hasPicture()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(frames && picture.hasPicture());
        // One more frame with the picture in place from its start; this is the one whose pixels
        // are returned.
        EXPECT_TRUE(host.processFrame(inst, input.texture, kW, kH, output.framebuffer));
        if (c) {
            EXPECT_EQ(c->read(), left) << "the host's state is given back";
            // Has to follow the comparison and precede pixels(): with a pixel-pack buffer still
            // bound, reading back would write into that buffer and not into our memory.
            c->undo();
        }
        EXPECT_EQ(offline_host::glErrorCode(), 0);
        EXPECT_TRUE(host.deinstantiate(inst));
        return pixels();
    };
    const std::vector<std::uint8_t> reference = pictureFrame(nullptr);
    // If the picture were missing everywhere, all cases would still equal the reference. This
    // makes sure there is something to spoil.
    ASSERT_GT(difference(reference, inputPixels, 0, 0, kW, kH, true), 40) << "the picture is drawn";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(difference(pictureFrame(&c), reference, 0, 0, kW, kH, true), 0);
    }
    // The cases bind these objects, so they may go only after the last case has run.
    hostProgram.release();
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteBuffers(1, &buffer);
}

}  // namespace
