// qivora-render as a user runs it: real input files in, real files out, exit
// codes and messages. "Mix=0" hides the overlay, so frames show exactly what
// the tool handed the plug-in as its input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "tests/render/tool_run.h"

namespace {

using namespace rendertest;
using testimg::Bytes;

// A picture whose halves differ: top red, bottom blue.
Bytes halves(int w, int h) {
    // Filling with 255 first makes every pixel opaque, and the loop then has only the three
    // colours to write.
    Bytes rgba(static_cast<std::size_t>(w) * h * 4, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            // Integer division sets the border: with 60 rows, 0 to 29 are red and 30 to 59 blue. A
            // flipped frame therefore swaps the two colours.
            p[0] = y < h / 2 ? 220 : 20;
            p[1] = 30;
            p[2] = y < h / 2 ? 20 : 220;
        }
    return rgba;
}

// Three levels of slack in each channel leave room for rounding on the way through the render.
// Alpha is not compared.
void expectColor(const Rgba& got, const Rgba& want, const std::string& where) {
    EXPECT_NEAR(got.r, want.r, 3) << where;
    EXPECT_NEAR(got.g, want.g, 3) << where;
    EXPECT_NEAR(got.b, want.b, 3) << where;
}

// gtest builds a new fixture for each test, so every test has its own ScratchDir and may reuse
// short names such as "f" without meeting another test's files.
class RenderTool : public ::testing::Test {
protected:
    testimg::ScratchDir dir;
    // Only joins the path and creates nothing. A test that passes "seq/frame" as --out relies on
    // the tool to make the folder seq.
    std::string at(const std::string& name) const { return dir.path() + "/" + name; }
};

TEST_F(RenderTool, PngSequenceHasTheCountSizeAndOrientation) {
    const std::string input = dir.write("halves.png", testimg::encodePng(80, 60, halves(80, 60)));
    // --out is a prefix here: the tool adds an underscore, a four-digit number counted from 0, and
    // .png.
    ToolRun r = runTool({"--input", input, "--out", at("seq/frame"), "--frames", "5", "--set", "Mix=0"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < 5; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "seq/frame_%04d.png", i);
        const Decoded d = decodeFile(at(name));
        ASSERT_TRUE(d.pixels) << name;
        EXPECT_EQ(d.width, 80);
        EXPECT_EQ(d.height, 60);
        // The picture's top stays at the top of every frame.
        expectColor(d.at(40, 5), {220, 30, 20}, name);
        expectColor(d.at(40, 55), {20, 30, 220}, name);
    }
    // Five frames are numbered 0 to 4, so a file numbered 5 would mean one too many.
    EXPECT_FALSE(exists(at("seq/frame_0005.png")));
    EXPECT_NE(r.out.find("wrote 5 PNG frames"), std::string::npos) << r.out;

    // Another size and every third frame of ten: frames 2, 5 and 8.
    r = runTool({"--input", input, "--out", at("third/f.png"), "--frames", "10", "--every", "3", "--size", "40x40",
                 "--set", "Mix=0", "--quiet"},
                dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // With --quiet a successful run prints nothing at all to standard output.
    EXPECT_EQ(r.out, "");
    for (const char* name : {"third/f_0002.png", "third/f_0005.png", "third/f_0008.png"}) {
        // The files keep the frame numbers of the full render instead of counting 0, 1, 2, and the
        // .png given in --out is not doubled in the names.
        const Decoded d = decodeFile(at(name));
        ASSERT_TRUE(d.pixels) << name;
        EXPECT_EQ(d.width, 40);
        EXPECT_EQ(d.height, 40);
        // Rows 2 and 37 also show that the picture fills the frame by default. Fitted whole, 80x60
        // would become 40x30 in a 40x40 frame and leave bars of five rows at the top and bottom,
        // just where these pixels are read.
        expectColor(d.at(20, 2), {220, 30, 20}, name);
        expectColor(d.at(20, 37), {20, 30, 220}, name);
    }
    // Frame 0 is the first, 3 would be kept if counting began at 0, and 9 is the tenth frame, left
    // over after three full groups.
    for (const char* name : {"third/f_0000.png", "third/f_0003.png", "third/f_0009.png"})
        EXPECT_FALSE(exists(at(name))) << name;
}

TEST_F(RenderTool, GifInputPlaysItsFramesAtTheirDelays) {
    // Red for 100 ms, green for 200 ms, blue for 100 ms: at 10 frames a second
    // one loop is red, green, green, blue, and that is the input's own length.
    const Bytes palette = {230, 20, 20, 20, 230, 20, 20, 20, 230};
    std::vector<testimg::GifFrame> frames;
    // GIF delays are in hundredths of a second, so 10 is 100 ms.
    const int delays[] = {10, 20, 10};
    for (int i = 0; i < 3; ++i) {
        testimg::GifFrame f;
        f.width = 32;
        f.height = 24;
        // Each frame is one flat palette entry, so a single pixel in the middle tells which frame
        // was shown.
        f.indices.assign(32 * 24, static_cast<std::uint8_t>(i));
        f.delayCs = delays[i];
        frames.push_back(f);
    }
    const std::string input = dir.write("rgb.gif", testimg::encodeGif(32, 24, palette, frames));
    const ToolRun r = runTool({"--input", input, "--out", at("gif/f"), "--fps", "10", "--set", "Mix=0"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // Output frame i shows the time i * 100 ms. Green lasts from 100 to 300 ms, so frames 1 and 2
    // both land in it, and frame 3 at 300 ms is already blue.
    const Rgba expected[] = {{230, 20, 20}, {20, 230, 20}, {20, 230, 20}, {20, 20, 230}};
    for (int i = 0; i < 4; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "gif/f_%04d.png", i);
        const Decoded d = decodeFile(at(name));
        ASSERT_TRUE(d.pixels) << name;
        EXPECT_EQ(d.width, 32);
        expectColor(d.at(16, 12), expected[i], name);
    }
    // Without --frames the render ends with the input: 400 ms at 10 frames a second is four
    // frames, and the loop does not start again.
    EXPECT_FALSE(exists(at("gif/f_0004.png")));
}

TEST_F(RenderTool, NumberedPicturesInOrderFromAFolderOrAPattern) {
    mkdir(at("shots").c_str(), 0755);
    // Written out of order, with a number that sorts wrongly as text (10 after 9).
    const int numbers[] = {10, 9, 1};
    // The red level carries the number, n * 20, so a frame read back tells which picture it came
    // from.
    for (int n : numbers) {
        Bytes rgba(16 * 16 * 4, 255);
        for (std::size_t p = 0; p < 16 * 16; ++p) rgba[p * 4] = static_cast<std::uint8_t>(n * 20);
        dir.write("shots/img_" + std::to_string(n) + ".png", testimg::encodePng(16, 16, rgba));
    }
    // In the folder run this file has to be passed over. If it were taken as a picture, the count
    // or the exit status would change.
    dir.write("shots/notes.txt", std::string("not a picture"));
    for (const std::string& input : {at("shots"), at("shots/img_%d.png")}) {
        SCOPED_TRACE(input);
        const ToolRun r = runTool({"--input", input, "--out", at("seq/f"), "--set", "Mix=0", "--quiet"}, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        // Pictures 1, 9 and 10 in number order. Sorted as text they would be 1, 10, 9, and the
        // reds 20, 200, 180.
        const int reds[] = {20, 180, 200};
        for (int i = 0; i < 3; ++i) {
            const Decoded d = decodeFile(at("seq/f_000" + std::to_string(i) + ".png"));
            ASSERT_TRUE(d.pixels);
            EXPECT_NEAR(d.at(8, 8).r, reds[i], 2) << i;
        }
        // With no --hold each picture lasts one frame, so three pictures end at frame 2.
        EXPECT_FALSE(exists(at("seq/f_0003.png")));
    }
}

TEST_F(RenderTool, SlideshowHoldsEachPictureAndSkipsABrokenOne) {
    mkdir(at("show").c_str(), 0755);
    for (int n = 1; n <= 4; ++n) {
        Bytes rgba(16 * 16 * 4, 255);
        // Red is n * 50, which keeps the four pictures far enough apart for the tolerance of 2
        // below.
        for (std::size_t p = 0; p < 16 * 16; ++p) rgba[p * 4] = static_cast<std::uint8_t>(n * 50);
        dir.write("show/img_" + std::to_string(n) + ".png", testimg::encodePng(16, 16, rgba));
    }
    // This replaces the good third picture written by the loop. The eight-byte PNG signature is
    // intact and only the text after it is not PNG data, so the picture is listed as usual and
    // fails when it is decoded.
    dir.write("show/img_3.png", std::string("\x89PNG\r\n\x1a\n broken", 15));
    // The folder named with a slash at its end: one slash in the names reported.
    ToolRun r =
        runTool({"--input", at("show") + "/", "--hold", "0.5", "--fps", "10", "--set", "Mix=0", "--out", at("f")}, dir);
    // A picture that does not read is only a warning by default, so the run still succeeds. The
    // --strict case further down turns the same picture into an error.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("wrote 20 PNG frames"), std::string::npos) << r.out;  // 4 pictures, 5 frames each
    // One warning naming the picture, and the count at the end.
    EXPECT_EQ(r.err, "qivora-render: skipped " + at("show/img_3.png") +
                         " (not a picture (PNG, JPEG, BMP, TGA, GIF) (unknown image type)); the picture before it "
                         "stays\nqivora-render: skipped 1 of 4 pictures that could not be read\n");
    const int reds[] = {50, 100, 100, 200};  // the second picture held through the third's turn
    for (int i = 0; i < 20; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f_%04d.png", i);
        const Decoded d = decodeFile(at(name));
        ASSERT_TRUE(d.pixels) << name;
        // Five frames to a picture, so i / 5 is the picture's place: frames 10 to 14 belong to the
        // broken third one and must still show red 100.
        EXPECT_NEAR(d.at(8, 8).r, reds[i / 5], 2) << name;
    }

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::string photo = dir.write("one.png", testimg::encodePng(16, 16, Bytes(16 * 16 * 4, 200)));
    mkdir(at("broken").c_str(), 0755);
    dir.write("broken/a.png", std::string("broken"));
    dir.write("broken/b.png", std::string("broken too"));
    // Status 2 is for options that do not go together, such as --hold with a single picture, and 1
    // is for input that cannot be read. The first case reuses the show folder, whose third picture
    // is still broken.
    const Case cases[] = {
        {{"--input", at("show"), "--strict", "--out", at("s")}, 1, "cannot read " + at("show/img_3.png") + ": not a"},
        {{"--input", photo, "--hold", "2", "--out", at("s")}, 2, "--hold applies to a folder or a pattern"},
        {{"--input", at("broken"), "--out", at("s")}, 1, "none of its pictures reads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        r = runTool(c.args, dir);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // None of the three runs may leave a first frame, though in the strict case two readable
    // pictures come before the broken one.
    EXPECT_FALSE(exists(at("s_0000.png")));
}

TEST_F(RenderTool, Mp4AndGifThroughFfmpeg) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (tools/setup.sh installs it)";
    const std::string input = dir.write("halves.png", testimg::encodePng(90, 50, halves(90, 50)));
    // Two outputs of one render; the odd input height gives an MP4 one row shorter.
    ToolRun r = runTool({"--input", input, "--out", at("clip.mp4"), "--out", at("clip.gif"), "--frames", "12", "--fps",
                         "24", "--set", "Mix=0"},
                        dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // The file itself is probed as well as the tool's own summary, so a wrong count or size in
    // either one fails the test.
    const std::string mp4 = probeVideo(at("clip.mp4"));
    EXPECT_TRUE(hasField(mp4, "\"codec_name\":\"h264\"")) << mp4;
    EXPECT_TRUE(hasField(mp4, "\"pix_fmt\":\"yuv420p\"")) << mp4;
    EXPECT_TRUE(hasField(mp4, "\"width\":90,\"height\":50")) << mp4;
    EXPECT_TRUE(hasField(mp4, "\"nb_read_frames\":\"12\"")) << mp4;
    const std::string gif = probeVideo(at("clip.gif"));
    EXPECT_TRUE(hasField(gif, "\"codec_name\":\"gif\"")) << gif;
    EXPECT_TRUE(hasField(gif, "\"width\":90,\"height\":50")) << gif;
    EXPECT_TRUE(hasField(gif, "\"nb_read_frames\":\"12\"")) << gif;
    EXPECT_NE(r.out.find("clip.mp4 (h264, 12 frames, 90x50, 24 fps)"), std::string::npos) << r.out;

    // A clip is never rendered over itself.
    const std::string before = slurp(at("clip.mp4"));
    r = runTool({"--input", at("clip.mp4"), "--out", at("clip.mp4")}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("would write over the input"), std::string::npos) << r.err;
    // The bytes are compared as well as the status, because the refusal must come before anything
    // is written to the file.
    EXPECT_EQ(slurp(at("clip.mp4")), before);

    // The MP4 as a video input: its own rate and length, then resampled to 12 fps.
    r = runTool({"--input", at("clip.mp4"), "--out", at("back/f"), "--set", "Mix=0", "--quiet"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // Neither --fps nor --frames is given, so the clip's own 12 frames come back, numbered 0 to
    // 11.
    EXPECT_TRUE(exists(at("back/f_0011.png")));
    EXPECT_FALSE(exists(at("back/f_0012.png")));
    const Decoded d = decodeFile(at("back/f_0000.png"));
    ASSERT_TRUE(d.pixels);
    EXPECT_EQ(d.width, 90);
    EXPECT_EQ(d.height, 50);
    // The limits are loose because H.264 is lossy. The halves were 220 against 20 in red and blue,
    // so 150 still tells them apart, and a flipped frame would fail both checks.
    EXPECT_GT(d.at(45, 5).r, 150);  // still upright after a trip through H.264
    EXPECT_GT(d.at(45, 45).b, 150);
    r = runTool({"--input", at("clip.mp4"), "--out", at("half/f"), "--fps", "12", "--quiet"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // Twelve frames at 24 a second last half a second, which at 12 a second is six frames, 0 to 5.
    EXPECT_TRUE(exists(at("half/f_0005.png")));
    EXPECT_FALSE(exists(at("half/f_0006.png")));
}

TEST_F(RenderTool, EveryFailureHasAMessageAndAnExitCode) {
    const std::string input = dir.write("halves.png", testimg::encodePng(32, 32, halves(32, 32)));
    // A valid PNG signature followed by text: it passes for a PNG by its first bytes and fails
    // when decoded.
    const std::string damaged = dir.write("damaged.png", std::string("\x89PNG\r\n\x1a\n garbage", 16));
    const std::string text = dir.write("notes.txt", std::string("not a picture, not a video"));
    // The name is one that --out f would write itself, which the last two cases of the table need.
    const std::string frame = dir.write("f_0001.png", testimg::encodePng(32, 32, halves(32, 32)));
    // An empty folder with two uses: as the path handed to runTool it holds no ffmpeg to be found,
    // and with a slash at its end it is an --out that names a folder and no file.
    const std::string emptyPath = at("nothing-here");
    mkdir(emptyPath.c_str(), 0755);
    // A folder with a video's name, so that the extension picks the MP4 output and the failure
    // comes from the place it should be written to.
    mkdir(at("folder.mp4").c_str(), 0755);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
        const char* path;
    };
    // Status 2 means the command line itself is refused: an unknown option, a bad setting, an
    // output over the input. Status 1 means something could not be found, read, loaded or written.
    // The last case spells the output as ./f.png and the input as a pattern, and the clash must
    // still be noticed.
    const std::vector<Case> cases = {
        {{"--input", input, "--out", at("f"), "--shape", "Stars"}, 2, "unknown option --shape", nullptr},
        {{"--input", input, "--out", at("f"), "--set", "Sparkle=1"}, 2, "no parameter named \"Sparkle\"", nullptr},
        {{"--input", input, "--out", at("f"), "--set", "Glow=9"}, 2, "\"Glow\" takes a number from 0 to 1.5", nullptr},
        {{"--input", input, "--out", at("f"), "--set", "Layout=Spiral"},
         2,
         "\"Layout\" has no option \"Spiral\"",
         nullptr},
        {{"--input", at("missing.jpg"), "--out", at("f")},
         1,
         "cannot read " + at("missing.jpg") + ": No such file",
         nullptr},
        {{"--input", damaged, "--out", at("f")}, 1, "cannot read " + damaged + ": not a picture", nullptr},
        {{"--input", text, "--out", at("f")}, 1, "not a picture, and ffprobe cannot read it as a video", nullptr},
        {{"--input", at("none_%03d.png"), "--out", at("f")}, 1, "no file matches the pattern", nullptr},
        {{"--input", input, "--out", input + "/f"},
         1,
         "cannot write " + input + "/f_0000.png: " + input + " is not a folder",
         nullptr},
        {{"--input", input, "--out", input + "/clip.mp4"}, 1, "is not a folder", nullptr},
        {{"--input", input, "--out", emptyPath + "/"}, 2, "names a folder", nullptr},
        {{"--input", input, "--out", at("folder.mp4")},
         1,
         "cannot write " + at("folder.mp4") + ": it is a folder",
         nullptr},
        {{"--input", input, "--out", at("f"), "--set", "Shape=Custom Image", "--set",
          "Image File=" + at("no-such.png")},
         1,
         "could not load the picture (not found)",
         nullptr},
        {{"--input", text, "--out", at("f")},
         1,
         "needs the ffmpeg program, which is not installed; install it with",
         emptyPath.c_str()},
        {{"--input", input, "--out", at("clip.mp4")},
         1,
         "writing " + at("clip.mp4") + " needs the ffmpeg program",
         emptyPath.c_str()},
        {{"--input", input, "--out", at("f"), "--plugin", text}, 1, "cannot load the plug-in " + text, nullptr},
        {{"--input", frame, "--out", at("f")}, 2, "--out " + at("f") + " would write over the input " + frame, nullptr},
        {{"--input", at("f_%04d.png"), "--out", at("./f.png")}, 2, "would write over the input", nullptr},
    };
    for (const Case& c : cases) {
        std::string line;
        // The whole command line goes into the trace, since many cases share their first arguments
        // and would look alike in a failure.
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const ToolRun r = runTool(c.args, dir, c.path);
        EXPECT_EQ(r.status, c.status);
        // The message must begin with the program's name, so nothing may be printed ahead of it.
        EXPECT_EQ(r.err.rfind("qivora-render: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // one line, nothing else
    }
    EXPECT_FALSE(exists(at("clip.mp4")));  // a video that never started leaves no file behind
    // Most cases share the prefix f, and all of them must stop before the first frame is written,
    // even the one whose Image File is missing. Only f_0000.png is looked for because f_0001.png
    // is an input made above.
    EXPECT_FALSE(exists(at("f_0000.png")));
}

TEST_F(RenderTool, ListParamsAndHelp) {
    ToolRun r = runTool({"--list-params"}, dir);
    EXPECT_EQ(r.status, 0);
    // Counting newlines works because the last row ends with one too: 1 + 31 = 32. The number
    // changes with the plug-in's parameters.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 32) << r.out;  // heading and 31 parameters
    EXPECT_NE(r.out.find("Beat Burst"), std::string::npos);
    r = runTool({"--help"}, dir);
    EXPECT_EQ(r.status, 0);
    // Help that was asked for is a result and not an error: it goes to standard output with status
    // 0, and the error stream stays empty.
    EXPECT_EQ(r.out.rfind("usage: qivora-render", 0), 0u);
    EXPECT_EQ(r.err, "");
}

}  // namespace
