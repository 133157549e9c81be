// Clips for a VJ's library: they start with the shapes already there (the
// pre-roll), loop without a blink, never destroy an earlier result, and stay
// quiet when the render stops a video input early on purpose.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "qivora-render/child_process.h"
#include "qivora-render/face_finder.h"
#include "qivora-render/loop_seam.h"
#include "tests/render/tool_run.h"

namespace {

using namespace rendertest;

const std::string kPhoto = std::string(QM_PHOTO_DIR) + "/sample1.jpg";

class RenderLoop : public ::testing::Test {
protected:
    testimg::ScratchDir dir;
    std::string at(const std::string& name) const { return dir.path() + "/" + name; }
};

// The shapes' coverage (alpha summed, in pixels) within a face's room: the
// face box widened at the sides and raised for a halo or crown.
double strength(const Decoded& frame, const qrender::ViewRect& face) {
    const double w = face.x1 - face.x0, h = face.y1 - face.y0;
    const int x0 = std::max(0, static_cast<int>((face.x0 - w) * frame.width));
    const int x1 = std::min(frame.width, static_cast<int>((face.x1 + w) * frame.width));
    const int y0 = std::max(0, static_cast<int>((face.y0 - 1.5 * h) * frame.height));
    const int y1 = std::min(frame.height, static_cast<int>((face.y1 + 0.5 * h) * frame.height));
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += frame.px(x, y)[3] / 255.0;
    return sum;
}

std::string frameName(const std::string& prefix, int index) {
    char number[16];
    std::snprintf(number, sizeof number, "_%04d.png", index);
    return prefix + number;
}

TEST_F(RenderLoop, PrerollStartsWithEveryFaceAtFullStrength) {
    const std::vector<std::string> common = {"--input", kPhoto, "--size", "320x240", "--quiet"};
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = common;
        args.insert(args.end(), extra.begin(), extra.end());
        const ToolRun r = runTool(args, dir);
        EXPECT_EQ(r.status, 0) << r.err;
    };
    // Where the faces are in the output, from the photo as the plug-in got it.
    run({"--frames", "1", "--set", "Mix=0", "--out", at("plain/f")});
    const std::vector<qrender::ViewRect> faces = qrender::findFaces(pictureOf(decodeFile(at("plain/f_0000.png"))));
    ASSERT_GE(faces.size(), 1u);

    struct Case {
        const char* preroll;
        double lowest, highest;  // frame 0's strength over frame 60's, for every face
    } cases[] = {{"1", 0.8, 1.25}, {"0", 0.0, 0.3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("--preroll ") + c.preroll);
        const std::string prefix = at(std::string("alpha") + c.preroll + "/f");
        run({"--frames", "61", "--alpha", "--preroll", c.preroll, "--out", prefix});
        const Decoded first = decodeFile(frameName(prefix, 0)), later = decodeFile(frameName(prefix, 60));
        ASSERT_TRUE(first.pixels && later.pixels);
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const double ratio = strength(first, faces[i]) / std::max(1.0, strength(later, faces[i]));
            std::printf("--preroll %s: face %zu at frame 0 has %.2f of its shapes at frame 60\n", c.preroll, i, ratio);
            EXPECT_GE(ratio, c.lowest) << "face " << i;
            EXPECT_LE(ratio, c.highest) << "face " << i;
        }
    }
}

TEST(LoopSeam, HoldsTheStartAndBlendsTheEndIntoIt) {
    // One-byte frames: frame i holds 10 i.
    struct Case {
        long length, frames;
        std::vector<int> clip;
    } cases[] = {
        {0, 4, {0, 10, 20, 30}},       // no seam: as rendered
        {2, 7, {20, 30, 40, 25, 10}},  // starts at frame 2, ends half 50 half 0, then all 10
        {1, 4, {10, 20, 0}},           // the last frame past the end becomes the first
        {2, 3, {0, 10, 20}},           // too short for the seam: as rendered
        {3, 8, {30, 40, 33, 27, 20}},  // 50, 60, 70 into 0, 10, 20 by a third, two thirds, all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " over " + std::to_string(c.frames));
        qrender::LoopSeam seam(1, c.length);
        std::vector<int> clip;
        const qrender::LoopSeam::Emit emit = [&](const std::uint8_t* f) {
            clip.push_back(*f);
            return true;
        };
        for (long i = 0; i < c.frames; ++i) {
            const std::uint8_t frame = static_cast<std::uint8_t>(10 * i);
            ASSERT_TRUE(seam.push(&frame, emit));
        }
        ASSERT_TRUE(seam.flush(emit));
        EXPECT_EQ(clip, c.clip);
    }
    // About half a second, a quarter of a short clip at most, memory bounded.
    EXPECT_EQ(qrender::loopSeamLength(0, 30, 1280 * 720 * 4), 15);
    EXPECT_EQ(qrender::loopSeamLength(24, 30, 1280 * 720 * 4), 6);
    EXPECT_EQ(qrender::loopSeamLength(0, 60, 8192u * 8192 * 4), 1);
}

// Mean difference of two frames' colours, in levels.
double difference(const Decoded& a, const Decoded& b) {
    double sum = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c) sum += std::abs(a.px(x, y)[c] - b.px(x, y)[c]);
    return sum / (3.0 * a.width * a.height);
}

TEST_F(RenderLoop, GifEndLeadsIntoItsStart) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (tools/setup.sh installs it)";
    // Shapes that move a lot from frame to frame, so that a jump shows.
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        bool seamless;
    } cases[] = {{"loop.gif", {}, true}, {"plain.gif", {"--no-loop"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--input", kPhoto,         "--size",  "240x180", "--frames", "40",
                                         "--set",   "Spin Speed=2", "--quiet", "--out",   at(c.name)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun r = runTool(args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string frames = at(std::string(c.name) + ".frames");
        mkdir(frames.c_str(), 0755);
        std::string out, error;
        ASSERT_TRUE(qrender::runForOutput(
            qrender::findProgram("ffmpeg"),
            {"-v", "error", "-i", at(c.name), "-vsync", "0", "-pix_fmt", "rgba", frames + "/f_%04d.png"}, out, error))
            << error;
        std::vector<Decoded> decoded;
        for (int i = 1; exists(frameName(frames + "/f", i)); ++i)
            decoded.push_back(decodeFile(frameName(frames + "/f", i)));
        ASSERT_EQ(decoded.size(), 40u);  // the length asked for, seam or not
        std::vector<double> steps;
        for (std::size_t i = 1; i < decoded.size(); ++i) steps.push_back(difference(decoded[i - 1], decoded[i]));
        std::sort(steps.begin(), steps.end());
        const double typical = steps[steps.size() / 2], largest = steps.back();
        const double wrap = difference(decoded.back(), decoded.front());
        std::printf("%s: last to first frame %.2f levels; frame to frame %.2f typical, %.2f at most\n", c.name, wrap,
                    typical, largest);
        if (c.seamless)
            EXPECT_LE(wrap, 1.25 * largest);
        else
            EXPECT_GT(wrap, 2 * typical);
    }
}

TEST_F(RenderLoop, StoppedOrFailedRenderLeavesTheEarlierFile) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (tools/setup.sh installs it)";
    const std::string input = makeVideo(at("long.mp4"), 20.0, false);
    ToolRun r = runTool({"--input", input, "--frames", "10", "--out", at("a.mp4"), "--quiet"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string before = slurp(at("a.mp4")), partial = at("a.mp4.partial");

    // Ctrl-C once the new render of the whole video is well under way.
    const pid_t pid = startTool({"--input", input, "--out", at("a.mp4")}, dir);
    ASSERT_GT(pid, 0);
    // The encoder writes once it has a few dozen frames: then frames are surely
    // written, and most of the video is still to come.
    for (int wait = 0; wait < 600 && slurp(partial).empty(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, SIGINT);
    r = waitTool(pid, dir);
    EXPECT_EQ(r.status, 130);
    EXPECT_TRUE(slurp(at("a.mp4")) == before);
    EXPECT_NE(r.out.find("stopped: " + at("a.mp4") + " is left as it was; the frames rendered are in " + partial),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "");  // not a word from ffmpeg about the decoder it was asked to drop
    // The frames rendered make a clip of their own, shorter than the video.
    const std::string json = probeVideo(partial);
    EXPECT_TRUE(hasField(json, "\"codec_name\":\"h264\"")) << json;
    EXPECT_FALSE(hasField(json, "\"nb_read_frames\":\"500\"")) << json;
    unlink(partial.c_str());

    // A render that fails once its output is open (a picture that cannot load)
    // leaves neither a partial file nor a changed one.
    r = runTool({"--input", input, "--out", at("a.mp4"), "--set", "Shape=Custom Image", "--set",
                 "Image File=" + at("none.png")},
                dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("could not load the picture"), std::string::npos) << r.err;
    EXPECT_TRUE(slurp(at("a.mp4")) == before);
    EXPECT_FALSE(exists(partial));
}

// An MP4 cut off part way through its frames (its index at the front, as a
// download that broke off): ffmpeg decodes what is there and reports the rest.
std::string cutVideo(const std::string& file) {
    std::string out, error;
    if (!qrender::runForOutput(qrender::findProgram("ffmpeg"),
                               {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=128x96:rate=25:duration=4",
                                "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", file},
                               out, error))
        ADD_FAILURE() << error;
    if (truncate(file.c_str(), static_cast<off_t>(slurp(file).size() * 6 / 10)) != 0) ADD_FAILURE() << file;
    return file;
}

TEST_F(RenderLoop, StoppingAVideoEarlyIsQuietAndRealErrorsStillShow) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (tools/setup.sh installs it)";
    const std::string video = makeVideo(at("clip.mp4"), 3.0, true), cut = cutVideo(at("cut.mp4"));
    struct Case {
        std::vector<std::string> args;
        std::string err;  // "" for none at all
    } cases[] = {
        {{"--input", video, "--frames", "5", "--out", at("a/f")}, ""},
        {{"--input", video, "--seconds", "0.4", "--out", at("b.mp4")}, ""},
        {{"--input", cut, "--every", "50", "--out", at("c/f")}, "partial file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[3] + " " + c.args[5]);
        const ToolRun r = runTool(c.args, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.err.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

}  // namespace
