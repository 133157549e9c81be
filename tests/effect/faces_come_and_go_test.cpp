// The real tracker over the test photos, read from the faces the effect draws
// with its default panel: "Max Faces" goes to the largest faces, and a
// slideshow's cut hands the shapes from the old faces to the new ones at
// once. Detection runs inside the frame (CTest sets QIVORA_FACE_SYNC=1); with
// the worker, each frame waits for the pass in flight, so the frame counts
// are the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "offline_host/host_gl.h"
#include "tests/effect/linked_plugin_fixture.h"
#include "tests/effect/moravelle_probe.h"
#include "tests/face/face_photos.h"

namespace {

constexpr int kW = 1280, kH = 720;

// The part of a photo a 16:9 frame shows, as qivora-render's face framing
// picks it: the full width, and the rows centred on the faces as far as the
// photo allows. Faces are given in the frame's fractions.
facetest::Photo frameSixteenByNine(const facetest::Photo& p) {
    const float rows = static_cast<float>(p.picture.width) * kH / kW;  // photo rows shown
    float low = 1, high = 0;
    for (const facetest::Face& f : p.faces) {
        low = std::min(low, f.cy - f.h / 2);
        high = std::max(high, f.cy + f.h / 2);
    }
    const float ph = static_cast<float>(p.picture.height);
    const float bottom = std::clamp((low + high) / 2 * ph - rows / 2, 0.0f, ph - rows);
    facetest::Photo out;
    out.file = p.file;
    out.picture.width = kW;
    out.picture.height = kH;
    out.picture.rgba.resize(static_cast<size_t>(kW) * kH * 4);
    const float scale = static_cast<float>(p.picture.width) / kW;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Nearest photo pixel: enough for the detector at this scale.
            const int sx = std::min(p.picture.width - 1, static_cast<int>((static_cast<float>(x) + 0.5f) * scale));
            const int sy =
                std::min(p.picture.height - 1, static_cast<int>(bottom + (static_cast<float>(y) + 0.5f) * scale));
            const std::uint8_t* from = &p.picture.rgba[(static_cast<size_t>(sy) * p.picture.width + sx) * 4];
            std::copy(from, from + 4, &out.picture.rgba[(static_cast<size_t>(y) * kW + x) * 4]);
        }
    for (const facetest::Face& f : p.faces) out.faces.push_back({f.cx, (f.cy * ph - bottom) / rows, f.h * ph / rows});
    return out;
}

class FacesComeAndGo : public LinkedPluginTest {
protected:
    void SetUp() override {
        LinkedPluginTest::SetUp();
        std::string error;
        ASSERT_TRUE(facetest::loadPhotos(QM_PHOTO_DIR, QM_TRUTH_JSON, photos, error)) << error;
    }
    const facetest::Photo& photo(const std::string& name) {
        for (const facetest::Photo& p : photos)
            if (p.file.find(name) != std::string::npos) return p;
        ADD_FAILURE() << "no photo " << name;
        return photos.front();
    }
    // One frame of `input`; with the worker, first waits for its pass. The
    // renderer has drawn each frame before the next, as after a host's buffer
    // swap: the capture's read-back never waits for it, so without that it is
    // done only once the renderer has caught up, many frames later.
    void frame(void* instance, Moravelle& effect, const offline_host::HostTexture& input,
               const offline_host::HostTexture& output, int w, int h) {
        while (effect.tracker.detecting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        SteppedClock::now += 1.0 / 60.0;
        ASSERT_TRUE(host.processFrame(instance, input.texture, static_cast<std::uint32_t>(w),
                                      static_cast<std::uint32_t>(h), output.framebuffer));
        offline_host::finish();
    }
    // The annotated face a drawn face sits on, -1 when none within half a face height.
    static int faceUnder(const fx::FaceTrack& t, const std::vector<facetest::Face>& faces, float aspect) {
        int best = -1;
        float bestDistance = 1e9f;
        for (size_t k = 0; k < faces.size(); ++k) {
            const float d = std::hypot((t.cx - faces[k].cx) * aspect, t.cy - faces[k].cy);
            if (d < 0.5f * faces[k].h && d < bestDistance) {
                best = static_cast<int>(k);
                bestDistance = d;
            }
        }
        return best;
    }

    std::vector<facetest::Photo> photos;
};

TEST_F(FacesComeAndGo, MaxFacesGoesToTheLargestFaces) {
    // Five faces, "Max Faces" 4 (the default): the smallest face goes without.
    const facetest::Photo& p = photo("sample5");
    ASSERT_EQ(p.faces.size(), 5u);
    const int w = p.picture.width, h = p.picture.height;
    void* instance = instantiate(w, h);
    ASSERT_NE(instance, nullptr);
    Moravelle& effect = effectOf(instance);
    ASSERT_EQ(effect.value(effect.pMaxFaces), 4.0f);
    MoravelleProbe probe(effect);
    offline_host::HostTexture input = offline_host::makeTexture(w, h, p.picture.rgba.data());
    offline_host::HostTexture output = offline_host::makeTarget(w, h);
    const size_t smallest = static_cast<size_t>(
        std::min_element(p.faces.begin(), p.faces.end(), [](auto& a, auto& b) { return a.h < b.h; }) - p.faces.begin());
    for (int i = 0; i < 120; ++i) {
        frame(instance, effect, input, output, w, h);
        if (i < 60) continue;  // confirmed and faded in
        std::vector<int> drawnOn(p.faces.size(), 0);
        for (const fx::FaceTrack& t : probe.frameFaces()) {
            const int k = faceUnder(t, p.faces, static_cast<float>(w) / static_cast<float>(h));
            ASSERT_GE(k, 0) << "a face drawn where there is none, frame " << i;
            if (t.visibility > 0.5f) ++drawnOn[static_cast<size_t>(k)];
        }
        for (size_t k = 0; k < p.faces.size(); ++k)
            EXPECT_EQ(drawnOn[k], k == smallest ? 0 : 1) << "face " << k << " frame " << i;
    }
    offline_host::destroy(input);
    offline_host::destroy(output);
    EXPECT_TRUE(host.deinstantiate(instance));
}

TEST_F(FacesComeAndGo, ASlideshowCutHandsTheShapesToTheNewFaces) {
    // Three seconds of one group photo, then another at 1280 x 720 with the
    // default panel: within 8 frames of the cut nothing is drawn on the old
    // shot's places, and within 16 every new face has its shapes.
    const facetest::Photo before = frameSixteenByNine(photo("sample4"));
    const facetest::Photo after = frameSixteenByNine(photo("sample6"));
    void* instance = instantiate(kW, kH);
    ASSERT_NE(instance, nullptr);
    Moravelle& effect = effectOf(instance);
    MoravelleProbe probe(effect);
    offline_host::HostTexture input = offline_host::makeTexture(kW, kH, before.picture.rgba.data());
    offline_host::HostTexture output = offline_host::makeTarget(kW, kH);
    for (int i = 0; i < 180; ++i) frame(instance, effect, input, output, kW, kH);
    size_t shownBefore = 0;
    std::uint32_t lastOldId = 0;
    for (const fx::FaceTrack& t : probe.frameFaces()) {
        shownBefore += t.visibility > 0.5f ? 1 : 0;
        lastOldId = std::max(lastOldId, t.id);
    }
    ASSERT_EQ(shownBefore, before.faces.size());

    offline_host::updateTexture(input, after.picture.rgba.data());
    int oldGone = -1, allNew = -1;
    for (int i = 1; i <= 60; ++i) {
        frame(instance, effect, input, output, kW, kH);
        bool old = false;
        std::vector<bool> shown(after.faces.size(), false);
        for (const fx::FaceTrack& t : probe.frameFaces()) {
            old |= t.id <= lastOldId && t.visibility >= 0.1f;
            const int k = faceUnder(t, after.faces, static_cast<float>(kW) / kH);
            if (t.id > lastOldId && k >= 0 && t.visibility > 0.5f) shown[static_cast<size_t>(k)] = true;
        }
        if (!old && oldGone < 0) oldGone = i;
        if (std::all_of(shown.begin(), shown.end(), [](bool s) { return s; }) && allNew < 0) allNew = i;
    }
    EXPECT_GE(oldGone, 1);
    EXPECT_LE(oldGone, 8);
    EXPECT_GE(allNew, 1);
    EXPECT_LE(allNew, 16);
    offline_host::destroy(input);
    offline_host::destroy(output);
    EXPECT_TRUE(host.deinstantiate(instance));
}

}  // namespace
