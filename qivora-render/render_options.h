// The command line of qivora-render: what the user asked for, checked for form
// only (numbers, ranges, output kinds). Whether the input can be read and the
// parameters exist is found out later, against the files and the plug-in.
#pragma once

#include <string>
#include <vector>

#include "qivora-render/framing.h"

namespace qrender {

enum class OutputKind { PngSequence, Mp4, Mov, WebM, Gif };

// How a video file's frames are encoded; PNG frames have none.
enum class Codec { None, H264, Vp9, Gif, Hap, HapAlpha, HapQ, ProRes, ProRes4444 };

struct Output {
    OutputKind kind;
    std::string path;           // the file, or the prefix of a PNG sequence
    Codec codec = Codec::None;  // set once the whole command line is read
};

// The --codec names, and what they write.
const char* codecName(Codec codec);
// A codec that keeps an alpha channel.
bool codecHasAlpha(Codec codec);
// Sides must be multiples of this (HAP's texture blocks, 4:2:0 or 4:2:2 colour).
int codecSizeStep(Codec codec);

// Whether the clip's end leads into its start (see loop_seam.h). Auto: when
// a GIF is written, since GIFs play in a loop.
enum class Loop { Auto, On, Off };

struct Assignment {
    std::string name, value;
};

struct Options {
    std::string input;
    std::vector<Output> outputs;
    int width = 0, height = 0;  // 0: the input's size
    double fps = 0;             // 0: 30, or a video's own rate
    long frames = 0;            // 0 with seconds 0: the input's own length
    double seconds = 0;
    int every = 1;  // PNG sequences keep every K-th frame
    std::vector<Assignment> sets;
    std::string codec;   // --codec as given; empty: each container's default
    bool alpha = false;  // the shapes alone, on a transparent background
    bool sound = true;   // a video's sound goes into the video outputs
    int crf = -1;        // --crf: H.264's or VP9's quality; -1: their defaults
    double bpm = 120;
    bool bpmAuto = false;  // --bpm auto: tempo and beats from the input's sound
    double panZoom = 0;    // 0: no camera move; else the deepest zoom
    Fit fit = Fit::Faces;
    double hold = 0;       // numbered pictures: seconds each; 0: one frame each
    bool strict = false;   // an unreadable numbered picture stops the render
    std::string plugin;    // empty: the plug-in built beside the tool
    double preroll = 1.0;  // seconds the effect runs over the first frame before it is written
    Loop loop = Loop::Auto;
    bool listParams = false, quiet = false, help = false;

    // --batch: every clip, GIF and picture of a folder rendered on its own into
    // the --out folder, as --format.
    std::string batch;                // the folder; empty: one render of --input
    std::string batchOut;             // the output folder
    std::string batchFormat;          // mp4, mov, webm, gif or png
    bool force = false;               // render again outputs newer than their input
    int jobs = 0;                     // renders at once; 0: as the cores allow
    std::vector<std::string> passOn;  // the options each render of a batch gets
};

struct ParsedOptions {
    Options options;
    std::string error;  // empty when the command line is sound
};

constexpr double kDefaultFps = 30.0;
constexpr double kDefaultPanZoom = 1.35;
constexpr int kLargestSide = 8192;
// Constant-quality levels: lower is better and larger. H.264 at 18 looks like
// the source; VP9's scale differs, and 30 is its counterpart at these sizes.
constexpr int kDefaultH264Crf = 18, kDefaultVp9Crf = 30;

// args: the arguments after the program name.
ParsedOptions parseOptions(const std::vector<std::string>& args);

// What a file name asks for: .mp4, .gif, or a prefix (an optional .png is
// dropped). False with `error` set for any other extension.
bool classifyOutput(const std::string& name, Output& out, std::string& error);

extern const char* const kHelpText;

}  // namespace qrender
