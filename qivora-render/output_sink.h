// Where the rendered frames go: numbered PNG files, or an MP4 or animated GIF
// written by the ffmpeg program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qivora-render/render_options.h"

namespace qrender {

struct OutputFormat {
    int width = 0, height = 0;
    double fps = 30;
    int every = 1;          // PNG sequences: every K-th frame
    bool alpha = false;     // frames carry the shapes alone, premultiplied
    std::string sound;      // a file whose first audio track goes with the frames
    double soundStart = 0;  // seconds into the sound where the first frame is
    double seconds = 0;     // the planned length; 0 when open (a camera, a video to its end)
    int crf = -1;           // H.264's and VP9's constant quality; -1: the codec's default
};

class OutputSink {
public:
    virtual ~OutputSink() = default;
    // One frame of the output's size, RGBA8, rows top first. False with `error`
    // set when it cannot be written.
    virtual bool write(long index, const std::uint8_t* rgba, std::string& error) = 0;
    // Completes the files; `stopped`: the render ended early (Ctrl-C). Each file
    // grows under a temporary name and replaces the output only once complete;
    // a stopped render replaces no earlier file. False with `error` set when
    // the writer failed.
    virtual bool finish(bool stopped, std::string& error) = 0;
    // What was written, for the closing lines.
    virtual std::string summary() const = 0;
};

// Makes the output's folder when missing and checks that it can be written,
// before any frame is rendered.
std::unique_ptr<OutputSink> openOutput(const Output& output, const OutputFormat& format, std::string& error);

std::unique_ptr<OutputSink> openPngSequence(const std::string& prefix, const OutputFormat& format, std::string& error);
std::unique_ptr<OutputSink> openVideoFile(const Output& output, const OutputFormat& format, std::string& error);

// True, with `error` set, when the output would be written over one of the
// input's files (a clip rendered over itself, frames over the frames read).
bool writesOverInput(const Output& output, const std::vector<std::string>& inputFiles, std::string& error);

// Creates every missing folder above `path` (a file name). False with `error`.
bool makeFoldersFor(const std::string& path, std::string& error);

}  // namespace qrender
