/*
 * Turns the command line into an Options value or one error text. Parser first walks the words one
 * option at a time, checking each value alone, then runs the rules between options: batchLine for
 * a batch, wholeLine for a single render. Output names are held back until that second stage,
 * because their meaning depends on whether --batch was given anywhere on the line. The codec
 * functions at the end serve both these checks and outside callers, and share the name table with
 * the parser.
 */
#include "qivora-render/render_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qrender {

const char* const kHelpText =
    "usage: qivora-render --input SOURCE --out TARGET [options]\n"
    "       qivora-render --batch FOLDER --out FOLDER [--format F] [options]\n"
    "Renders the Qivora Moravelle effect offline, through its host interface.\n"
    "SOURCE  a picture (PNG, JPEG, BMP, TGA), an animated GIF, a folder or a\n"
    "        pattern of numbered pictures (shots/img_%04d.png), a video file or a\n"
    "        camera (/dev/video0); videos and cameras are read by ffmpeg\n"
    "TARGET  out/frame (PNG frames out/frame_0000.png ...), clip.mp4 (H.264),\n"
    "        clip.mov (HAP), clip.webm (VP9) or clip.gif; --out may repeat\n"
    "  --codec NAME        a .mov's codec: hap (default), hap-alpha, hap-q,\n"
    "                      prores, prores-4444\n"
    "  --alpha             the shapes alone on a transparent background, colour\n"
    "                      premultiplied (PNG, .webm, .mov hap-alpha/prores-4444)\n"
    "  --crf N             .mp4/.webm quality, lower is better (H.264 18, VP9 30)\n"
    "  --no-audio          leave out a video's sound (kept in .mp4/.mov/.webm)\n"
    "  --size WxH          output size (default: the input's)\n"
    "  --fit MODE          other proportions: faces (default) moves the crop to\n"
    "                      keep every face and its shapes, crop takes the middle,\n"
    "                      pad shows all with black bars\n"
    "  --fps N             frame rate and time step (default 30; videos keep theirs)\n"
    "  --frames N          length in frames, or --seconds S (default: the input's\n"
    "                      own; 3 seconds for a picture; a camera until Ctrl-C)\n"
    "  --every K           PNG frames: write only every K-th frame\n"
    "  --hold S            a folder or pattern: show each picture S seconds\n"
    "  --strict            stop at a picture that cannot be read (else skipped)\n"
    "  --preroll S         run the effect S seconds over the first frame before\n"
    "                      writing it, so shapes start at full strength (1; 0 off)\n"
    "  --loop, --no-loop   blend the end into the start (on for GIFs)\n"
    "  --batch FOLDER      each clip, GIF and picture of FOLDER into its own file in\n"
    "                      the --out folder, as --format mp4 (default), mov, webm,\n"
    "                      gif or png; newer files kept unless --force; --jobs N\n"
    "  --set \"Name=value\"  a parameter by its panel name; options take their\n"
    "                      labels, Custom Color takes #rrggbb (see --list-params)\n"
    "  --bpm N|auto        host tempo, for \"Beat Pulse\" and \"Beat Burst\" (120);\n"
    "                      auto: tempo and beats from the video's sound\n"
    "  --pan-zoom[=Z]      slow camera move over the input, zooming in to Z (1.35)\n"
    "  --list-params       print the parameter panel and exit\n"
    "  --plugin PATH       the plug-in to load (default: the one built here)\n"
    "  --quiet             no progress bar and no summary\n"
    "example: qivora-render --input photo.jpg --out out/clip.mp4 --seconds 6 \\\n"
    "           --pan-zoom --set Shape=Stars --set Layout=\"Beat Burst\" --bpm 128\n";

// The --format check walks this list, but its error message and the help text spell the names out
// themselves, so a new format has to be added there too.
const char* const kBatchFormats[] = {"mp4", "mov", "webm", "gif", "png"};

namespace {

// Read in both directions: codecByName looks up by name, codecName by codec. Codec::None has no
// row, which is how codecName falls through to "png".
const struct {
    Codec codec;
    const char* name;
} kCodecNames[] = {{Codec::H264, "h264"},
                   {Codec::Vp9, "vp9"},
                   {Codec::Gif, "gif"},
                   {Codec::Hap, "hap"},
                   {Codec::HapAlpha, "hap-alpha"},
                   {Codec::HapQ, "hap-q"},
                   {Codec::ProRes, "prores"},
                   {Codec::ProRes4444, "prores-4444"}};

// gif is the GIF container's own; --codec does not offer it.
Codec codecByName(const std::string& name) {
    for (const auto& c : kCodecNames)
        if (name == c.name && c.codec != Codec::Gif) return c.codec;
    // None doubles as "no such name" and as the answer for an empty string, which wholeLine relies
    // on when no --codec was given.
    return Codec::None;
}

// Lowers the letters of s alone, so the tail has to be passed in lower case. The conversion covers
// ASCII and does not depend on the locale.
bool endsWithNoCase(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = s[s.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

// The whole text must be a finite number.
bool parseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    // strtod sets errno on a range error but does not clear it, so an old value would otherwise be
    // taken for a failure.
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The end test refuses trailing text as in "12abc", and isfinite refuses "inf" and "nan",
    // which strtod accepts. The value may have been overwritten even when this returns false.
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

bool parseWhole(const std::string& text, long& value) {
    // strtol itself would accept a leading plus or space. A minus sign gets through here and is
    // left to the callers' range checks.
    if (text.empty() || text[0] == '+' || text[0] == ' ') return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end == text.c_str() + text.size();
}

bool parseSize(const std::string& text, int& width, int& height) {
    const std::size_t x = text.find_first_of("xX");
    long w = 0, h = 0;
    // Splits at the first x, so in "1920x1080x2" the second part is "1080x2" and fails as a whole
    // number. Width and height are written only once both sides have passed.
    if (x == std::string::npos || !parseWhole(text.substr(0, x), w) || !parseWhole(text.substr(x + 1), h)) return false;
    if (w < 16 || h < 16 || w > kLargestSide || h > kLargestSide) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// Serves one parse: run moves i_ forward through the words and is not meant to be called twice. It
// keeps a reference to the arguments, so they have to outlive it.
class Parser {
public:
    explicit Parser(const std::vector<std::string>& args) : args_(args) {}

    ParsedOptions run() {
        ParsedOptions r;
        Options& o = r.options;
        // Stops at the first error, so the user sees one message even when several options are
        // wrong.
        while (i_ < args_.size() && r.error.empty()) {
            const std::size_t first = i_;
            r.error = one(o);
            // one() has moved i_ past the option and any separate value, so the range from first
            // to i_ is the option exactly as typed. For "--fps 25" both words are copied; "--jobs
            // 4" is left out whole.
            if (!batchOnly(args_[first]))
                o.passOn.insert(o.passOn.end(), args_.begin() + static_cast<long>(first),
                                args_.begin() + static_cast<long>(i_));
        }
        // The rules between options wait until here so that the order on the command line does not
        // matter.
        if (r.error.empty()) r.error = o.batch.empty() ? wholeLine(o) : batchLine(o);
        return r;
    }

private:
    // One option with its value; the error text, or empty.
    std::string one(Options& o) {
        std::string arg = args_[i_++];
        if (arg.rfind("--", 0) != 0) return "unexpected argument \"" + arg + "\" (options start with --; see --help)";
        std::string inlineValue;
        bool hasInline = false;
        // Cuts at the first equals sign only, so --set=Shape=Stars becomes the option --set with
        // the value Shape=Stars.
        const std::size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.resize(eq);
            hasInline = true;
        }

        // Switches that just set a flag to true, each tied to its Options member by a member
        // pointer. --no-audio is handled apart because it sets its field to false.
        static const struct {
            const char* name;
            bool Options::*flag;
        } kSwitches[] = {{"--help", &Options::help},     {"--list-params", &Options::listParams},
                         {"--quiet", &Options::quiet},   {"--alpha", &Options::alpha},
                         {"--strict", &Options::strict}, {"--force", &Options::force}};
        for (const auto& s : kSwitches) {
            if (arg != s.name) continue;
            if (hasInline) return arg + " takes no value";
            o.*s.flag = true;
            return "";
        }
        if (arg == "--no-audio") {
            if (hasInline) return arg + " takes no value";
            o.sound = false;
            return "";
        }
        if (arg == "--loop" || arg == "--no-loop") {
            if (hasInline) return arg + " takes no value";
            // Both spellings write the same field, so the last one on the line wins.
            o.loop = arg == "--loop" ? Loop::On : Loop::Off;
            return "";
        }
        if (arg == "--pan-zoom") {
            // The zoom is optional and accepted only after an equals sign. In "--pan-zoom 2" the 2
            // is read as the next argument and refused as unexpected.
            o.panZoom = kDefaultPanZoom;
            if (!hasInline) return "";
            if (!parseNumber(inlineValue, o.panZoom) || o.panZoom < 1.0 || o.panZoom > 4.0)
                return "--pan-zoom takes a zoom from 1 to 4, not \"" + inlineValue + "\"";
            return "";
        }

        // Has to match the branches in valued: a name missing here is reported as unknown, and a
        // name here without a branch would be accepted with no effect.
        static const char* const kValued[] = {"--input", "--out",  "--size",    "--fps",    "--frames", "--seconds",
                                              "--every", "--set",  "--bpm",     "--plugin", "--codec",  "--crf",
                                              "--fit",   "--hold", "--preroll", "--batch",  "--format", "--jobs"};
        bool known = false;
        for (const char* k : kValued) known = known || arg == k;
        if (!known) return "unknown option " + arg + " (see --help)";
        std::string v;
        if (hasInline) {
            v = inlineValue;
        } else if (i_ < args_.size()) {
            // The next word is taken as the value whatever it looks like, so "--out --quiet" names
            // an output "--quiet".
            v = args_[i_++];
        } else {
            return arg + " needs a value";
        }
        return valued(o, arg, v);
    }

    // Checks one value by itself and stores it. Limits that depend on other options are left to
    // batchLine and wholeLine.
    std::string valued(Options& o, const std::string& arg, const std::string& v) {
        double d = 0;
        long n = 0;
        if (arg == "--input") {
            if (v.empty()) return "--input needs a file name";
            // A repeat is refused instead of replacing the first. Most number options have no such
            // test, so there the last value wins.
            if (!o.input.empty()) return "only one --input can be given";
            o.input = v;
        } else if (arg == "--out") {
            // What the name means depends on --batch, which may come later.
            if (v.empty()) return "--out needs a file name or a prefix";
            outNames_.push_back(v);
        } else if (arg == "--batch") {
            if (v.empty()) return "--batch needs a folder";
            if (!o.batch.empty()) return "only one --batch can be given";
            o.batch = v;
        } else if (arg == "--format") {
            bool known = false;
            for (const char* f : kBatchFormats) known = known || v == f;
            if (!known) return "--format takes mp4, mov, webm, gif or png, not \"" + v + "\"";
            o.batchFormat = v;
        } else if (arg == "--jobs") {
            // Starting at 1 lets wholeLine treat a jobs count above 0 as a sign that the option
            // was given.
            if (!parseWhole(v, n) || n < 1 || n > 16)
                return "--jobs takes a number of renders from 1 to 16, not \"" + v + "\"";
            o.jobs = static_cast<int>(n);
        } else if (arg == "--preroll") {
            if (!parseNumber(v, d) || d < 0.0 || d > 60.0)
                return "--preroll takes seconds from 0 (none) to 60, not \"" + v + "\"";
            o.preroll = d;
        } else if (arg == "--plugin") {
            o.plugin = v;
        } else if (arg == "--hold") {
            // Zero is refused here, and batchLine takes a hold above 0 to mean that the option was
            // given.
            if (!parseNumber(v, d) || d <= 0.0 || d > 3600.0)
                return "--hold takes the seconds each picture is shown, above 0, not \"" + v + "\"";
            o.hold = d;
        } else if (arg == "--fit") {
            if (v == "crop")
                o.fit = Fit::Crop;
            else if (v == "pad")
                o.fit = Fit::Pad;
            else if (v == "faces")
                o.fit = Fit::Faces;
            else
                return "--fit takes crop, pad or faces, not \"" + v + "\"";
        } else if (arg == "--crf") {
            // Accepts the wider VP9 range, because the codecs are not settled yet. wholeLine
            // lowers the limit to 51 when an output uses H.264.
            if (!parseWhole(v, n) || n < 0 || n > 63)
                return "--crf takes a quality from 0 (best) to 51 for H.264 or 63 for VP9, not \"" + v + "\"";
            o.crf = static_cast<int>(n);
        } else if (arg == "--codec") {
            if (!o.codec.empty()) return "only one --codec can be given";
            // Only the name is checked here; whether an output can hold the codec is known once
            // the --out names are classified.
            if (codecByName(v) == Codec::None)
                return "--codec takes h264, vp9, hap, hap-alpha, hap-q, prores or prores-4444, not \"" + v + "\"";
            o.codec = v;
        } else if (arg == "--size") {
            if (!parseSize(v, o.width, o.height))
                return "--size takes WIDTHxHEIGHT, each from 16 to " + std::to_string(kLargestSide) + ", not \"" + v +
                       "\"";
        } else if (arg == "--fps") {
            if (!parseNumber(v, d) || d < 1.0 || d > 240.0)
                return "--fps takes a rate from 1 to 240, not \"" + v + "\"";
            o.fps = d;
        } else if (arg == "--frames") {
            if (!parseWhole(v, n) || n < 1 || n > 10000000)
                return "--frames takes a whole number above 0, not \"" + v + "\"";
            o.frames = n;
        } else if (arg == "--seconds") {
            if (!parseNumber(v, d) || d <= 0.0 || d > 86400.0)
                return "--seconds takes a length above 0, not \"" + v + "\"";
            o.seconds = d;
        } else if (arg == "--every") {
            if (!parseWhole(v, n) || n < 1 || n > 1000000)
                return "--every takes a whole number above 0, not \"" + v + "\"";
            // The upper limit keeps the cast from long to int exact.
            o.every = static_cast<int>(n);
        } else if (arg == "--bpm" && v == "auto") {
            // This branch has to come before the numeric one, which would refuse the word "auto".
            // It leaves o.bpm as it was.
            o.bpmAuto = true;
        } else if (arg == "--bpm") {
            // The host interface ignores tempos outside this open range.
            if (!parseNumber(v, d) || d <= 1.0 || d >= 1000.0)
                return "--bpm takes a tempo between 1 and 1000, or auto, not \"" + v + "\"";
            o.bpm = d;
        } else if (arg == "--set") {
            const std::size_t eq = v.find('=');
            // An equals sign at position 0 means an empty name and is refused. An empty value, as
            // in "Name=", passes here, and any further equals signs stay in the value.
            if (eq == std::string::npos || eq == 0)
                return "--set takes \"Name=value\" with a parameter name from the panel, not \"" + v + "\"";
            o.sets.push_back({v.substr(0, eq), v.substr(eq + 1)});
        }
        return "";
    }

    // The options that shape a batch rather than each of its renders.
    static bool batchOnly(const std::string& arg) {
        for (const char* name : {"--batch", "--out", "--format", "--force", "--jobs"}) {
            const std::size_t n = std::strlen(name);
            // Matches both "--format" and "--format=gif". The test after the prefix keeps a longer
            // option that merely starts with one of these names from matching.
            if (arg.compare(0, n, name) == 0 && (arg.size() == n || arg[n] == '=')) return true;
        }
        return false;
    }

    // A batch: one output folder and a format; each render's own options are
    // checked as the first one runs.
    std::string batchLine(Options& o) const {
        // Help and the parameter list need neither input nor output, so they skip the rules below.
        if (o.help || o.listParams) return "";
        if (!o.input.empty()) return "give --input for one render or --batch for a folder, not both";
        if (outNames_.size() != 1) return "--batch writes into one folder: give one --out FOLDER";
        if (o.hold > 0) return "--hold shows a folder's pictures as one slideshow; --batch renders each on its own";
        // The name is kept as typed and not passed through classifyOutput, since here it means a
        // folder and not a file or a frame prefix.
        o.batchOut = outNames_[0];
        if (o.batchFormat.empty()) o.batchFormat = "mp4";
        return "";
    }

    // Rules between options, once all are read; settles each video's codec.
    std::string wholeLine(Options& o) const {
        if (o.help || o.listParams) return "";
        // These options have no effect on a single render, so they are refused and the first one
        // found is named.
        if (!o.batchFormat.empty() || o.force || o.jobs > 0)
            return std::string(!o.batchFormat.empty() ? "--format"
                               : o.force              ? "--force"
                                                      : "--jobs") +
                   " applies to --batch (a folder rendered file by file)";
        for (const std::string& name : outNames_) {
            Output out;
            std::string error;
            // classifyOutput also settles the kind, which the codec loop below needs.
            if (!classifyOutput(name, out, error)) return error;
            o.outputs.push_back(out);
        }
        if (o.input.empty()) return "no input: give --input with a picture, GIF, folder, pattern, video or camera";
        if (o.outputs.empty())
            return "no output: give --out with a PNG prefix (out/frame), a .mp4, .mov, .webm or .gif";
        if (o.frames > 0 && o.seconds > 0) return "give --frames or --seconds, not both";
        bool png = false;
        for (const Output& out : o.outputs) png = png || out.kind == OutputKind::PngSequence;
        // One PNG sequence among the outputs is enough; a video beside it does not make --every an
        // error.
        if (o.every > 1 && !png) return "--every applies to PNG frames; no --out names a PNG sequence";

        const Codec asked = codecByName(o.codec);
        // Starts out true when no codec was asked for, so the complaint below is limited to a
        // --codec that found no place.
        bool used = asked == Codec::None;
        for (Output& out : o.outputs) {
            out.codec = containerDefault(out.kind, o.alpha);
            // An output that cannot hold the requested codec keeps its container's default. With
            // --codec prores, clip.mov becomes ProRes while clip.mp4 beside it stays H.264.
            if (asked != Codec::None && fits(out.kind, asked)) {
                out.codec = asked;
                used = true;
            }
        }
        if (!used) return "--codec " + o.codec + " " + wherePut(asked) + "; no --out names one";
        bool lossy = false;
        for (const Output& out : o.outputs) {
            lossy = lossy || out.codec == Codec::H264 || out.codec == Codec::Vp9;
            // Checked for each output, so --crf 55 passes for a .webm alone but fails as soon as
            // an .mp4 is written too.
            if (out.codec == Codec::H264 && o.crf > 51) return "--crf goes up to 51 for H.264 (" + out.path + ")";
        }
        // A negative crf counts as not given; 0 is a real value, the best quality.
        if (o.crf >= 0 && !lossy) return "--crf sets the quality of an .mp4 or a .webm; no --out names one";
        for (const Output& out : o.outputs) {
            // Every video has to carry alpha, so one .mp4 beside a suitable .webm refuses the
            // whole line.
            if (o.alpha && out.kind != OutputKind::PngSequence && !codecHasAlpha(out.codec))
                return "--alpha: " + out.path + " " + whyNoAlpha(out) +
                       "; use PNG frames, a .webm, or a .mov with --codec hap-alpha or prores-4444";
            const int step = codecSizeStep(out.codec);
            // Checks only a size given with --size, as the input's own size is not known here.
            // 1918x1080 suits H.264 with step 2, but HAP refuses it because 1918 leaves 2 when
            // divided by 4.
            if (o.width > 0 && (o.width % step || o.height % step))
                return out.path + ": " + codecName(out.codec) +
                       (step == 2 ? " needs an even --size"
                                  : " needs a --size whose sides are multiples of " + std::to_string(step));
        }
        return "";
    }

    static Codec containerDefault(OutputKind kind, bool alpha) {
        switch (kind) {
        case OutputKind::Mp4:
            return Codec::H264;
        case OutputKind::WebM:
            return Codec::Vp9;
        case OutputKind::Gif:
            return Codec::Gif;
        case OutputKind::Mov:
            // With --alpha a .mov starts from the HAP variant that has an alpha channel, so no
            // --codec is needed to pass the check in wholeLine.
            return alpha ? Codec::HapAlpha : Codec::Hap;
        default:
            return Codec::None;
        }
    }

    static bool fits(OutputKind kind, Codec codec) {
        if (kind == OutputKind::Mp4) return codec == Codec::H264;
        if (kind == OutputKind::WebM) return codec == Codec::Vp9;
        // Defined by exclusion, so a codec added later is taken to fit a .mov unless it is named
        // here. None would also pass, which is why the caller tests for it first.
        if (kind == OutputKind::Mov) return codec != Codec::H264 && codec != Codec::Vp9 && codec != Codec::Gif;
        // PNG sequences and GIFs take no --codec.
        return false;
    }

    static std::string wherePut(Codec codec) {
        if (codec == Codec::H264) return "writes an .mp4";
        if (codec == Codec::Vp9) return "writes a .webm";
        // Mirrors fits: what is neither H.264 nor VP9 goes into a .mov.
        return "writes a .mov";
    }

    static std::string whyNoAlpha(const Output& out) {
        if (out.kind == OutputKind::Mp4) return "is an MP4, and H.264 has no transparency";
        if (out.kind == OutputKind::Gif) return "is a GIF, which has no soft transparency";
        // Reached for a .mov whose codec lacks alpha, such as one asked for as hap-q.
        return std::string("is ") + codecName(out.codec) + ", which has no alpha channel";
    }

    const std::vector<std::string>& args_;
    std::size_t i_ = 0;
    // The --out names as typed, in order, until batchLine or wholeLine decides what they mean.
    std::vector<std::string> outNames_;
};

}  // namespace

bool classifyOutput(const std::string& name, Output& out, std::string& error) {
    if (name.empty()) {
        error = "--out needs a file name or a prefix";
        return false;
    }
    out.path = name;
    if (endsWithNoCase(name, ".mp4")) {
        out.kind = OutputKind::Mp4;
    } else if (endsWithNoCase(name, ".mov")) {
        out.kind = OutputKind::Mov;
    } else if (endsWithNoCase(name, ".webm")) {
        out.kind = OutputKind::WebM;
    } else if (endsWithNoCase(name, ".gif")) {
        out.kind = OutputKind::Gif;
    } else {
        out.kind = OutputKind::PngSequence;
        // The extension is dropped because the path is a prefix: out/frame.png and out/frame both
        // give out/frame.
        if (endsWithNoCase(name, ".png")) out.path.resize(name.size() - 4);
        // Only the part after the last slash is examined, so a dot in a folder name such as
        // v1.2/frame does no harm.
        const std::size_t slash = out.path.find_last_of('/');
        const std::string base = slash == std::string::npos ? out.path : out.path.substr(slash + 1);
        const std::size_t dot = base.find_last_of('.');
        if (base.empty()) {
            error = "--out " + name + " names a folder; add a prefix for the frames (" + name + "frame)";
            return false;
        }
        // Any other extension is refused instead of being taken as a prefix: clip.avi fails with
        // ".avi" in the message. So does a prefix like take1.5, while a name ending in a bare dot
        // passes.
        if (dot != std::string::npos && dot + 1 < base.size()) {
            error = "--out " + name + ": cannot write " + base.substr(dot) +
                    " files; use a name ending in .mp4, .mov, .webm or .gif, or a prefix for PNG frames";
            return false;
        }
    }
    return true;
}

// The parser lasts only for this call, and the result holds its own copies of the strings.
ParsedOptions parseOptions(const std::vector<std::string>& args) { return Parser(args).run(); }

const char* codecName(Codec codec) {
    for (const auto& c : kCodecNames)
        if (c.codec == codec) return c.name;
    // None stands for PNG frames, the one output kind without a video codec.
    return "png";
}

bool codecHasAlpha(Codec codec) {
    // None counts as having alpha because it means PNG frames.
    return codec == Codec::HapAlpha || codec == Codec::ProRes4444 || codec == Codec::Vp9 || codec == Codec::None;
}

// The number that both sides of the picture have to be a multiple of; 1 means no restriction.
int codecSizeStep(Codec codec) {
    switch (codec) {
    case Codec::Hap:
    case Codec::HapAlpha:
    case Codec::HapQ:
        // HAP stores its texture in blocks of 4x4 pixels.
        return 4;
    case Codec::H264:
    case Codec::Vp9:
    case Codec::ProRes:
    case Codec::ProRes4444:
        return 2;
    default:
        return 1;
    }
}

}  // namespace qrender
