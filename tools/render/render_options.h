// The command line of qivora-render: what the user asked for, checked for form
// only (numbers, ranges, output kinds). Whether the input can be read and the
// parameters exist is found out later, against the files and the plug-in.
#pragma once

#include <string>
#include <vector>

namespace qrender {

enum class OutputKind { PngSequence, Mp4, Gif };

struct Output {
    OutputKind kind;
    std::string path;  // the file, or the prefix of a PNG sequence
};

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
    double bpm = 120;
    double panZoom = 0;  // 0: no camera move; else the deepest zoom
    std::string plugin;  // empty: the plug-in built beside the tool
    bool listParams = false, quiet = false, help = false;
};

struct ParsedOptions {
    Options options;
    std::string error;  // empty when the command line is sound
};

constexpr double kDefaultFps = 30.0;
constexpr double kDefaultPanZoom = 1.35;
constexpr int kLargestSide = 8192;

// args: the arguments after the program name.
ParsedOptions parseOptions(const std::vector<std::string>& args);

// What a file name asks for: .mp4, .gif, or a prefix (an optional .png is
// dropped). False with `error` set for any other extension.
bool classifyOutput(const std::string& name, Output& out, std::string& error);

extern const char* const kHelpText;

}  // namespace qrender
