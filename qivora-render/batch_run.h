// --batch: every clip, GIF and picture of a folder rendered on its own, each by
// a render of this tool in its own process (its own OpenGL context and ffmpeg),
// into a file named after it in the output folder.
#pragma once

#include <string>
#include <vector>

#include "qivora-render/render_options.h"

namespace qrender {

struct BatchItem {
    std::string input, output;  // output: a file, or a PNG prefix
};

// The folder's renderable files in name order, each with its output in
// `outFolder` as `format`: the input's name with the format's extension (a
// name two inputs share keeps the input's own extension too). False with
// `error` when the folder cannot be read.
bool planBatch(const std::string& folder, const std::string& outFolder, const std::string& format,
               std::vector<BatchItem>& items, std::string& error);

// An output that exists and is at least as new as its input (PNG frames: the
// first frame a render with --every `every` writes).
bool upToDate(const BatchItem& item, const std::string& format, int every);

// Runs the batch; the exit code (kExitOk, kExitFailed when any file failed,
// kExitStopped after Ctrl-C, kExitUsage for options no render takes).
int runBatch(const Options& options);

}  // namespace qrender
