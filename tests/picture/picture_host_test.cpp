// The picture as a host sees it: the "Image File" parameter's display name and the
// display-name events collected after each frame, through plugMain only.
#include <chrono>
#include <functional>
#include <thread>

#include "offline_host/host_gl.h"
#include "tests/host/plugin_fixture.h"
#include "tests/picture/picture_test_images.h"

namespace {

using testimg::Bytes;

// Compared with an event's whole flags value in displayNameEvents, so an event that carries any
// further bit fails the test.
constexpr std::uint64_t kDisplayNameEvent = 2;

// Four bytes per pixel, all 180 and alpha among them. The cast comes first so that the product is
// worked out in size_t. Content hardly matters here, as the tests read sizes and labels, not
// pixels.
Bytes solid(int w, int h) { return Bytes(static_cast<std::size_t>(w) * h * 4, 180); }

// Runs of five positions share a palette index and each frame moves on by one: position 12 gives
// (12 / 5 + 0) & 3 = 2 in frame 0 and 3 in frame 1. The mask keeps the index within the four
// palette entries.
Bytes gif(int w, int h, int frames) {
    return testimg::patternGif(w, h, frames, {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9},
                               [](std::size_t p, int i) { return static_cast<std::uint8_t>((p / 5 + i) & 3); });
}

// What the host saw in one frame.
struct Frame {
    std::string label;
    std::vector<offline_host::ParamEvent> events;
};

class PictureHost : public PluginGlTest {
protected:
    // A failed assertion here skips the test body but not TearDown, so members must stay fit for
    // TearDown at each step. That is why instance starts as null.
    void SetUp() override {
        PluginGlTest::SetUp();
        param = host.paramIndex("Image File");
        ASSERT_NE(param, 0xFFFFFFFFu);
        instance = host.instantiate(kSize, kSize);
        ASSERT_NE(instance, nullptr);
        input = offline_host::makeTexture(kSize, kSize, nullptr);
        output = offline_host::makeTarget(kSize, kSize);
        // Drops what creating the instance may have queued, so the event counts in the tests start
        // from nothing.
        host.takeEvents(instance);
    }
    void TearDown() override {
        // Null when SetUp stopped early, or when a test has closed the instance itself and cleared
        // the pointer.
        if (instance) {
            EXPECT_TRUE(host.deinstantiate(instance));
        }
        offline_host::destroy(input);
        offline_host::destroy(output);
    }

    Frame frame() {
        EXPECT_TRUE(host.processFrame(instance, input.texture, kSize, kSize, output.framebuffer));
        // Braced initialisers run left to right, so the label is read before the events are taken.
        // Taking the events with every frame ties each one to the frame that raised it.
        return {host.displayName(instance, param), host.takeEvents(instance)};
    }
    // Frames until the label leaves "loading..."; every frame is kept.
    std::vector<Frame> untilLoaded() {
        // Runs at least one frame, so back() on the result is valid even if the label has already
        // settled. After 2000 frames with 10 ms pauses, 20 seconds or more, it gives up; the last
        // label is then still the loading one and the caller's comparison fails.
        std::vector<Frame> seen;
        for (int i = 0; i < 2000; ++i) {
            seen.push_back(frame());
            if (seen.back().label != "Image File (loading...)") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return seen;
    }
    // Counts over all the given frames and checks each event on the way, so an event for another
    // parameter or with other flags fails here even if the total is right.
    int displayNameEvents(const std::vector<Frame>& frames) const {
        int n = 0;
        for (const Frame& f : frames)
            for (const offline_host::ParamEvent& e : f.events) {
                EXPECT_EQ(e.index, param);
                EXPECT_EQ(e.flags, kDisplayNameEvent);
                ++n;
            }
        return n;
    }

    static constexpr int kSize = 16;
    std::uint32_t param = 0;
    void* instance = nullptr;
    offline_host::HostTexture input, output;
    testimg::ScratchDir dir;
};

struct LabelCase {
    const char* name;
    // A function rather than a string, because the path depends on the scratch directory, which
    // belongs to the fixture and does not exist yet when the table is built.
    std::function<std::string(const testimg::ScratchDir&)> text;
    std::string label;
};
// Test names and failures show the case, not its bytes.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class PictureLabel : public PictureHost, public testing::WithParamInterface<LabelCase> {};

TEST_P(PictureLabel, ReadsLoadingThenTheOutcome) {
    // Before a text is set the host reads an empty name, not the bare "Image File" that clearing a
    // text leaves behind.
    EXPECT_EQ(host.displayName(instance, param), "");
    ASSERT_TRUE(host.setText(instance, param, GetParam().text(dir).c_str()));
    // Even a missing or empty file must read as loading in this frame. The outcome belongs to a
    // later one, which is what makes the count of two events below exact.
    const Frame first = frame();
    EXPECT_EQ(first.label, "Image File (loading...)");
    std::vector<Frame> seen = untilLoaded();
    EXPECT_EQ(seen.back().label, GetParam().label);
    // Added last because the line above needs the outcome at the back. The count does not depend
    // on the order.
    seen.push_back(first);
    EXPECT_EQ(displayNameEvents(seen), 2) << "one for loading, one for the outcome";
    // Nothing is retried or republished while the text stays.
    for (int i = 0; i < 5; ++i) {
        const Frame later = frame();
        EXPECT_EQ(later.label, GetParam().label);
        EXPECT_TRUE(later.events.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PictureLabel,
    testing::Values(
        LabelCase{"Png", [](auto& d) { return d.write("vga.png", testimg::encodePng(640, 480, solid(640, 480))); },
                  "Image File (640x480)"},
        LabelCase{"Gif12", [](auto& d) { return d.write("twelve.gif", gif(32, 24, 12)); },
                  "Image File (GIF 12 frames)"},
        LabelCase{"OneFrameGif", [](auto& d) { return d.write("one.gif", gif(8, 6, 1)); }, "Image File (8x6)"},
        LabelCase{"FileUrl",
                  [](auto& d) {
                      d.write("a b.bmp", testimg::encodeBmp(3, 5, solid(3, 5)));
                      // Blanks and quotes around the text are stripped and %20 becomes the blank
                      // in the file name, so this resolves to the file just written.
                      return " \"file://" + d.path() + "/a%20b.bmp\" ";
                  },
                  "Image File (3x5)"},
        LabelCase{"Missing", [](auto& d) { return d.path() + "/nothing.png"; }, "Image File (not found)"},
        LabelCase{"Directory", [](auto& d) { return d.path(); }, "Image File (not found)"},
        LabelCase{"EmptyFile", [](auto& d) { return d.write("empty.png", Bytes{}); }, "Image File (empty file)"},
        LabelCase{"TextFile", [](auto& d) { return d.write("notes.png", std::string("just text\n")); },
                  "Image File (not a picture (PNG, JPG, GIF, BMP, TGA))"},
        LabelCase{"TruncatedPng",
                  [](auto& d) {
                      Bytes png = testimg::encodePng(64, 64, solid(64, 64));
                      // The first half keeps the PNG header, so the file is recognised as a
                      // picture and fails in decoding instead of as "not a picture".
                      png.resize(png.size() / 2);
                      return d.write("cut.png", png);
                  },
                  "Image File (cannot decode: outofdata)"},
        LabelCase{"HugeGif", [](auto& d) { return d.write("huge.gif", testimg::gifHeaderOnly(4097, 4096)); },
                  "Image File (GIF too large)"},
        LabelCase{"InvalidUtf8Name",
                  [](auto& d) { return d.write("caf\xE9.tga", testimg::encodeTga(7, 2, solid(7, 2))); },
                  "Image File (7x2)"}),
    [](const testing::TestParamInfo<LabelCase>& p) { return std::string(p.param.name); });

class PictureChanges : public PictureHost {
protected:
    // A GIF whose load takes far longer than a frame (made once, only where needed).
    static const Bytes& bigGif() {
        static const Bytes bytes = gif(400, 400, 60);
        return bytes;
    }

    bool sawLabel(const std::vector<Frame>& frames, const std::string& label) const {
        for (const Frame& f : frames)
            if (f.label == label) return true;
        return false;
    }
};

TEST_F(PictureChanges, ASecondFileWhileTheFirstLoadsReplacesIt) {
    const std::string first = dir.write("big.gif", bigGif());
    // Both files are written before the first text is set, so that encoding and writing the second
    // do not use up the time in which the first is loading.
    const std::string second = dir.write("small.png", testimg::encodePng(20, 10, solid(20, 10)));
    ASSERT_TRUE(host.setText(instance, param, first.c_str()));
    EXPECT_EQ(frame().label, "Image File (loading...)");
    ASSERT_TRUE(host.setText(instance, param, second.c_str()));
    const std::vector<Frame> seen = untilLoaded();
    EXPECT_EQ(seen.back().label, "Image File (20x10)");
    EXPECT_FALSE(sawLabel(seen, "Image File (GIF 60 frames)")) << "the cancelled load is never shown";
    // The frame above already took the loading event. The label stays at loading when the second
    // file takes over, so the outcome's event is the one left.
    EXPECT_EQ(displayNameEvents(seen), 1);
}

TEST_F(PictureChanges, ClearingWhileALoadRunsEndsWithNoPicture) {
    ASSERT_TRUE(host.setText(instance, param, dir.write("big.gif", bigGif()).c_str()));
    frame();
    // A text of blanks counts as no text, the same as an empty one.
    ASSERT_TRUE(host.setText(instance, param, "  "));
    const std::vector<Frame> seen = untilLoaded();
    EXPECT_EQ(seen.back().label, "Image File");
    EXPECT_FALSE(sawLabel(seen, "Image File (GIF 60 frames)"));
}

TEST_F(PictureChanges, ClearingTheTextRemovesThePictureAtOnce) {
    ASSERT_TRUE(host.setText(instance, param, dir.write("a.png", testimg::encodePng(4, 4, solid(4, 4))).c_str()));
    frame();
    ASSERT_EQ(untilLoaded().back().label, "Image File (4x4)");
    ASSERT_TRUE(host.setText(instance, param, ""));
    // One frame without waiting is enough: an empty text starts no load, so the label goes
    // straight from the size to the bare name.
    const Frame cleared = frame();
    EXPECT_EQ(cleared.label, "Image File");
    EXPECT_EQ(displayNameEvents({cleared}), 1);
}

TEST_F(PictureChanges, TheSameFileWrittenAsAUrlLoadsNothing) {
    const std::string path = dir.write("same.png", testimg::encodePng(6, 6, solid(6, 6)));
    ASSERT_TRUE(host.setText(instance, param, path.c_str()));
    frame();
    ASSERT_EQ(untilLoaded().back().label, "Image File (6x6)");
    // The text differs but resolves to the path already shown. If texts were compared instead of
    // resolved paths, the next frame would read as loading and raise an event.
    ASSERT_TRUE(host.setText(instance, param, ("file://localhost" + path).c_str()));
    const Frame next = frame();
    EXPECT_EQ(next.label, "Image File (6x6)");
    EXPECT_TRUE(next.events.empty());
}

TEST_F(PictureChanges, AFailedFileIsTriedAgainOnlyAfterTheTextChanges) {
    const std::string path = dir.path() + "/later.png";
    ASSERT_TRUE(host.setText(instance, param, path.c_str()));
    frame();
    ASSERT_EQ(untilLoaded().back().label, "Image File (not found)");
    // From here on a new attempt would succeed, so a label that stays at "not found" shows that
    // none was made. What counts is the resolved path: neither the trailing blank nor the URL form
    // below changes it.
    dir.write("later.png", testimg::encodePng(5, 3, solid(5, 3)));
    EXPECT_EQ(frame().label, "Image File (not found)");
    ASSERT_TRUE(host.setText(instance, param, (path + " ").c_str()));  // same path, new text
    EXPECT_EQ(frame().label, "Image File (not found)") << "resolves to the path already tried";
    ASSERT_TRUE(host.setText(instance, param, ("file://" + path).c_str()));
    EXPECT_EQ(frame().label, "Image File (not found)");
}

// A second instance beside the first, with a picture shown: after it is gone,
// exactly the objects that lived before it are left.
TEST_F(PictureHost, DeinstantiatingDeletesEveryObjectTheInstanceMade) {
    // Taken while the fixture's own instance and textures exist, so these are in both sets and
    // cancel out in the comparisons below.
    const offline_host::GlObjects before = offline_host::liveGlObjects();
    void* second = host.instantiate(kSize, kSize);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(host.setText(second, param, dir.write("a.gif", gif(8, 8, 3)).c_str()));
    // Stops at the expected label or after 2000 rounds of at least 5 ms, about 10 seconds; the
    // assertion after the loop tells the two apart.
    for (int i = 0; i < 2000 && host.displayName(second, param) != "Image File (GIF 3 frames)"; ++i) {
        ASSERT_TRUE(host.processFrame(second, input.texture, kSize, kSize, output.framebuffer));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(host.displayName(second, param), "Image File (GIF 3 frames)");
    const offline_host::GlObjects during = offline_host::liveGlObjects();
    EXPECT_GT(during.at("texture").size(), before.at("texture").size()) << "the picture's texture";
    EXPECT_GT(during.at("program").size(), before.at("program").size());
    EXPECT_TRUE(host.deinstantiate(second));
    EXPECT_EQ(offline_host::liveGlObjects(), before);
    // The fixture's instance is still alive here, and its objects are part of the earlier set, so
    // deinitialising must leave them alone.
    EXPECT_EQ(host.call(ffgl::FF_DEINITIALISE, 0u).UIntValue, ffgl::FF_SUCCESS);
    EXPECT_EQ(offline_host::liveGlObjects(), before);
}

TEST_F(PictureChanges, ClosingTheEffectWhileAGifLoadsReturns) {
    ASSERT_TRUE(host.setText(instance, param, dir.write("big.gif", bigGif()).c_str()));
    EXPECT_EQ(frame().label, "Image File (loading...)");
    // The load is still under way, so a teardown that never got its thread to end would hang the
    // test at this call.
    EXPECT_TRUE(host.deinstantiate(instance));
    // Keeps TearDown from closing the same instance a second time.
    instance = nullptr;
}

}  // namespace
