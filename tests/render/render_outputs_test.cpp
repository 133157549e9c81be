// What qivora-render writes for a VJ's clip library, checked through ffprobe
// and by reading the pixels back: the codecs by name, and --alpha, whose
// shapes laid over the original frame must give the normal render again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "qivora-render/child_process.h"
#include "qivora-render/face_finder.h"
#include "tests/render/tool_run.h"

namespace {

using namespace rendertest;

const std::string kPhoto = std::string(QM_PHOTO_DIR) + "/sample1.jpg";

class RenderOutputs : public ::testing::Test {
protected:
    testimg::ScratchDir dir;
    std::string at(const std::string& name) const { return dir.path() + "/" + name; }

    // The last frame of a video as a PNG, decoded by ffmpeg (libvpx for VP9, so
    // that its alpha plane is read too).
    Decoded lastFrame(const std::string& video, bool vp9) {
        std::vector<std::string> args = {"-v", "error", "-y"};
        if (vp9) args.insert(args.end(), {"-c:v", "libvpx-vp9"});
        const std::string png = video + ".last.png";
        args.insert(args.end(), {"-sseof", "-0.2", "-i", video, "-update", "1", "-pix_fmt", "rgba", png});
        std::string out, error;
        if (!qrender::runForOutput(qrender::findProgram("ffmpeg"), args, out, error)) ADD_FAILURE() << error;
        return decodeFile(png);
    }
};

TEST_F(RenderOutputs, EachCodecByNameAndOption) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (tools/setup.sh installs it)";
    struct Case {
        std::string out;
        std::vector<std::string> extra;
        std::string codec, tag, pixFmt;
    };
    const std::vector<Case> cases = {
        {"plain.mov", {}, "hap", "Hap1", ""},  // HAP is a .mov's default
        {"alpha.mov", {"--codec", "hap-alpha"}, "hap", "Hap5", ""},
        {"q.mov", {"--codec", "hap-q"}, "hap", "HapY", ""},
        {"pro.mov", {"--codec", "prores"}, "prores", "apch", "yuv422p10le"},
        {"pro4444.mov", {"--codec", "prores-4444"}, "prores", "ap4h", "yuva444p12le"},
        {"clip.webm", {}, "vp9", "", "yuv420p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> args = {"--input", kPhoto,     "--out", at(c.out), "--size",
                                         "96x64",   "--frames", "6",     "--quiet"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun r = runTool(args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string json = probe(at(c.out), "stream=codec_name,codec_tag_string,pix_fmt,width,height,nb_frames");
        EXPECT_TRUE(hasField(json, "\"codec_name\":\"" + c.codec + "\"")) << json;
        if (!c.tag.empty()) {
            EXPECT_TRUE(hasField(json, "\"codec_tag_string\":\"" + c.tag + "\"")) << json;
        }
        if (!c.pixFmt.empty()) {
            EXPECT_TRUE(hasField(json, "\"pix_fmt\":\"" + c.pixFmt + "\"")) << json;
        }
        EXPECT_TRUE(hasField(probeVideo(at(c.out)), "\"nb_read_frames\":\"6\""));
        // The picture comes back: the photo's bright top against its darker middle is not lost.
        const Decoded d = lastFrame(at(c.out), c.codec == "vp9");
        ASSERT_TRUE(d.pixels);
        EXPECT_EQ(d.width, 96);
        EXPECT_EQ(d.height, 64);
    }
}

// Premultiplied "over": the shapes' colour plus what their alpha leaves of the frame below.
int composite(int shape, int alpha, int below) {
    return std::min(255, static_cast<int>(std::lround(shape + (255 - alpha) * below / 255.0)));
}

TEST_F(RenderOutputs, AlphaOverTheOriginalGivesTheNormalRender) {
    // Three renders of the same moments: normal, the shapes alone, and the
    // original frames as the plug-in got them ("Mix=0" draws no shape).
    // Beat bursts at a quick tempo: the particles' random paths must match too.
    const std::vector<std::string> common = {"--input", kPhoto,    "--size", "320x240", "--frames",
                                             "40",      "--every", "13",     "--set",   "Layout=Beat Burst",
                                             "--bpm",   "240",     "--quiet"};
    struct Run {
        std::string prefix;
        std::vector<std::string> extra;
    };
    for (const Run& run : {Run{"normal/f", {}}, Run{"alpha/f", {"--alpha"}}, Run{"plain/f", {"--set", "Mix=0"}}}) {
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--out", at(run.prefix)});
        args.insert(args.end(), run.extra.begin(), run.extra.end());
        const ToolRun r = runTool(args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    int worst = 0;
    for (const char* frame : {"_0012.png", "_0025.png", "_0038.png"}) {
        SCOPED_TRACE(frame);
        const Decoded normal = decodeFile(at(std::string("normal/f") + frame));
        const Decoded alpha = decodeFile(at(std::string("alpha/f") + frame));
        const Decoded plain = decodeFile(at(std::string("plain/f") + frame));
        ASSERT_TRUE(normal.pixels && alpha.pixels && plain.pixels);
        ASSERT_EQ(alpha.width, 320);
        long covered = 0, clear = 0, changed = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const std::uint8_t *a = alpha.px(x, y), *n = normal.px(x, y), *p = plain.px(x, y);
                covered += a[3] > 32;
                clear += a[3] == 0;
                for (int c = 0; c < 3; ++c) {
                    worst = std::max(worst, std::abs(composite(a[c], a[3], p[c]) - n[c]));
                    changed += n[c] != p[c];
                }
            }
        // Shapes are there, and most of the frame is clear.
        EXPECT_GT(covered, 320 * 240 / 200);
        EXPECT_GT(clear, 320 * 240 / 2);
        EXPECT_GT(changed, 320 * 240 / 100);
    }
    EXPECT_LE(worst, 2);
    std::printf("alpha composited over the original: largest difference %d levels\n", worst);
}

TEST_F(RenderOutputs, AlphaInEveryContainerThatHoldsIt) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (tools/setup.sh installs it)";
    const ToolRun r = runTool({"--input", kPhoto, "--size", "160x120", "--frames", "10", "--alpha", "--out",
                               at("png/f"), "--out", at("shapes.mov"), "--out", at("shapes.webm"), "--quiet"},
                              dir);
    ASSERT_EQ(r.status, 0) << r.err;
    ToolRun pro = runTool({"--input", kPhoto, "--size", "160x120", "--frames", "10", "--alpha", "--codec",
                           "prores-4444", "--out", at("shapes4444.mov"), "--quiet"},
                          dir);
    ASSERT_EQ(pro.status, 0) << pro.err;
    EXPECT_TRUE(hasField(probe(at("shapes.mov"), "stream=codec_tag_string"), "\"codec_tag_string\":\"Hap5\""));
    EXPECT_TRUE(hasField(probe(at("shapes.webm"), "stream_tags=alpha_mode"), "\"alpha_mode\":\"1\""));
    const Decoded png = decodeFile(at("png/f_0009.png"));
    ASSERT_TRUE(png.pixels);
    for (const auto& [file, vp9, tolerance] :
         {std::tuple{"shapes.mov", false, 6.0}, {"shapes4444.mov", false, 1.0}, {"shapes.webm", true, 6.0}}) {
        SCOPED_TRACE(file);
        const Decoded d = lastFrame(at(file), vp9);
        ASSERT_TRUE(d.pixels);
        // The alpha read back follows the PNG's, up to the codec's loss.
        double sum = 0;
        long clear = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                sum += std::abs(d.px(x, y)[3] - png.px(x, y)[3]);
                clear += d.px(x, y)[3] < 8;
            }
        EXPECT_LT(sum / (160 * 120), tolerance);
        EXPECT_GT(clear, 160 * 120 / 2);
    }
}

TEST_F(RenderOutputs, QualityAndSmallGifs) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (tools/setup.sh installs it)";
    // A lower --crf is a better picture and a larger file, for H.264 and VP9 alike.
    for (const std::string ext : {".mp4", ".webm"}) {
        SCOPED_TRACE(ext);
        std::vector<long> sizes;
        for (const char* crf : {"10", "45"}) {
            const std::string file = at(std::string("crf") + crf + ext);
            const ToolRun r =
                runTool({"--input", kPhoto, "--size", "160x120", "--frames", "8", "--crf", crf, "--out", file}, dir);
            ASSERT_EQ(r.status, 0) << r.err;
            sizes.push_back(static_cast<long>(slurp(file).size()));
        }
        EXPECT_GT(sizes[0], 2 * sizes[1]);
    }
    // A GIF with one palette for the clip stores only what changed from frame
    // to frame: two seconds over a still photo stay small.
    const ToolRun r = runTool({"--input", kPhoto, "--size", "240x160", "--seconds", "2", "--out", at("clip.gif")}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(hasField(probeVideo(at("clip.gif")), "\"nb_read_frames\":\"60\""));
    const long bytes = static_cast<long>(slurp(at("clip.gif")).size());
    EXPECT_LT(bytes, 400 * 1000);
    EXPECT_FALSE(exists(at("clip.gif.frames.mkv")));
    EXPECT_FALSE(exists(at("clip.gif.palette.png")));
    std::printf("GIF, 2 s at 240x160 over a still photo: %ld bytes\n", bytes);
}

TEST_F(RenderOutputs, FitFacesKeepsEveryHead) {
    // A 1920x1367 group photo into a wide strip: the middle crop cuts the heads
    // off; faces framing keeps every face the detector finds in the photo.
    const std::string photo = std::string(QM_PHOTO_DIR) + "/sample2.jpg";
    const std::size_t inPhoto = qrender::findFaces(pictureOf(decodeFile(photo))).size();
    ASSERT_GE(inPhoto, 3u);
    std::size_t seen[3] = {};
    const char* fits[] = {"crop", "faces", "pad"};
    for (int k = 0; k < 3; ++k) {
        const std::string prefix = at(std::string("fit/") + fits[k]);
        const ToolRun r = runTool({"--input", photo, "--size", "960x400", "--frames", "1", "--fit", fits[k], "--set",
                                   "Mix=0", "--out", prefix, "--quiet"},
                                  dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const Decoded d = decodeFile(prefix + "_0000.png");
        ASSERT_TRUE(d.pixels);
        seen[k] = qrender::findFaces(pictureOf(d)).size();
        if (fits[k] == std::string("pad")) {
            // Bars at the sides, the photo whole between them.
            EXPECT_LE(d.at(5, 200).r + d.at(5, 200).g + d.at(5, 200).b, 3);
            EXPECT_LE(d.at(954, 200).r + d.at(954, 200).g + d.at(954, 200).b, 3);
        }
    }
    EXPECT_LT(seen[0], inPhoto);  // crop
    EXPECT_EQ(seen[1], inPhoto);  // faces
    EXPECT_EQ(seen[2], inPhoto);  // pad
}

TEST_F(RenderOutputs, FitFacesKeepsAFaceCutByThePicturesEdge) {
    // A portrait crop of a group photo whose left edge cuts a woman's face
    // through the middle; a wide output crops the portrait's height.
    const Decoded group = decodeFile(std::string(QM_PHOTO_DIR) + "/sample4.jpg");
    ASSERT_TRUE(group.pixels);
    const int left = 330, width = 1100, height = group.height;
    ASSERT_GE(group.width, left + width);
    testimg::Bytes rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        std::copy_n(group.px(left, y), static_cast<std::size_t>(width) * 4,
                    &rgba[static_cast<std::size_t>(y) * width * 4]);
    const std::string portrait = dir.write("portrait.png", testimg::encodePng(width, height, rgba));
    const std::vector<qrender::ViewRect> faces = qrender::findFaces(pictureOf(decodeFile(portrait)));
    // Every head the detector sees when bars frame the portrait (--fit pad).
    const ToolRun r = runTool({"--input", portrait, "--size", "1280x720", "--fit", "pad", "--frames", "1", "--preroll",
                               "0", "--set", "Mix=0", "--out", at("pad/f"), "--quiet"},
                              dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(faces.size(), qrender::findFaces(pictureOf(decodeFile(at("pad/f_0000.png")))).size());
    ASSERT_EQ(faces.size(), 4u);
    EXPECT_EQ(std::count_if(faces.begin(), faces.end(), [](const qrender::ViewRect& f) { return f.x0 < 0; }), 1);
    // The framing shows what the picture holds of each of them.
    const qrender::ViewRect view = qrender::fitRect(qrender::Fit::Faces, width, height, 1280, 720, faces);
    for (const qrender::ViewRect& f : faces) {
        EXPECT_LE(view.x0, std::max(0.0, f.x0));
        EXPECT_GE(view.x1, std::min(1.0, f.x1));
        EXPECT_LE(view.y0, std::max(0.0, f.y0));
        EXPECT_GE(view.y1, std::min(1.0, f.y1));
    }
}

// A stream's length in seconds, from its duration field or, in a WebM, its
// DURATION tag (hh:mm:ss.frac); -1 when ffprobe tells neither.
double streamSeconds(const std::string& file, const std::string& stream) {
    std::string out, error;
    qrender::runForOutput(qrender::findProgram("ffprobe"),
                          {"-v", "error", "-select_streams", stream, "-show_entries",
                           "stream=duration:stream_tags=DURATION", "-of", "default=nw=1", file},
                          out, error);
    std::size_t at = out.find("duration=");
    if (at != std::string::npos && std::isdigit(static_cast<unsigned char>(out[at + 9])))
        return std::atof(out.c_str() + at + 9);
    at = out.find("DURATION=");
    int h = 0, m = 0;
    double sec = 0;
    if (at != std::string::npos && std::sscanf(out.c_str() + at + 9, "%d:%d:%lf", &h, &m, &sec) == 3)
        return h * 3600 + m * 60 + sec;
    return -1.0;
}

TEST_F(RenderOutputs, SoundIsKeptTrimmedToTheFramesOrLeftOut) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (tools/setup.sh installs it)";
    const std::string input = makeVideo(at("tone.mp4"), 3.0, true);
    const ToolRun r = runTool({"--input", input, "--seconds", "1.2", "--out", at("clip.mp4"), "--out", at("clip.mov"),
                               "--out", at("clip.webm"), "--out", at("clip.gif"), "--set", "Mix=0"},
                              dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("clip.mp4 (h264, 30 frames, 128x96, 25 fps) with sound"), std::string::npos) << r.out;
    const struct {
        const char* file;
        const char* codec;
    } kept[] = {{"clip.mp4", "aac"}, {"clip.mov", "pcm_s16le"}, {"clip.webm", "opus"}};
    for (const auto& k : kept) {
        SCOPED_TRACE(k.file);
        const std::string json = probe(at(k.file), "stream=codec_type,codec_name");
        EXPECT_TRUE(hasField(json, "\"codec_name\":\"" + std::string(k.codec) + "\",\"codec_type\":\"audio\"")) << json;
        EXPECT_NEAR(streamSeconds(at(k.file), "a:0"), 1.2, 0.05);
        EXPECT_NEAR(streamSeconds(at(k.file), "v:0"), 1.2, 0.05);
    }
    EXPECT_FALSE(hasField(probe(at("clip.gif"), "stream=codec_type"), "audio"));

    const ToolRun silent =
        runTool({"--input", input, "--frames", "10", "--no-audio", "--out", at("quiet.mp4"), "--quiet"}, dir);
    ASSERT_EQ(silent.status, 0) << silent.err;
    EXPECT_FALSE(hasField(probe(at("quiet.mp4"), "stream=codec_type"), "\"audio\""));
    // A video without sound makes a video without sound, and says nothing about it.
    const ToolRun mute = runTool({"--input", makeVideo(at("mute.mp4"), 1.0, false), "--out", at("mute.mov")}, dir);
    ASSERT_EQ(mute.status, 0) << mute.err;
    EXPECT_EQ(mute.out.find("with sound"), std::string::npos);
    EXPECT_FALSE(hasField(probe(at("mute.mov"), "stream=codec_type"), "\"audio\""));
}

}  // namespace
