// --bpm auto: the beat grid fitted to a tracker's beats, and the whole path
// through the tool, from a click track's sound to "Beat Burst" bursts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "qivora-render/beat_finder.h"
#include "qivora-render/child_process.h"
#include "tests/render/tool_run.h"

using namespace qrender;

namespace {

TEST(BeatGrid, FitsTempoAndPhase) {
    struct Case {
        const char* what;
        std::vector<double> beats;
        double bpm, firstBeat;
    };
    std::vector<double> steady, missed, jitter;
    for (int k = 0; k < 16; ++k) {
        const double t = 0.6 + k * 60.0 / 128;
        steady.push_back(t);
        if (k != 5 && k != 9) missed.push_back(t);
        jitter.push_back(t + (k % 2 ? 0.006 : -0.006));
    }
    const Case cases[] = {
        {"steady", steady, 128.0, 0.6 - 60.0 / 128},  // the grid starts at its first beat after 0
        {"two beats missed", missed, 128.0, 0.6 - 60.0 / 128},
        {"a few ms early and late", jitter, 128.0, 0.6 - 60.0 / 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BeatGrid g;
        ASSERT_TRUE(fitBeatGrid(c.beats, g));
        EXPECT_NEAR(g.bpm, c.bpm, 0.2);
        EXPECT_NEAR(g.firstBeat, c.firstBeat, 0.004);
        // Four beats a bar from the first beat: half a beat into the second bar
        // is an eighth of a bar, a beat and a half into the first three eighths.
        EXPECT_NEAR(g.barPhase(g.firstBeat + 4.5 * 60.0 / g.bpm), 0.125, 1e-9);
        EXPECT_NEAR(g.barPhase(g.firstBeat + 1.5 * 60.0 / g.bpm), 0.375, 1e-9);
    }
    BeatGrid g;
    EXPECT_FALSE(fitBeatGrid({0.5, 1.0, 1.5}, g));
}

// Each frame's total alpha in a PNG sequence written with --alpha.
std::vector<double> alphaSums(const std::string& prefix, int frames) {
    std::vector<double> sums;
    for (int i = 0; i < frames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "_%04d.png", i);
        const rendertest::Decoded d = rendertest::decodeFile(prefix + name);
        double sum = 0;
        for (int p = 0; d.pixels && p < d.width * d.height; ++p) sum += d.pixels.get()[p * 4 + 3];
        sums.push_back(sum);
    }
    return sums;
}

TEST(BeatGrid, ClickTrackTempoAndBurstsOnTheClicks) {
    if (!rendertest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (tools/setup.sh installs it)";
    testimg::ScratchDir dir;
    // A group photo with a click every beat at 128 bpm, the first at 0.1 s.
    const double period = 60.0 / 128, first = 0.1, seconds = 4.0;
    const std::string clip = dir.path() + "/clicks.mp4";
    std::string out, error;
    ASSERT_TRUE(runForOutput(findProgram("ffmpeg"),
                             {"-v",
                              "error",
                              "-y",
                              "-loop",
                              "1",
                              "-framerate",
                              "30",
                              "-i",
                              std::string(QM_PHOTO_DIR) + "/sample1.jpg",
                              "-f",
                              "lavfi",
                              "-i",
                              "aevalsrc='if(lt(mod(t-0.1+10*60/128,60/128),0.012),0.8*sin(2*PI*2000*t),0)':s=44100:d=" +
                                  std::to_string(seconds),
                              "-vf",
                              "scale=320:212,format=yuv420p",
                              "-c:v",
                              "libx264",
                              "-c:a",
                              "aac",
                              "-t",
                              std::to_string(seconds),
                              clip},
                             out, error))
        << error;
    const rendertest::ToolRun r = rendertest::runTool(
        {"--input", clip, "--bpm", "auto", "--set", "Layout=Beat Burst", "--alpha", "--out", dir.path() + "/f"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    double bpm = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "tempo %lf bpm", &bpm), 1) << r.out;
    EXPECT_NEAR(bpm, 128.0, 128.0 * 0.01);
    std::printf("click track at 128 bpm: %s", r.out.substr(0, r.out.find('\n') + 1).c_str());

    // A burst is a frame whose shapes grow suddenly: far more than the frame before did.
    const std::vector<double> sums = alphaSums(dir.path() + "/f", static_cast<int>(seconds * 30));
    std::vector<int> bursts;
    for (std::size_t i = 2; i < sums.size(); ++i) {
        const double grew = sums[i] - sums[i - 1], before = sums[i - 1] - sums[i - 2];
        if (grew > 20000 && grew > 3 * std::max(before, 1000.0)) bursts.push_back(static_cast<int>(i));
    }
    // Every click after the face is found has its burst within one frame, and no burst is off the beat.
    int matched = 0;
    for (int k = 1; first + k * period < seconds - 0.05; ++k) {
        const double frame = (first + k * period) * 30;
        bool found = false;
        for (int b : bursts) found = found || std::fabs(b - frame) <= 1.0;
        EXPECT_TRUE(found) << "click " << k << " at frame " << frame;
        matched += found;
    }
    for (int b : bursts) {
        const double beats = (b / 30.0 - first) / period;
        EXPECT_LE(std::fabs(beats - std::round(beats)) * period * 30, 1.0) << "burst at frame " << b;
    }
    EXPECT_GE(matched, 7);
}

TEST(BeatGrid, NoSoundIsSaidPlainly) {
    if (!rendertest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (tools/setup.sh installs it)";
    testimg::ScratchDir dir;
    const std::string photo = std::string(QM_PHOTO_DIR) + "/sample1.jpg";
    const rendertest::ToolRun r =
        rendertest::runTool({"--input", photo, "--bpm", "auto", "--out", dir.path() + "/f"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qivora-render: --bpm auto takes the beat from the input's sound, and " + photo +
                         " has none; give the tempo with --bpm N\n");
}

}  // namespace
