/*
 * Turns the argument list into an Options record plus an error text, stopping at the first
 * problem. Parser walks the arguments with one shared index: one() splits an option from its
 * value, valued() checks and stores it, and wholeLine() then tests the rules that span several
 * options. Errors travel as strings, where empty means success, so callers must look at the error
 * before using the options, which may be half filled.
 */
#include "tools/render/render_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace qrender {

const char* const kHelpText =
    "usage: qivora-render --input SOURCE --out TARGET [options]\n"
    "Renders the Qivora Moravelle effect offline, through its host interface.\n"
    "\n"
    "SOURCE  a picture (PNG, JPEG, BMP, TGA), an animated GIF, a folder or a\n"
    "        pattern of numbered pictures (shots/img_%04d.png), a video file or a\n"
    "        camera (/dev/video0); videos and cameras are read by ffmpeg\n"
    "TARGET  out/frame (PNG frames out/frame_0000.png ...), clip.mp4 (H.264) or\n"
    "        clip.gif; repeat --out to write several at once\n"
    "  --size WxH          output size (default: the input's)\n"
    "  --fps N             frame rate and time step (default 30; videos keep theirs)\n"
    "  --frames N          length in frames, or --seconds S (default: the input's\n"
    "                      own; 3 seconds for a picture; a camera until Ctrl-C)\n"
    "  --every K           PNG frames: write only every K-th frame\n"
    "  --set \"Name=value\"  a parameter by its panel name; options take their\n"
    "                      labels, Custom Color takes #rrggbb (see --list-params)\n"
    "  --bpm N             host tempo, for \"Beat Pulse\" and \"Beat Burst\" (120)\n"
    "  --pan-zoom[=Z]      slow camera move over the input, zooming in to Z (1.35)\n"
    "  --list-params       print the parameter panel and exit\n"
    "  --plugin PATH       the plug-in to load (default: the one built here)\n"
    "  --quiet             no progress bar and no summary\n"
    "example: qivora-render --input photo.jpg --out out/clip.mp4 --seconds 6 \\\n"
    "           --pan-zoom --set Shape=Stars --set Layout=\"Beat Burst\" --bpm 128\n";

namespace {

// Only the end of s is folded to lower case, and only for ASCII letters, so tail must be given in
// lower case: "CLIP.MP4" matches ".mp4", but a tail of ".MP4" would match nothing.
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
    // strtod converts nothing in an empty text and leaves end at its start, which is also its end,
    // so the check below would accept it as 0.
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // "30fps" fails because end stops at the f. errno catches overflow, and isfinite turns away
    // the "inf" and "nan" that strtod reads as numbers.
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

// A minus sign gets through, so callers set their own lower limit. Base 10 is fixed: "010" is 10,
// and "0x10" fails at the x. Values too large for a long set errno and are refused.
bool parseWhole(const std::string& text, long& value) {
    if (text.empty() || text[0] == '+' || text[0] == ' ') return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end == text.c_str() + text.size();
}

// "1920x1080" splits at index 4 into 1920 and 1080. A second x, as in "10x20x30", stays in the
// height part and makes parseWhole fail. Width and height are written only on success.
bool parseSize(const std::string& text, int& width, int& height) {
    const std::size_t x = text.find_first_of("xX");
    long w = 0, h = 0;
    if (x == std::string::npos || !parseWhole(text.substr(0, x), w) || !parseWhole(text.substr(x + 1), h)) return false;
    if (w < 16 || h < 16 || w > kLargestSide || h > kLargestSide) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// Holds the arguments by reference, so the vector must outlive the Parser; parseOptions uses one
// only within its own call.
class Parser {
public:
    explicit Parser(const std::vector<std::string>& args) : args_(args) {}

    ParsedOptions run() {
        ParsedOptions r;
        Options& o = r.options;
        while (i_ < args_.size() && r.error.empty()) r.error = one(o);
        if (r.error.empty()) r.error = wholeLine(o);
        return r;
    }

private:
    // One option with its value; the error text, or empty.
    std::string one(Options& o) {
        std::string arg = args_[i_++];
        if (arg.rfind("--", 0) != 0) return "unexpected argument \"" + arg + "\" (options start with --; see --help)";
        std::string inlineValue;
        bool hasInline = false;
        // Cuts at the first '=' only, so "--set=Shape=Stars" gives the option "--set" and the
        // value "Shape=Stars".
        const std::size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.resize(eq);
            hasInline = true;
        }

        if (arg == "--help" || arg == "--list-params" || arg == "--quiet") {
            if (hasInline) return arg + " takes no value";
            (arg == "--help" ? o.help : arg == "--list-params" ? o.listParams : o.quiet) = true;
            return "";
        }
        // The zoom is optional, so it must be attached with '=' and the next argument is never
        // taken for it: "--pan-zoom 2" sets 1.35 and then fails on "2" as an unexpected argument.
        if (arg == "--pan-zoom") {
            o.panZoom = kDefaultPanZoom;
            if (!hasInline) return "";
            if (!parseNumber(inlineValue, o.panZoom) || o.panZoom < 1.0 || o.panZoom > 4.0)
                return "--pan-zoom takes a zoom from 1 to 4, not \"" + inlineValue + "\"";
            return "";
        }

        // Each name here needs a branch in valued(); without one, its value would be read and
        // dropped with no error.
        static const char* const kValued[] = {"--input",   "--out",   "--size", "--fps", "--frames",
                                              "--seconds", "--every", "--set",  "--bpm", "--plugin"};
        bool known = false;
        for (const char* k : kValued) known = known || arg == k;
        if (!known) return "unknown option " + arg + " (see --help)";
        std::string v;
        if (hasInline) {
            v = inlineValue;
        } else if (i_ < args_.size()) {
            v = args_[i_++];
        } else {
            return arg + " needs a value";
        }
        return valued(o, arg, v);
    }

    // A failed check returns before the value is stored. Repeating an option replaces the earlier
    // value, except that --out and --set add to their lists and a second --input is an error.
    std::string valued(Options& o, const std::string& arg, const std::string& v) {
        double d = 0;
        long n = 0;
        if (arg == "--input") {
            // An empty o.input stands for "not given", both in the next check and in wholeLine(),
            // so an empty name cannot be stored.
            if (v.empty()) return "--input needs a file name";
            if (!o.input.empty()) return "only one --input can be given";
            o.input = v;
        } else if (arg == "--out") {
            Output out;
            std::string error;
            if (!classifyOutput(v, out, error)) return error;
            o.outputs.push_back(out);
        } else if (arg == "--plugin") {
            o.plugin = v;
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
            // Zero is refused because a stored 0 means that no length was asked for; wholeLine()
            // relies on this to see whether both lengths were given.
            if (!parseNumber(v, d) || d <= 0.0 || d > 86400.0)
                return "--seconds takes a length above 0, not \"" + v + "\"";
            o.seconds = d;
        } else if (arg == "--every") {
            if (!parseWhole(v, n) || n < 1 || n > 1000000)
                return "--every takes a whole number above 0, not \"" + v + "\"";
            o.every = static_cast<int>(n);
        } else if (arg == "--bpm") {
            // The host interface ignores tempos outside this open range.
            if (!parseNumber(v, d) || d <= 1.0 || d >= 1000.0)
                return "--bpm takes a tempo between 1 and 1000, not \"" + v + "\"";
            o.bpm = d;
        } else if (arg == "--set") {
            // Splits at the first '=', so a value may hold more of them but a name cannot. "Name="
            // passes with an empty value, "=value" does not.
            const std::size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0)
                return "--set takes \"Name=value\" with a parameter name from the panel, not \"" + v + "\"";
            o.sets.push_back({v.substr(0, eq), v.substr(eq + 1)});
        }
        return "";
    }

    // Rules between options, once all are read.
    static std::string wholeLine(const Options& o) {
        // Neither mode needs an input or an output, so the remaining rules are skipped.
        if (o.help || o.listParams) return "";
        if (o.input.empty()) return "no input: give --input with a picture, GIF, folder, pattern, video or camera";
        if (o.outputs.empty()) return "no output: give --out with a PNG prefix (out/frame), a .mp4 or a .gif";
        if (o.frames > 0 && o.seconds > 0) return "give --frames or --seconds, not both";
        bool png = false, mp4 = false;
        for (const Output& out : o.outputs) {
            png = png || out.kind == OutputKind::PngSequence;
            mp4 = mp4 || out.kind == OutputKind::Mp4;
        }
        if (o.every > 1 && !png) return "--every applies to PNG frames; no --out names a PNG sequence";
        // Tests only a size given with --size; width 0 means the input's size, which is not known
        // here. 1921x1080 fails because 1921 % 2 is 1.
        if (mp4 && o.width > 0 && (o.width % 2 || o.height % 2))
            return "an MP4 needs an even --size (H.264 halves the colour planes)";
        return "";
    }

    const std::vector<std::string>& args_;
    std::size_t i_ = 0;
};

}  // namespace

// Fills out as it goes, so its contents count only when the answer is true; valued() adds it to
// the list only then.
bool classifyOutput(const std::string& name, Output& out, std::string& error) {
    if (name.empty()) {
        error = "--out needs a file name or a prefix";
        return false;
    }
    out.path = name;
    if (endsWithNoCase(name, ".mp4")) {
        out.kind = OutputKind::Mp4;
    } else if (endsWithNoCase(name, ".gif")) {
        out.kind = OutputKind::Gif;
    } else {
        out.kind = OutputKind::PngSequence;
        if (endsWithNoCase(name, ".png")) out.path.resize(name.size() - 4);
        const std::size_t slash = out.path.find_last_of('/');
        // The dot is looked for after the last slash, so "shots.v2/frame" passes as a prefix while
        // "clip.webm" is refused for ".webm". "out/frame.png" has already been cut to "out/frame"
        // by now.
        const std::string base = slash == std::string::npos ? out.path : out.path.substr(slash + 1);
        const std::size_t dot = base.find_last_of('.');
        if (base.empty()) {
            error = "--out " + name + " names a folder; add a prefix for the frames (" + name + "frame)";
            return false;
        }
        if (dot != std::string::npos && dot + 1 < base.size()) {
            error = "--out " + name + ": cannot write " + base.substr(dot) +
                    " files; use a name ending in .mp4 or .gif, or a prefix for PNG frames";
            return false;
        }
    }
    return true;
}

ParsedOptions parseOptions(const std::vector<std::string>& args) { return Parser(args).run(); }

}  // namespace qrender
