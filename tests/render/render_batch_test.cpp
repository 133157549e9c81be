// --batch: a folder of clips into a library, one output each, done files
// skipped, a broken file named with its reason while the others render.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "qivora-render/batch_run.h"
#include "tests/render/tool_run.h"

namespace {

using namespace rendertest;

// Checks how a folder of clips becomes a library, first in parts and then as a whole. Two tests
// call planBatch and upToDate directly on tiny dummy files; the other two start the tool through
// runTool and judge it by its exit status, its messages and the files it leaves. They share the
// fixture's scratch folder, which is new for each test, so no output of one test can look up to
// date to another. Paths handed to the code go through at(), while dir.write takes names relative
// to that folder.
class RenderBatch : public ::testing::Test {
protected:
    testimg::ScratchDir dir;
    std::string at(const std::string& name) const { return dir.path() + "/" + name; }
};

TEST_F(RenderBatch, OutputNamesFollowTheInputs) {
    mkdir(at("in").c_str(), 0755);
    // Four of these seven names are to be planned. The text file, the dot file and the .partial
    // file must be left out, and photo.JPG must be taken in spite of its capitals. The contents
    // are a mere dash, so the plan has to come from the names alone.
    for (const char* name : {"clip.mp4", "clip.gif", "photo.JPG", "b.mov", "notes.txt", ".hidden.mp4", "x.mp4.partial"})
        dir.write(std::string("in/") + name, std::string("-"));
    mkdir(at("in/sub.mp4").c_str(), 0755);  // a folder, whatever its name
    std::vector<qrender::BatchItem> items;
    std::string error;
    // The output folder ends in a slash here and has none in the PNG call below; both must give
    // the same kind of path. It does not exist yet, and planning must work without it.
    ASSERT_TRUE(qrender::planBatch(at("in"), at("lib/"), "mov", items, error)) << error;
    const std::vector<std::pair<std::string, std::string>> want = {
        {"in/b.mov", "lib/b.mov"},
        {"in/clip.gif", "lib/clip_gif.mov"},  // two inputs named clip keep their kinds apart
        {"in/clip.mp4", "lib/clip_mp4.mov"},
        {"in/photo.JPG", "lib/photo.mov"},
    };
    // Stops the test on a wrong count, as the loop below indexes both lists.
    ASSERT_EQ(items.size(), want.size());
    // Items are compared by position, so the plan has to come out sorted by input name.
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(items[i].input, at(want[i].first));
        EXPECT_EQ(items[i].output, at(want[i].second));
    }
    // The same vector is passed again with four items still in it. The plan must replace them: if
    // it appended, items[0] would still be the .mov output.
    ASSERT_TRUE(qrender::planBatch(at("in"), at("lib"), "png", items, error));
    EXPECT_EQ(items[0].output, at("lib/b"));  // the prefix of b_0000.png ...
    EXPECT_FALSE(qrender::planBatch(at("missing"), at("lib"), "mov", items, error));
}

TEST_F(RenderBatch, UpToDateMeansNoOlderThanTheInput) {
    mkdir(at("lib").c_str(), 0755);
    const std::string input = dir.write("a.mp4", std::string("-"));
    dir.write("lib/a.mov", std::string("-"));
    dir.write("lib/a_0002.png", std::string("-"));  // the first frame of --every 3
    // Sets only the modification time and leaves the access time alone. Times count from a fixed
    // base, so a case's result does not depend on when the test runs.
    auto age = [&](const std::string& file, long seconds) {
        const timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + seconds, 0}};
        return utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
    };
    // Equal times count as up to date; one second older than the input does not. For PNG frames
    // the file looked for depends on every: with 3 the first one written is number 2, which
    // exists, with 1 it is number 0, which does not.
    struct Case {
        long inputTime, outputTime;
        const char* format;
        int every;
        bool upToDate;
    } cases[] = {
        {0, 10, "mov", 1, true},   {10, 10, "mov", 1, true}, {11, 10, "mov", 1, false},
        {0, 10, "png", 3, true},   {0, 10, "png", 1, false},  // no a_0000.png
        {0, 10, "webm", 1, false},                            // no a.webm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.inputTime) + " " + std::to_string(c.outputTime));
        // Both outputs get the case's time, whichever of them its format looks at.
        ASSERT_TRUE(age(input, c.inputTime) && age(at("lib/a.mov"), c.outputTime) &&
                    age(at("lib/a_0002.png"), c.outputTime));
        // A PNG output is a prefix without an extension, as planBatch gives it.
        const std::string ext = c.format == std::string("png") ? "" : std::string(".") + c.format;
        EXPECT_EQ(qrender::upToDate({input, at("lib/a") + ext}, c.format, c.every), c.upToDate);
    }
}

TEST_F(RenderBatch, ThreeClipsAndABrokenFile) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (tools/setup.sh installs it)";
    mkdir(at("clips").c_str(), 0755);
    for (const char* name : {"a.mp4", "b.mov", "c.mkv"}) makeVideo(at(std::string("clips/") + name), 0.4, false);
    dir.write("clips/broken.mp4", std::string("not a video at all"));
    dir.write("clips/notes.txt", std::string("ignored"));
    const std::vector<std::string> batch = {"--batch", at("clips"), "--out", at("lib"), "--format",
                                            "mov",     "--preroll", "0.2",   "--jobs",  "2"};
    // The error output is compared as a whole below, so the tool may print this one line and
    // nothing else.
    const std::string why = "failed " + at("clips/broken.mp4") + ": cannot read " + at("clips/broken.mp4") +
                            ": not a picture, and ffprobe cannot read it as a video";

    ToolRun r = runTool(batch, dir);
    // One failed input makes the exit status 1, even though the other three are rendered.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("3 rendered, 0 skipped (up to date), 1 failed"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "qivora-render: " + why + "\n");
    for (const char* name : {"a", "b", "c"}) {
        const std::string json = probeVideo(at(std::string("lib/") + name + ".mov"));
        EXPECT_TRUE(hasField(json, "\"codec_name\":\"hap\"")) << name << json;
        // Ten frames for 0.4 s are 25 a second: the pre-roll of 0.2 s must not add to the clip's
        // length.
        EXPECT_TRUE(hasField(json, "\"nb_read_frames\":\"10\"")) << name << json;
    }
    // A failed input may leave neither an output nor a partial file, and the text file is not even
    // tried.
    for (const char* name : {"lib/broken.mov", "lib/broken.mov.partial", "lib/notes.mov"})
        EXPECT_FALSE(exists(at(name))) << name;

    // Again: the library is up to date, but for what cannot be read.
    const std::string before = slurp(at("lib/a.mov"));
    // The broken file never got an output, so it is tried and counted as failed on every run.
    r = runTool(batch, dir);
    EXPECT_NE(r.out.find("0 rendered, 3 skipped (up to date), 1 failed"), std::string::npos) << r.out;
    EXPECT_TRUE(slurp(at("lib/a.mov")) == before);
    // A clip changed since its render is rendered again; --force renders all.
    const timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 60, 0}};
    // A minute ahead of now makes the input newer than the output written moments ago, however
    // fast the runs were.
    ASSERT_EQ(utimensat(AT_FDCWD, at("clips/b.mov").c_str(), later, 0), 0);
    r = runTool(batch, dir);
    EXPECT_NE(r.out.find("1 rendered, 2 skipped (up to date), 1 failed"), std::string::npos) << r.out;
    // The a and c clips are still up to date here, so only --force can bring the count to 3.
    std::vector<std::string> forced = batch;
    forced.push_back("--force");
    r = runTool(forced, dir);
    EXPECT_NE(r.out.find("3 rendered, 0 skipped (up to date), 1 failed"), std::string::npos) << r.out;
}

TEST_F(RenderBatch, RefusedBeforeAnyRender) {
    mkdir(at("clips").c_str(), 0755);
    mkdir(at("empty").c_str(), 0755);
    // A real picture in the folder, so that the option cases cannot be refused for want of input.
    dir.write("clips/a.png", testimg::encodePng(16, 16, testimg::Bytes(16 * 16 * 4, 200)));
    struct Case {
        std::vector<std::string> args;
        int status;
        // Status 2 goes with a command line that is wrong in itself, status 1 with a folder that
        // cannot be read or has nothing to render.
        std::string message;
    } cases[] = {
        {{"--batch", at("clips"), "--out", at("lib"), "--format", "avi"}, 2, "--format takes mp4, mov, webm, gif"},
        {{"--batch", at("clips"), "--out", at("a"), "--out", at("b")}, 2, "give one --out FOLDER"},
        {{"--batch", at("clips"), "--input", at("clips/a.png"), "--out", at("lib")}, 2, "not both"},
        {{"--batch", at("clips"), "--out", at("lib"), "--codec", "prores"}, 2, "--batch: --codec prores writes a .mov"},
        {{"--batch", at("clips"), "--out", at("lib"), "--hold", "2"}, 2, "--hold shows a folder's pictures"},
        {{"--input", at("clips/a.png"), "--out", at("f"), "--force"}, 2, "--force applies to --batch"},
        {{"--batch", at("missing"), "--out", at("lib")}, 1, "cannot read the folder"},
        {{"--batch", at("empty"), "--out", at("lib")}, 1, "no clip, GIF or picture in the folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolRun r = runTool(c.args, dir);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Checked once for all the cases: not one of them may have created the library folder before
    // it was refused.
    EXPECT_FALSE(exists(at("lib")));
}

}  // namespace
