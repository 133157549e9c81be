// The command line of qivora-render: what is accepted, and the message for
// everything that is not.
#include <gtest/gtest.h>

#include <sstream>

#include "qivora-render/render_options.h"

using namespace qrender;

namespace {

// Checks the command-line parser on its own, without rendering anything. A test writes its command
// line as one string, words() splits it into arguments much as a shell would, and parseOptions
// returns either an error text or the filled options. An empty error means the line was accepted,
// so tests check it before they look at the options. Refused lines are matched against a part of
// their message, accepted ones field by field, and the help text is measured against a terminal
// window.
std::vector<std::string> words(const std::string& line) {
    // Words split at blanks; a quoted part keeps its blanks.
    std::vector<std::string> out;
    std::string w;
    // Tells whether a word has begun, which w alone cannot: a pair of quotes with nothing between
    // them is an empty word, while several blanks in a row make no word at all.
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            // The quotes themselves are dropped and may stand anywhere in a word. So --set
            // "Layout=Beat Burst" gives two words, --set and Layout=Beat Burst, the second with
            // its blank.
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) out.push_back(w);
            w.clear();
            any = false;
        } else {
            w += c;
            any = true;
        }
    }
    // The last word has no blank after it to push it out.
    if (any) out.push_back(w);
    return out;
}

// Has an input and an output already, so the option added to it is what gets refused. The blank at
// the end keeps that option apart from the prefix, and the prefix names PNG frames, which set no
// codec rule on the size.
const std::string kBase = "--input in.jpg --out out/frame ";

TEST(RenderOptions, RefusedCommandLinesSayWhy) {
    struct Case {
        std::string line, message;
    };
    // Many cases sit just past a limit. A width of 642 is even but leaves 2 when divided by 4, so
    // it would pass the rule for h264 and fails the one for hap. A --crf of 60 is within the 63 of
    // VP9 but above the 51 of H.264, so the message names the file, while 64 is too high for both.
    // The tempo limits 1 and 1000 are themselves refused, and 30x shows that a number must fill
    // the whole value.
    const Case cases[] = {
        {"--out x", "no input: give --input"},
        {"--input in.jpg", "no output: give --out"},
        {kBase + "--colour red", "unknown option --colour (see --help)"},
        {kBase + "photo.jpg", "unexpected argument \"photo.jpg\""},
        {kBase + "--fps", "--fps needs a value"},
        {kBase + "--fps 0", "--fps takes a rate from 1 to 240, not \"0\""},
        {kBase + "--fps fast", "--fps takes a rate from 1 to 240, not \"fast\""},
        {kBase + "--fps 30x", "--fps takes a rate from 1 to 240, not \"30x\""},
        {kBase + "--frames -3", "--frames takes a whole number above 0, not \"-3\""},
        {kBase + "--frames 2.5", "--frames takes a whole number above 0, not \"2.5\""},
        {kBase + "--seconds 0", "--seconds takes a length above 0, not \"0\""},
        {kBase + "--frames 10 --seconds 2", "give --frames or --seconds, not both"},
        {kBase + "--every 0", "--every takes a whole number above 0, not \"0\""},
        {"--input in.jpg --out clip.mp4 --every 5", "--every applies to PNG frames"},
        {kBase + "--size 640", "--size takes WIDTHxHEIGHT, each from 16 to 8192, not \"640\""},
        {kBase + "--size 8x8", "--size takes WIDTHxHEIGHT, each from 16 to 8192, not \"8x8\""},
        {kBase + "--size 99999x100", "--size takes WIDTHxHEIGHT"},
        {"--input in.jpg --out clip.mp4 --size 641x360", "clip.mp4: h264 needs an even --size"},
        {"--input in.jpg --out clip.mov --size 642x360", "clip.mov: hap needs a --size whose sides are multiples of 4"},
        {"--input in.jpg --out clip.webm --size 99x64", "clip.webm: vp9 needs an even --size"},
        {"--input in.jpg --out clip.mov --codec dnxhd", "--codec takes h264, vp9, hap, hap-alpha, hap-q, prores"},
        {"--input in.jpg --out clip.mp4 --codec hap", "--codec hap writes a .mov; no --out names one"},
        {"--input in.jpg --out clip.mov --codec vp9", "--codec vp9 writes a .webm; no --out names one"},
        {"--input in.jpg --out clip.mov --codec hap --codec prores", "only one --codec can be given"},
        {"--input in.jpg --out clip.mp4 --alpha", "--alpha: clip.mp4 is an MP4, and H.264 has no transparency"},
        {"--input in.jpg --out clip.gif --alpha", "--alpha: clip.gif is a GIF, which has no soft transparency"},
        {"--input in.jpg --out clip.mov --codec prores --alpha", "clip.mov is prores, which has no alpha channel; use"},
        {"--input in.jpg --out clip.mov --codec hap-q --alpha", "clip.mov is hap-q, which has no alpha channel"},
        {kBase + "--alpha=yes", "--alpha takes no value"},
        {kBase + "--no-audio=1", "--no-audio takes no value"},
        {kBase + "--hold 0", "--hold takes the seconds each picture is shown, above 0, not \"0\""},
        {kBase + "--strict=1", "--strict takes no value"},
        {kBase + "--fit stretch", "--fit takes crop, pad or faces, not \"stretch\""},
        {"--input in.jpg --out a.mp4 --crf 60", "--crf goes up to 51 for H.264 (a.mp4)"},
        {"--input in.jpg --out a.webm --crf 64", "--crf takes a quality from 0 (best) to 51 for H.264 or 63 for VP9"},
        {"--input in.jpg --out a.mov --crf 20", "--crf sets the quality of an .mp4 or a .webm; no --out names one"},
        {kBase + "--bpm 1", "--bpm takes a tempo between 1 and 1000, or auto, not \"1\""},
        {kBase + "--bpm 1000", "--bpm takes a tempo between 1 and 1000"},
        {kBase + "--set Glow", "--set takes \"Name=value\""},
        {kBase + "--set =1", "--set takes \"Name=value\""},
        {kBase + "--pan-zoom=0.5", "--pan-zoom takes a zoom from 1 to 4, not \"0.5\""},
        {kBase + "--quiet=yes", "--quiet takes no value"},
        {"--input a.jpg --input b.jpg --out x", "only one --input can be given"},
        {"--input a.jpg --out clip.avi",
         "--out clip.avi: cannot write .avi files; use a name ending in .mp4, .mov, .webm or .gif"},
        {"--input a.jpg --out out/", "--out out/ names a folder; add a prefix for the frames (out/frame)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ParsedOptions r = parseOptions(words(c.line));
        // Looks for a part of the message, so a case may give only its telling words. A line
        // accepted by mistake has an empty error, in which nothing is found, and fails here too.
        EXPECT_NE(r.error.find(c.message), std::string::npos) << "got: " << r.error;
    }
}

TEST(RenderOptions, AcceptedCommandLines) {
    // Mixes the two ways to give a value, after a blank and after an equals sign, and repeats
    // --out and --set, which add up in the order given.
    ParsedOptions r = parseOptions(words(
        "--input photo.jpg --out out/clip.mp4 --out out/still.png --out anim.GIF --size 1280x720 --fps=25 "
        "--seconds 4.5 --every 10 --set \"Layout=Beat Burst\" --set \"Custom Color=#ff3399\" --bpm 128 --pan-zoom "
        "--plugin lib/QivoraMoravelle.so --quiet"));
    ASSERT_EQ(r.error, "");
    // A reference into r, not a copy: once r is assigned again below, o shows the new options.
    // Checks of this first line through o must stay above that.
    const Options& o = r.options;
    EXPECT_EQ(o.input, "photo.jpg");
    // Stops here on a wrong count, before the outputs are indexed.
    ASSERT_EQ(o.outputs.size(), 3u);
    EXPECT_EQ(o.outputs[0].kind, OutputKind::Mp4);
    EXPECT_EQ(o.outputs[1].kind, OutputKind::PngSequence);
    EXPECT_EQ(o.outputs[1].path, "out/still");  // .png names the prefix
    // The extension is matched whatever its case.
    EXPECT_EQ(o.outputs[2].kind, OutputKind::Gif);
    EXPECT_EQ(o.width, 1280);
    EXPECT_EQ(o.height, 720);
    EXPECT_DOUBLE_EQ(o.fps, 25.0);
    EXPECT_DOUBLE_EQ(o.seconds, 4.5);
    EXPECT_EQ(o.every, 10);
    ASSERT_EQ(o.sets.size(), 2u);
    EXPECT_EQ(o.sets[0].name, "Layout");
    EXPECT_EQ(o.sets[0].value, "Beat Burst");
    EXPECT_EQ(o.sets[1].value, "#ff3399");
    EXPECT_DOUBLE_EQ(o.bpm, 128.0);
    // The word after --pan-zoom is --plugin, which must not be taken as its zoom. The option
    // stands alone here and gets the default; a zoom of one's own is joined with an equals sign,
    // as in the next line parsed.
    EXPECT_DOUBLE_EQ(o.panZoom, kDefaultPanZoom);
    EXPECT_EQ(o.plugin, "lib/QivoraMoravelle.so");
    EXPECT_TRUE(o.quiet);

    // Defaults, a set value with = in it, and a zoom of one's own.
    r = parseOptions(words("--input in.jpg --out f --set \"Image File=a=b.png\" --pan-zoom=2"));
    ASSERT_EQ(r.error, "");
    // Only the first equals sign splits name from value: Image File=a=b.png sets Image File to
    // a=b.png.
    EXPECT_EQ(r.options.sets[0].value, "a=b.png");
    EXPECT_DOUBLE_EQ(r.options.panZoom, 2.0);
    // Width, rate and frame count stay 0 when the line does not give them, so 0 stands for not
    // given; the parser refuses 0 as a value for --fps and --frames.
    EXPECT_EQ(r.options.width, 0);
    EXPECT_DOUBLE_EQ(r.options.fps, 0.0);
    EXPECT_EQ(r.options.frames, 0);
    EXPECT_DOUBLE_EQ(r.options.bpm, 120.0);
    EXPECT_EQ(r.options.fit, Fit::Faces);
    EXPECT_FALSE(r.options.bpmAuto);
    // Parsed into a temporary, so r keeps the defaults for the checks that follow.
    EXPECT_TRUE(parseOptions(words("--input in.mp4 --out f --bpm auto")).options.bpmAuto);
    EXPECT_TRUE(r.options.sound);
    EXPECT_EQ(parseOptions(words("--input in.jpg --out f --fit pad")).options.fit, Fit::Pad);

    // Codecs: each container's default, --codec where it fits, --alpha's own default.
    struct CodecCase {
        std::string line;
        std::vector<Codec> codecs;
    };
    // A --codec applies to the outputs whose container can hold it and leaves the others at their
    // default: prores goes to a.mov while b.MP4 stays H.264. With --alpha a .mov changes from hap
    // to hap-alpha unless --codec names another, and a .webm stays VP9. PNG frames have no codec.
    // The size 640x360 passes for hap-q, as both sides divide by 4, into 160 and 90.
    const CodecCase codecCases[] = {
        {"--out a.mov --out b.mp4 --out c.webm --out d.gif --out e",
         {Codec::Hap, Codec::H264, Codec::Vp9, Codec::Gif, Codec::None}},
        {"--out a.mov --out b.MP4 --codec prores", {Codec::ProRes, Codec::H264}},
        {"--out a.MOV --alpha", {Codec::HapAlpha}},
        {"--out a.mov --out b.webm --out c --alpha --codec prores-4444", {Codec::ProRes4444, Codec::Vp9, Codec::None}},
        {"--out a.mov --codec hap-q --size 640x360", {Codec::HapQ}},
    };
    for (const CodecCase& c : codecCases) {
        SCOPED_TRACE(c.line);
        r = parseOptions(words("--input in.jpg " + c.line));
        ASSERT_EQ(r.error, "");
        // The codecs are listed in the order of the --out options, and the loop indexes both
        // lists, so their lengths must agree first.
        ASSERT_EQ(r.options.outputs.size(), c.codecs.size());
        for (std::size_t i = 0; i < c.codecs.size(); ++i) EXPECT_EQ(r.options.outputs[i].codec, c.codecs[i]) << i;
    }

    // --help and --list-params need neither input nor output.
    EXPECT_EQ(parseOptions(words("--help")).error, "");
    // On any other line the missing input would be an error; here the flag must still come
    // through.
    EXPECT_TRUE(parseOptions(words("--list-params")).options.listParams);
}

TEST(RenderOptions, HelpFitsAScreen) {
    std::istringstream help(kHelpText);
    std::string line;
    int lines = 0;
    while (std::getline(help, line)) {
        ++lines;
        // getline drops the line break, so the 80 counts only the text of the line, in bytes.
        EXPECT_LE(line.size(), 80u) << line;
    }
    // A new option's help has to fit in these 40 lines, blank ones included.
    EXPECT_LE(lines, 40);  // one screen of a terminal window
}

}  // namespace
