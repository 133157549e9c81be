// Helpers for the tests that run qivora-render as a user does: the run itself,
// the files it wrote read back, and ffprobe's view of a video.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "picture/picture_stb.h"
#include "qivora-render/input_source.h"
#include "tests/picture/picture_test_images.h"

namespace rendertest {

struct ToolRun {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string& file);
bool exists(const std::string& file);

// Runs the tool with its standard streams in files; `path` replaces PATH when set.
ToolRun runTool(const std::vector<std::string>& args, const testimg::ScratchDir& dir, const char* path = nullptr);
// The same in two steps, for a test that acts while it runs (Ctrl-C).
pid_t startTool(const std::vector<std::string>& args, const testimg::ScratchDir& dir, const char* path = nullptr);
ToolRun waitTool(pid_t pid, const testimg::ScratchDir& dir);

struct Rgba {
    int r, g, b;
};

struct Decoded {
    int width = 0, height = 0;
    stbpic::RgbaPixels pixels;
    Rgba at(int x, int y) const {
        const std::uint8_t* p = pixels.get() + (static_cast<std::size_t>(y) * width + x) * 4;
        return {p[0], p[1], p[2]};
    }
    const std::uint8_t* px(int x, int y) const { return pixels.get() + (static_cast<std::size_t>(y) * width + x) * 4; }
};

Decoded decodeFile(const std::string& file);

// ffprobe's JSON of the first video stream (codec, pixel format, frames, size),
// or the error text.
std::string probeVideo(const std::string& file);
// ffprobe's JSON of any entries asked for (-show_entries ENTRIES).
std::string probe(const std::string& file, const std::string& entries);
// A field in ffprobe's JSON, blanks ignored: "\"codec_name\":\"hap\"".
bool hasField(const std::string& json, const std::string& field);

// A video made by ffmpeg from its test sources: `seconds` of moving colour
// bars at 128x96 and 25 fps, with a tone when `sound` is set.
std::string makeVideo(const std::string& file, double seconds, bool sound);

// A decoded file as the tool's picture record (for its face finder).
qrender::Picture pictureOf(const Decoded& d);

bool haveFfmpeg();

}  // namespace rendertest
